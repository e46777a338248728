// Tables of the clinical conversions' tests: field shorthands and a table
// with the tag auf_dat (patient number and visit date) the steps seek on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/tabellen.h"
#include "xbase/field.h"

namespace klinik {

inline xbase::FieldDef N(const char* n, uint16_t l) { return {n, 'N', l}; }
inline xbase::FieldDef C(const char* n, uint16_t l) { return {n, 'C', l}; }
inline xbase::FieldDef D(const char* n) { return {n, 'D', 8}; }
inline xbase::FieldDef L(const char* n) { return {n, 'L', 1}; }

// `felder` with the key pat_nr, auf_dat in front.
std::vector<xbase::FieldDef> mitSchluessel(std::vector<xbase::FieldDef> felder);

// A table with these records and the tag auf_dat on str(pat_nr,6)+dtos(auf_dat).
void tabelleMitTag(const std::filesystem::path& dbf, const std::vector<xbase::FieldDef>& felder,
                   const std::vector<fixture::Zeile>& zeilen = {});

// The journal of one-time steps, empty.
void leeresJournal(const std::filesystem::path& datenverzeichnis);

}  // namespace klinik
