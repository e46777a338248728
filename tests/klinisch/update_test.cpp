// A whole update of an older data directory that holds its units only in
// the legacy wide table, visits with the directly measured cholesterol
// fraction, C-peptide in the inpatient table and urine albumin in its old
// field: what the independent engine reads afterwards, and a second update
// that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "support/installation.h"

namespace klinisch {
namespace {

using namespace fixture;
using namespace xbase;

Date d(int y, int m, int t) { return Date::from_ymd(y, m, t); }


void altesDatenverzeichnis(Installation& inst) {
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    for (const char* endung : {".dbf", ".cdx", ".fpt"})
        fs::remove(inst / (std::string("daten/KLINIK/system/einheitdef") + endung));
    // The import settings of an older release (a data directory without
    // them gets an empty table at the first update and the delivered
    // record at the second, which is not what this test is about).
    fs::copy_file(inst.sysextra("import_einstell"), inst / "daten/KLINIK/system/import_einstell.dbf",
                  fs::copy_options::overwrite_existing);
    tabelle(inst / "daten/KLINIK/system/einheit.dbf",
            {date_field("DATUM"), char_field("TIME", 8), char_field("SIGNATUR", 10), char_field("BZ", 10),
             char_field("PBZ", 8), char_field("CHOL", 10), char_field("URIN_ALBUM", 12), char_field("BE", 6)},
            {{{"DATUM", d(2005, 1, 1)}, {"TIME", "08:00"}, {"SIGNATUR", "KLINIK"}, {"BZ", "mg/dl"}, {"PBZ", "999"},
              {"CHOL", "mg/dl"}, {"URIN_ALBUM", "mg/l"}, {"BE", "KHE"}},
             {{"DATUM", d(2015, 3, 1)}, {"TIME", "08:10"}, {"SIGNATUR", "KLINIK"}, {"BZ", "mg/dL"}},
             {{"DATUM", d(2015, 3, 1)}, {"TIME", "14:35"}, {"SIGNATUR", "KLINIK"}, {"BZ", "mmol/l"}, {"PBZ", "99,9"},
              {"CHOL", "mg/dl"}, {"URIN_ALBUM", "mg/mmolkre"}, {"BE", "KE"}}});
    tabelle(inst / "daten/KLINIK/verlauf.dbf",
            {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("ART", 1), numeric_field("CHOL", 7, 2),
             numeric_field("CHOL_XDL", 7, 2), numeric_field("CHOL_LDL", 7, 2), numeric_field("TG", 7, 2),
             numeric_field("C_PEP", 6, 2)},
            {{{"PAT_NR", 1}, {"AUF_DAT", d(2016, 4, 1)}, {"ART", "S"}, {"CHOL", 210}, {"CHOL_XDL", 130}, {"TG", 150}},
             {{"PAT_NR", 1}, {"AUF_DAT", d(2016, 5, 1)}, {"ART", "A"}, {"CHOL", 200}, {"CHOL_XDL", 120},
              {"CHOL_LDL", 118}},
             {{"PAT_NR", 2}, {"AUF_DAT", d(2016, 4, 1)}, {"ART", "A"}}});
    tabelle(inst / "daten/KLINIK/stat1.dbf", {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), numeric_field("C_PEP", 6, 2)},
            {{{"PAT_NR", 1}, {"AUF_DAT", d(2016, 4, 1)}, {"C_PEP", 1.25}}});
    tabelle(inst / "daten/KLINIK/ualbumin.dbf",
            {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("SIGNATUR", 10),
             numeric_field("URIN_ALBUM", 7, 1)},
            {{{"PAT_NR", 1}, {"AUF_DAT", d(2010, 6, 1)}, {"URIN_ALBUM", 18}},
             {{"PAT_NR", 1}, {"AUF_DAT", d(2016, 4, 1)}, {"URIN_ALBUM", 3.5}}});
}

TEST(EinheitenUpdate, AlteEinheitenUndWerteImHeutigenStandUndEinZweitesUpdateAendertNichts) {
    Installation inst;
    altesDatenverzeichnis(inst);
    auto erstes = inst.update();
    ASSERT_EQ(erstes.exit_code, 0) << erstes.err << inst.fehlertext();
    ASSERT_EQ(inst.fehlertext(), "");
    const fs::path daten = inst / "daten/KLINIK";

    // Every parameter on each legacy date and on the defaults' date, once.
    std::map<std::string, std::set<std::string>> daten_je_param;
    std::map<std::string, std::string> einheit;   // "param datum" -> unit
    size_t zeilen = 0;
    for (const auto& s : pythonSaetze(daten / "system/einheitdef.dbf")) {
        ++zeilen;
        EXPECT_TRUE(daten_je_param[s.at("param")].insert(s.at("datum")).second) << s.at("param") << s.at("datum");
        einheit[s.at("param") + " " + s.at("datum")] = s.at("einheit") + "|" + s.at("stellen") + "|" + s.at("signatur");
    }
    for (const auto& [param, tage] : daten_je_param)
        EXPECT_EQ(tage, (std::set<std::string>{"1901-01-01", "2005-01-01", "2015-03-01"})) << param;
    EXPECT_EQ(zeilen, daten_je_param.size() * 3);
    EXPECT_GE(daten_je_param.size(), 40u);
    EXPECT_EQ(einheit["bz 2005-01-01"], "mg/dl|999|KLINIK");
    EXPECT_EQ(einheit["bz 2015-03-01"], "mmol/l|99.9|KLINIK") << "the later entry of the day";
    EXPECT_EQ(einheit["be 2005-01-01"], "KE10|99.9|KLINIK");
    EXPECT_EQ(einheit["be 1901-01-01"], "BE12|99.9|KLINIK");
    EXPECT_EQ(einheit["urin_album 2015-03-01"], "mg/mmolKrea|9999|KLINIK");
    EXPECT_EQ(einheit["ua_acr 2015-03-01"].substr(0, 12), "mg/mmolKrea|") << "the target's definition has the unit";
    EXPECT_EQ(einheit["ua_konz 2005-01-01"].substr(0, 5), "mg/l|");
    EXPECT_EQ(einheit["chol_ldl 2005-01-01"].substr(0, 6), "mg/dl|") << "fractions follow total cholesterol";

    // The visits by patient and day (the visit migration adds records of its own).
    std::map<std::string, Satz> besuch;
    for (const Satz& s : pythonSaetze(daten / "verlauf.dbf"))
        if (s.at("art") != "W") besuch[s.at("pat_nr") + " " + s.at("auf_dat")] = s;
    ASSERT_EQ(besuch.size(), 3u);
    EXPECT_EQ(besuch["1 2016-04-01"].at("chol_ldl"), "130") << "the measured fraction (no type defined: LDL)";
    EXPECT_EQ(besuch["1 2016-05-01"].at("chol_ldl"), "118") << "a value entered since stays";
    EXPECT_EQ(besuch["1 2016-04-01"].at("c_pep"), "1.25");
    EXPECT_EQ(besuch["2 2016-04-01"].at("c_pep"), "") << "another patient's visit of that day gets nothing";

    const auto ualbumin = pythonSaetze(daten / "ualbumin.dbf");
    ASSERT_EQ(ualbumin.size(), 2u);
    EXPECT_EQ(ualbumin[0].at("ua_konz"), "18");
    EXPECT_EQ(ualbumin[1].at("ua_acr"), "3.5");
    EXPECT_EQ(ualbumin[1].at("urin_album"), "3.5");

    const auto journal = inst.journal("daten/KLINIK");
    for (const char* eintrag : {"ualbumin_uebernahme", "stellen_thrombo"})
        EXPECT_NE(std::find(journal.begin(), journal.end(), eintrag), journal.end()) << eintrag;
    EXPECT_EQ(std::find(journal.begin(), journal.end(), "laborstruktur"), journal.end())
        << "the laboratory transfer is switched off";

    const auto vorher = tabellenstand(daten);
    auto zweites = inst.update();
    ASSERT_EQ(zweites.exit_code, 0) << zweites.err << inst.fehlertext();
    EXPECT_EQ(unterschiede(vorher, tabellenstand(daten)), "");
}

}  // namespace
}  // namespace klinisch
