// A transfer set of an older release with examination data in old forms
// and old photos: the transfer's conversions work on the set's own tables
// and folders and leave the receiving data directory alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/tabellen.h"
#include "support/test_support.h"
#include "transfer/transfer_set.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;

// The set lies inside the receiving data directory daten/PRAX, so a listing of that directory
// takes in the set's tables too; ohneSatz below drops them before the comparison.
const std::string satz = "daten/PRAX/patiententransfer/satz1";

// Writes the table, then reopens it exclusively to add the tag auf_dat. The key expression names
// pat_nr and auf_dat, so felder must hold both. Patient 5 on 1 January 2020 gets five blanks and
// then "520200101", as str pads the number on the left to six places.
void mitTag(const fs::path& dbf, const std::vector<FieldDef>& felder, const std::vector<fixture::Zeile>& zeilen) {
    fixture::tabelle(dbf, felder, zeilen);
    Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
    t.set_tags({{"auf_dat", "str(pat_nr,6)+dtos(auf_dat)"}});
}

TEST(TransferUntersuchungen, OldFormsOfTheSetAreConvertedInTheSet) {
    fixture::Installation inst;
    transfer::mitExternenKennungen(inst);
    inst.datenverzeichnis("daten/PRAX", "PRAX");
    transfer::schreibe(inst, satz, {.patienten = {5, 7, 12}, .signatur = "PRAX"});
    const fs::path set = inst / satz;
    const Date d = Date::from_ymd(2020, 1, 1);
    const std::vector<FieldDef> schluessel = {numeric_field("PAT_NR", 6), date_field("AUF_DAT")};
    // Takes the list by value, so putting the two key fields in front changes only the copy.
    auto mit = [&](std::vector<FieldDef> felder) {
        felder.insert(felder.begin(), schluessel.begin(), schluessel.end());
        return felder;
    };
    // The record has a TIA date but no TIA_FUZZ, which the run must fill with D.
    mitTag(set / "gehirn.dbf", mit({date_field("ZENT_TIADT"), char_field("TIA_FUZZ", 1), date_field("ZENT_PRIDT"),
                                    char_field("PRIND_FUZZ", 1), date_field("ZENT_INSDT"), char_field("INSUL_FUZZ", 1)}),
           {{{"PAT_NR", 5}, {"AUF_DAT", d}, {"ZENT_TIADT", d}}});
    // The visit date is 1 January of year 1 while SCHULDAT holds a real day; the run must carry
    // 2020-01-01 over into AUF_DAT, which is part of the index key.
    mitTag(set / "schulung.dbf", mit({date_field("SCHULDAT"), numeric_field("SCH_NICHT", 2)}),
           {{{"PAT_NR", 7}, {"AUF_DAT", Date::from_ymd(1, 1, 1)}, {"SCHULDAT", d}}});
    // Starts without rows, so the single row expected after the run can only come from the
    // conversion.
    mitTag(set / "fotos.dbf",
           mit({numeric_field("FOTO_ID", 8), char_field("SIGNATUR", 10), char_field("FOTO_PFAD", 120),
                char_field("FOTO_NAME", 40), char_field("BEMERKUNG", 60), numeric_field("ART", 2)}),
           {});
    mitTag(set / "fotodoku.dbf", mit({char_field("SIGNATUR", 10), char_field("FOTO_PFAD", 120), char_field("FOTO_NAME", 40),
                                      char_field("BEMERKUNG", 60)}),
           {{{"PAT_NR", 5}, {"AUF_DAT", d}, {"FOTO_PFAD", "foto\\a.jpg"}}});
    // Names the same file as the fotodoku row, for the same patient and date. Both must end in one
    // fotos row, whose number FOTOIDRE then takes.
    mitTag(set / "fussdoku.dbf", mit({char_field("PFAD_RE", 120), char_field("PFAD_LI", 120), numeric_field("FOTOIDRE", 8),
                                      numeric_field("FOTOIDLI", 8)}),
           {{{"PAT_NR", 5}, {"AUF_DAT", d}, {"PFAD_RE", "foto\\a.jpg"}}});
    testsupport::write_file(set / "foto" / "a.jpg", "A");
    const auto daten = fixture::tabellenstand(inst / "daten/PRAX");

    auto r = transfer::starte(inst, satz);
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();

    EXPECT_EQ(fixture::lese(set / "gehirn.dbf")[0].at("tia_fuzz"), "D");
    EXPECT_EQ(fixture::lese(set / "schulung.dbf")[0].at("auf_dat"), "20200101");
    const auto fotos = fixture::lese(set / "fotos.dbf");
    ASSERT_EQ(fotos.size(), 1u);
    std::string neu = fotos[0].at("foto_pfad");
    // Stored paths use backslashes, which are ordinary characters in a POSIX file name, so they
    // are turned before the path is joined to the set's folder.
    std::replace(neu.begin(), neu.end(), '\\', '/');
    EXPECT_EQ(testsupport::read_file(set / neu), "A");
    EXPECT_EQ(fixture::lese(set / "fussdoku.dbf")[0].at("fotoidre"), fotos[0].at("foto_id"));
    EXPECT_FALSE(fs::exists(set / "foto"));
    // The receiving data directory keeps its tables and has no photo folder.
    const auto ohneSatz = [](auto stand) {
        std::erase_if(stand, [](const auto& t) { return t.first.starts_with("patiententransfer/"); });
        return stand;
    };
    EXPECT_EQ(fixture::unterschiede(ohneSatz(daten), ohneSatz(fixture::tabellenstand(inst / "daten/PRAX"))), "");
    EXPECT_FALSE(fs::exists(inst / "daten/PRAX/fotos"));
}

}  // namespace
