/*
 * Writes small tables for the tests and gives them the index the conversion steps seek on. The
 * records are stored first and the tag is built afterwards, on the finished file opened
 * exclusively.
 */
#include "klinisch/tagtabellen.h"

#include "xbase/index.h"
#include "xbase/table.h"

namespace klinik {

std::vector<xbase::FieldDef> mitSchluessel(std::vector<xbase::FieldDef> felder) {
    felder.insert(felder.begin(), {N("pat_nr", 6), D("auf_dat")});
    return felder;
}

void tabelleMitTag(const std::filesystem::path& dbf, const std::vector<xbase::FieldDef>& felder,
                   const std::vector<fixture::Zeile>& zeilen) {
    fixture::tabelle(dbf, felder, zeilen);
    xbase::Table t = xbase::Table::open(dbf, {.mode = xbase::OpenMode::Exclusive});
    // Patient 12 on 1 June 2015 gets the key "    1220150601". The fixed width of six keeps
    // patients in numeric order and their visits in date order.
    t.set_tags({{"auf_dat", "str(pat_nr,6)+dtos(auf_dat)"}});
}

void leeresJournal(const std::filesystem::path& datenverzeichnis) {
    fixture::tabelle(datenverzeichnis / "system" / "update_schritte.dbf", {C("bez", 25)});
}

}  // namespace klinik
