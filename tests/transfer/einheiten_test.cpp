// The unit and value steps of the transfer of this application's own set:
// the set's unit definitions merged and corrected (its rows keep their
// empty signature), cholesterol completed and C-peptide carried from the
// set's inpatient table, the laboratory transfer left switched off; a
// second run changes none of it.
#include <gtest/gtest.h>

#include <map>

#include "transfer/transfer_set.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;
using fixture::Installation;

const std::string satz = "daten/PRAX/patiententransfer/satz1";

Date d(int y, int m, int t) { return Date::from_ymd(y, m, t); }

std::vector<FieldDef> einheitdefFelder() {
    return {date_field("DATUM"), char_field("PARAM", 10), char_field("EINHEIT", 15), char_field("STELLEN", 8),
            numeric_field("UG", 8, 2), numeric_field("OG", 8, 2), char_field("SIGNATUR", 10)};
}

void alteWerte(const fs::path& set) {
    fixture::tabelle(set / "einheitdef.dbf", einheitdefFelder(),
                     {{{"DATUM", d(1901, 1, 1)}, {"PARAM", "bz"}, {"EINHEIT", "mg/dl"}, {"STELLEN", "999"}},
                      {{"DATUM", d(2012, 1, 1)}, {"PARAM", "be"}, {"EINHEIT", "KHE"}, {"SIGNATUR", "FREMD"}},
                      {{"DATUM", d(2012, 1, 1)}, {"PARAM", "choltyp"}, {"EINHEIT", "HDL"}},
                      {{"DATUM", d(2012, 1, 1)}, {"PARAM", "chol"}, {"EINHEIT", "mg/dl"}, {"STELLEN", "999"}},
                      {{"DATUM", d(2012, 1, 1)}, {"PARAM", "chol_xdl"}, {"EINHEIT", "mg/dl"}},
                      {{"DATUM", d(2012, 1, 1)}, {"PARAM", "chol_ldl"}, {"EINHEIT", "mmol/l"}, {"STELLEN", "9,9"}},
                      {{"DATUM", d(2012, 1, 1)}, {"PARAM", "tg"}, {"EINHEIT", "mg/dl"}}});
    // The set's visits with the measured fraction, and C-peptide of its inpatient days.
    Table verlauf = Table::open(set / "verlauf.dbf", {.mode = OpenMode::Exclusive});
    verlauf.add_fields({numeric_field("CHOL", 7, 2), numeric_field("CHOL_XDL", 7, 2), numeric_field("CHOL_HDL", 7, 2),
                        numeric_field("CHOL_LDL", 7, 2), numeric_field("TG", 7, 2), numeric_field("C_PEP", 6, 2)});
    for (Record besuch : verlauf.records()) besuch.set({{"CHOL", 200}, {"CHOL_XDL", 50}, {"TG", 150}});
    fixture::tabelle(set / "stat1.dbf", {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), numeric_field("C_PEP", 6, 2)},
                     {{{"PAT_NR", 7}, {"AUF_DAT", d(2024, 3, 1)}, {"C_PEP", 2.25}}});
}

// The rows of the set's unit definitions, "datum param einheit stellen signatur".
std::vector<std::string> definitionen(const fs::path& dbf) {
    std::vector<std::string> zeilen;
    for (const fixture::Satz& s : fixture::lese(dbf))
        zeilen.push_back(s.at("datum") + " " + s.at("param") + " " + s.at("einheit") + " " + s.at("stellen") + " " +
                         s.at("signatur"));
    return zeilen;
}

TEST(TransferEinheiten, DefinitionenUndWerteDesSatzesImHeutigenStand) {
    Installation inst;
    transfer::mitExternenKennungen(inst);
    inst.datenverzeichnis("daten/PRAX", "PRAX");
    transfer::schreibe(inst, satz, {.patienten = {5, 7}, .signatur = "PRAX"});
    const fs::path set = inst / satz;
    alteWerte(set);

    auto r = transfer::starte(inst, satz);
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    ASSERT_EQ(inst.fehlertext(), "");

    std::map<std::string, std::string> def;   // "param datum" -> "einheit stellen signatur"
    std::map<std::string, int> anzahl;
    for (const fixture::Satz& s : fixture::lese(set / "System/einheitdef.dbf")) {
        def[s.at("param") + " " + s.at("datum")] = s.at("einheit") + " " + s.at("stellen") + " " + s.at("signatur");
        ++anzahl[s.at("param") + " " + s.at("datum")];
    }
    for (const auto& [wo, n] : anzahl) EXPECT_EQ(n, 1) << wo << ": the delivered rows are not doubled";
    EXPECT_EQ(def["be 20120101"], "KE10 99.9 FREMD");   // the empty mask from the delivered row
    EXPECT_EQ(def["bz 19010101"], "mg/dl 999 ") << "no signature of the receiving clinic in a transfer set";
    EXPECT_EQ(def["chol_ldl 20120101"], "mg/dl 999 ") << "the fractions follow total cholesterol";
    EXPECT_EQ(def["bz 20120101"], "mg/dl 999 ") << "completed on the set's own date";

    // Visits of the renumbered patients: HDL measured, LDL computed, C-peptide of patient 7's day.
    EXPECT_EQ(transfer::zahlen(set / "verlauf.dbf", "chol_hdl"), (std::vector<int64_t>{50, 50}));
    EXPECT_EQ(transfer::zahlen(set / "verlauf.dbf", "chol_ldl"), (std::vector<int64_t>{120, 120}));
    const auto cpep = fixture::lese(set / "verlauf.dbf");
    EXPECT_EQ(cpep[0].at("c_pep"), "");
    EXPECT_EQ(cpep[1].at("c_pep"), "2.25");
    for (const std::string& eintrag : transfer::texte(set / "System/update_schritte.dbf", "bez"))
        EXPECT_NE(eintrag, "laborstruktur");

    const auto definitionenVorher = definitionen(set / "System/einheitdef.dbf");
    const auto besucheVorher = fixture::lese(set / "verlauf.dbf");
    auto zweiter = transfer::starte(inst, satz);
    ASSERT_EQ(zweiter.exit_code, 0) << zweiter.err << inst.fehlertext();
    EXPECT_EQ(definitionen(set / "System/einheitdef.dbf"), definitionenVorher);
    const auto besuche = fixture::lese(set / "verlauf.dbf");
    ASSERT_EQ(besuche.size(), besucheVorher.size());
    for (size_t i = 0; i < besuche.size(); ++i)
        for (const char* feld : {"chol_hdl", "chol_ldl", "c_pep"})
            EXPECT_EQ(besuche[i].at(feld), besucheVorher[i].at(feld)) << feld;
}

}  // namespace
