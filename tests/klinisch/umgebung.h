// The conversion steps of units, values and laboratory data called one by
// one on a small installation (fixture::Treiberfall): the data directory
// daten\KLINIK\ with its settings table and journal, the release templates
// that a test writes itself, the unit definitions in the release's structure.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/tabellen.h"
#include "support/treiber.h"
#include "xbase/field.h"
#include "xbase/value.h"

namespace klinisch {

namespace fs = std::filesystem;
using fixture::Satz;
using fixture::Zeile;

// One einheitdef row.
struct Def {
    xbase::Date datum;
    std::string param, einheit, stellen = "";
    std::string signatur = "";
};
const std::vector<xbase::FieldDef>& einheitdefFelder();
void einheitdef(const fs::path& dbf, const std::vector<Def>& zeilen);
// The rows of an einheitdef as "YYYYMMDD param einheit stellen signatur"
// (trimmed fields, deleted rows prefixed by "*"), in physical order.
std::vector<std::string> definitionen(const fs::path& dbf);

class Fall : public fixture::Treiberfall {
protected:
    Fall();

    // "label\tbody" of every message the driver sent so far.
    std::vector<std::string> nachrichten() const;
    std::vector<std::string> journal() const { return inst.journal("daten/KLINIK"); }
};

}  // namespace klinisch
