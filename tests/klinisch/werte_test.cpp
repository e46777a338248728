// The values that follow the unit definitions: cholesterol fractions
// completed where empty by the units of the visit date, C-peptide carried
// from the inpatient table to the matching visits, the carbohydrate unit of
// each visit, and urine albumin moved to the field its unit calls for.
#include <gtest/gtest.h>

#include "klinisch/umgebung.h"
#include "xbase/table.h"

namespace klinisch {
namespace {

using namespace xbase;

Date d(int y, int m, int t) { return Date::from_ymd(y, m, t); }

// A field of every record as text, deleted records prefixed by "*".
std::vector<std::string> spalte(const fs::path& dbf, const std::string& feld) {
    // Records come back in the order they were written, deleted ones included, so a caller may
    // compare the result by index with its own list of cases. A deleted record whose field holds 3
    // yields "*3", and one with an empty field yields just "*".
    std::vector<std::string> werte;
    for (const Satz& s : fixture::lese(dbf)) werte.push_back((s.contains("*") ? "*" : "") + s.at(feld));
    return werte;
}

// Every test writes its own tables below the fixture's data directory, runs one driver method on
// them and reads the files back. Nothing carries over through members of this class.
class Werte : public Fall {
protected:
    fs::path verlauf() const { return daten("verlauf.dbf"); }
};

// ---- cholest -------------------------------------------------------------------

TEST_F(Werte, CholesterinNurInLeereFelderMitDenEinheitenDesBesuchstags) {
    // A definition counts from the day after its date and stays in force for its parameter until a
    // later one replaces it. In 2014, for example, chol still has the mmol/l of 2010 while tg and
    // choltyp are new. The mixed spellings "MG/DL" and "ldl" are deliberate input: units and type
    // must match regardless of case.
    einheitdef(daten("system/einheitdef.dbf"),
               {{d(1901, 1, 1), "choltyp", "HDL"},     {d(1901, 1, 1), "chol", "mg/dl"},
                {d(1901, 1, 1), "chol_xdl", "mg/dl"},  {d(1901, 1, 1), "tg", "MG/DL"},
                {d(2010, 5, 1), "chol", "mmol/l"},     {d(2010, 5, 1), "chol_xdl", "mmol/l"},
                {d(2010, 5, 1), "tg", "mmol/l"},       {d(2012, 1, 1), "tg", "mg/dl"},   // units differ from here
                {d(2014, 1, 1), "choltyp", "ldl"},     {d(2014, 1, 1), "tg", "mmol/l"}});
    // Inside this test the local struct hides the fixture's base class of the same name.
    struct Fall {
        const char* was;
        Date datum;
        // A zero in hdl or ldl means that the field is not given to the record at all; zeros in
        // the other three are written as values.
        double chol, xdl, tg, hdl, ldl;   // before
        const char *hdlDanach, *ldlDanach;
        bool geloescht = false;
    };
    // With type HDL the measured fraction goes to HDL, and LDL is the total less that fraction
    // less the triglyceride share: 200 - 50 - 150/5 = 120, or in mmol/l 5.2 - 1.3 - 2.2/2.2 = 2.9.
    // With type LDL the roles swap: 5.2 - 3.0 - 1 = 1.2 becomes HDL. The case with HDL 45 still
    // expects 120, not 125, because the sum uses the measured 50 and not the corrected field. The
    // negative case is 100 - 90 - 30 = -20.
    const Fall faelle[] = {
        {"HDL measured, LDL computed (mg/dl: TG / 5)", d(2009, 1, 1), 200, 50, 150, 0, 0, "50", "120"},
        {"a corrected HDL stays", d(2009, 1, 2), 200, 50, 150, 45, 0, "45", "120"},
        {"an entered LDL stays", d(2009, 1, 3), 200, 50, 150, 0, 100, "50", "100"},
        {"the day of the unit change: the older units", d(2010, 5, 1), 200, 50, 150, 0, 0, "50", "120"},
        {"mmol/l: TG / 2.2", d(2010, 5, 2), 5.2, 1.3, 2.2, 0, 0, "1.3", "2.9"},
        {"no measured fraction", d(2009, 2, 1), 200, 0, 150, 0, 0, "", ""},
        {"no triglycerides: nothing computed", d(2009, 3, 1), 200, 50, 0, 0, 0, "50", ""},
        {"differing units: nothing computed", d(2012, 6, 1), 5.2, 1.3, 150, 0, 0, "1.3", ""},
        {"LDL measured, HDL computed", d(2014, 6, 1), 5.2, 3.0, 2.2, 0, 0, "1.2", "3"},
        {"a computed fraction is kept when negative", d(2009, 4, 1), 100, 90, 150, 0, 0, "90", "-20"},
        {"a deleted visit is left alone", d(2009, 5, 1), 200, 50, 150, 0, 0, "", "", true},
    };
    std::vector<Zeile> zeilen;
    for (const Fall& f : faelle) {
        // "_geloescht" is no column of the table: it marks the record as deleted when the table is
        // written.
        Zeile z = {{"PAT_NR", 1}, {"AUF_DAT", f.datum}, {"CHOL", f.chol}, {"CHOL_XDL", f.xdl}, {"TG", f.tg},
                   {"_geloescht", f.geloescht}};
        if (f.hdl) z.push_back({"CHOL_HDL", f.hdl});
        if (f.ldl) z.push_back({"CHOL_LDL", f.ldl});
        zeilen.push_back(z);
    }
    std::vector<FieldDef> felder = {numeric_field("PAT_NR", 6), date_field("AUF_DAT")};
    for (const char* f : {"CHOL", "CHOL_XDL", "CHOL_HDL", "CHOL_LDL", "TG"}) felder.push_back(numeric_field(f, 7, 2));
    fixture::tabelle(verlauf(), felder, zeilen);

    treiber().cholest();
    const auto saetze = fixture::lese(verlauf());
    // The index pairs record and case, which works because the run neither adds, drops nor
    // reorders records.
    for (size_t i = 0; i < std::size(faelle); ++i) {
        EXPECT_EQ(saetze[i].at("chol_hdl"), faelle[i].hdlDanach) << faelle[i].was;
        EXPECT_EQ(saetze[i].at("chol_ldl"), faelle[i].ldlDanach) << faelle[i].was;
    }
    // The second run meets the fractions the first one filled in, the negative one among them, and
    // must treat them as entered values.
    treiber().cholest();
    EXPECT_EQ(fixture::lese(verlauf()), saetze) << "a second run changes nothing";
}

// ---- c_pep ---------------------------------------------------------------------

const std::vector<FieldDef> besuchFelder = {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("ART", 1),
                                            numeric_field("C_PEP", 6, 2)};
// The inpatient table has no ART, so patient and day are all there is to match a visit by.
const std::vector<FieldDef> stat1Felder = {numeric_field("PAT_NR", 6), date_field("AUF_DAT"),
                                           numeric_field("C_PEP", 6, 2)};

TEST_F(Werte, CPeptidNurZumBesuchDesselbenPatientenUndTags) {
    // Only the first record has something to carry: the second holds 0 and the third is deleted,
    // so the visits matching them stay empty.
    fixture::tabelle(daten("stat1.dbf"), stat1Felder,
                     {{{"PAT_NR", 1}, {"AUF_DAT", d(2010, 1, 1)}, {"C_PEP", 1.5}},
                      {{"PAT_NR", 2}, {"AUF_DAT", d(2010, 1, 2)}, {"C_PEP", 0}},
                      {{"PAT_NR", 3}, {"AUF_DAT", d(2010, 1, 3)}, {"C_PEP", 2.5}, {"_geloescht", true}}});
    // Both visits of patient 1 on the first day get 1.5, whatever their ART. The next two records
    // cross patient and day: patient 1 on the day of patient 2, and the reverse. A match on only
    // one of the two keys would show up there.
    fixture::tabelle(verlauf(), besuchFelder,
                     {{{"PAT_NR", 1}, {"AUF_DAT", d(2010, 1, 1)}, {"ART", "S"}},
                      {{"PAT_NR", 1}, {"AUF_DAT", d(2010, 1, 1)}, {"ART", "A"}},
                      {{"PAT_NR", 1}, {"AUF_DAT", d(2010, 1, 2)}, {"ART", "S"}},
                      {{"PAT_NR", 2}, {"AUF_DAT", d(2010, 1, 1)}, {"ART", "S"}},
                      {{"PAT_NR", 2}, {"AUF_DAT", d(2010, 1, 2)}, {"ART", "S"}},
                      {{"PAT_NR", 3}, {"AUF_DAT", d(2010, 1, 3)}, {"ART", "S"}},
                      // a deleted visit with a value does not count as taken over
                      {{"PAT_NR", 4}, {"AUF_DAT", d(2010, 1, 4)}, {"C_PEP", 3}, {"_geloescht", true}}});
    treiber().c_pep();
    EXPECT_EQ(spalte(verlauf(), "c_pep"), (std::vector<std::string>{"1.5", "1.5", "", "", "", "", "*3"}));
    const auto danach = fixture::lese(verlauf());
    treiber().c_pep();
    EXPECT_EQ(fixture::lese(verlauf()), danach);
}

TEST_F(Werte, CPeptidBleibtWennEinBesuchSchonEinenWertHat) {
    fixture::tabelle(daten("stat1.dbf"), stat1Felder, {{{"PAT_NR", 1}, {"AUF_DAT", d(2010, 1, 1)}, {"C_PEP", 1.5}}});
    fixture::tabelle(verlauf(), besuchFelder,
                     {{{"PAT_NR", 1}, {"AUF_DAT", d(2010, 1, 1)}, {"ART", "S"}},
                      {{"PAT_NR", 9}, {"AUF_DAT", d(2011, 1, 1)}, {"ART", "A"}, {"C_PEP", 0.8}}});
    treiber().c_pep();
    EXPECT_EQ(spalte(verlauf(), "c_pep"), (std::vector<std::string>{"", "0.8"}));
    fs::remove(daten("stat1.dbf"));
    EXPECT_NO_THROW(treiber().c_pep()) << "a data directory without stat1 has nothing to carry";
}

// ---- befuelleverlauf_einheitbe ----------------------------------------------------

TEST_F(Werte, BroteinheitDesBesuchsNachDerDefinitionSeinesTages) {
    // As with the other units, the change takes effect on the day after its date.
    einheitdef(daten("system/einheitdef.dbf"), {{d(1901, 1, 1), "be", "BE12"}, {d(2010, 5, 1), "be", "KE10"}});
    struct Fall {
        const char* art;
        Date datum;
        const char *vorher, *danach;
        bool geloescht = false;
    };
    // A visit takes the newest definition dated strictly before it. That gives BE12 on 2010-05-01
    // and KE10 one day later, and leaves a visit on 1901-01-01 with none. The "T" visit keeps BE12
    // although KE10 applies in 2011, while "KHE" is not accepted as a unit and is replaced. The
    // lower case "w" is treated as a visit like the others. The 2099 case depends on the system
    // clock being earlier than that date.
    const Fall faelle[] = {
        {"A", d(2010, 5, 1), "", "BE12"},      // the day of the change: the older unit
        {"A", d(2010, 5, 2), "", "KE10"},      // the day after it: the new one
        {"S", d(2000, 1, 1), "KHE", "BE12"},   // the legacy spelling is overwritten
        {"T", d(2011, 1, 1), "BE12", "BE12"},  // a unit given is kept
        {"w", d(2011, 1, 1), "", "KE10"},
        {"M", d(2011, 1, 1), "", ""},          // medication history: no unit
        {"I", d(2011, 1, 1), "", ""},          // manifestation date: no unit
        {"A", d(2099, 1, 1), "", ""},          // after today
        {"A", d(1901, 1, 1), "", ""},          // on the oldest definition date: none
        {"A", d(2011, 1, 1), "", "", true},
    };
    std::vector<Zeile> zeilen;
    for (const Fall& f : faelle)
        zeilen.push_back({{"ART", f.art}, {"AUF_DAT", f.datum}, {"EINH_BE", f.vorher}, {"_geloescht", f.geloescht}});
    fixture::tabelle(verlauf(), {date_field("AUF_DAT"), char_field("ART", 1), char_field("EINH_BE", 6)}, zeilen);

    treiber().befuelleverlauf_einheitbe("daten\\KLINIK\\verlauf.dbf");
    // A deleted record is expected as "*" plus its unchanged empty unit, so the prefix has to be
    // added on the expected side too.
    const auto ist = spalte(verlauf(), "einh_be");
    for (size_t i = 0; i < std::size(faelle); ++i)
        EXPECT_EQ(ist[i], std::string(faelle[i].geloescht ? "*" : "") + faelle[i].danach)
            << faelle[i].art << " " << faelle[i].datum.dtos();
    // The message repeats the path exactly as passed, backslashes included. It is compared before
    // the second call, so the list holds the output of one run.
    EXPECT_EQ(nachrichten(), std::vector<std::string>{"nachrichtparameter\twbInstUpdateDatenbankBearbeiteDatei#"
                                                      "daten\\KLINIK\\verlauf.dbf"});
    const auto danach = fixture::lese(verlauf());
    treiber().befuelleverlauf_einheitbe("daten\\KLINIK\\verlauf.dbf");
    EXPECT_EQ(fixture::lese(verlauf()), danach);
}

// A missing table must be passed over before the progress message is written, hence the empty
// list.
TEST_F(Werte, BroteinheitUebergehtEineFehlendeTabelle) {
    treiber().befuelleverlauf_einheitbe("daten\\KLINIK\\import\\verlauf.dbf");
    EXPECT_TRUE(nachrichten().empty());
}

// ---- updateualbumin --------------------------------------------------------------

TEST_F(Werte, UrinalbuminInDasFeldSeinerEinheit) {
    // The unit of urin_album picks the target: mg/l leads to ua_konz, mg/24h to ua_samm and
    // mg/mmolKrea to ua_acr. The targets start with empty units, and some dates lack a target on
    // purpose, such as ua_samm in 2010.
    einheitdef(daten("system/einheitdef.dbf"),
               {{d(1901, 1, 1), "urin_album", "mg/l"},        {d(1901, 1, 1), "ua_konz", ""},
                {d(1901, 1, 1), "ua_samm", ""},               {d(1901, 1, 1), "ua_acr", ""},
                {d(2010, 5, 1), "urin_album", "mg/mmolKrea"}, {d(2010, 5, 1), "ua_konz", ""},
                {d(2010, 5, 1), "ua_acr", ""},                {d(2015, 1, 1), "urin_album", "mg/24h"},
                {d(2015, 1, 1), "ua_samm", ""}});
    struct Fall {
        Date datum;
        double wert, acrVorher;
        const char *konz, *samm, *acr;
    };
    // The 30 of 2010-05-01 still falls under mg/l and goes to ua_konz; a day later it goes to
    // ua_acr. A value of 0 is not moved, and the 40 does not replace the 35 already in ua_acr.
    const Fall faelle[] = {
        {d(2009, 1, 1), 30, 0, "30", "", ""},
        {d(2010, 5, 1), 30, 0, "30", "", ""},   // the day of the change: the older unit
        {d(2010, 5, 2), 30, 0, "", "", "30"},
        {d(2016, 1, 1), 30, 0, "", "30", ""},
        {d(2011, 1, 1), 0, 0, "", "", ""},
        {d(2011, 2, 1), 40, 35, "", "", "35"},  // a value in the target stays
        {d(1900, 1, 1), 30, 0, "", "", ""},       // before every definition
    };
    std::vector<Zeile> zeilen;
    for (const Fall& f : faelle) {
        Zeile z = {{"PAT_NR", 1}, {"AUF_DAT", f.datum}, {"URIN_ALBUM", f.wert}};
        if (f.acrVorher) z.push_back({"UA_ACR", f.acrVorher});
        zeilen.push_back(z);
    }
    fixture::tabelle(daten("ualbumin.dbf"),
                     {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), numeric_field("URIN_ALBUM", 7, 1),
                      numeric_field("UA_KONZ", 7, 1), numeric_field("UA_SAMM", 7, 1), numeric_field("UA_ACR", 7, 1)},
                     zeilen);
    treiber().updateualbumin();

    const auto saetze = fixture::lese(daten("ualbumin.dbf"));
    for (size_t i = 0; i < std::size(faelle); ++i) {
        const std::string tag = faelle[i].datum.dtos();
        EXPECT_EQ(saetze[i].at("ua_konz"), faelle[i].konz) << tag;
        EXPECT_EQ(saetze[i].at("ua_samm"), faelle[i].samm) << tag;
        EXPECT_EQ(saetze[i].at("ua_acr"), faelle[i].acr) << tag;
        // This includes the record with 0, which must read as a number and not as an empty field.
        EXPECT_NE(saetze[i].at("urin_album"), "") << "the old value stays: " << tag;
    }
    // On each date only the target chosen by that date's urin_album unit is filled, so ua_konz has
    // mg/l in 1901 but stays empty in 2010.
    EXPECT_EQ(definitionen(daten("system/einheitdef.dbf")),
              (std::vector<std::string>{"19010101 urin_album mg/l  ", "19010101 ua_konz mg/l  ",
                                        "19010101 ua_samm   ", "19010101 ua_acr   ",
                                        "20100501 urin_album mg/mmolKrea  ", "20100501 ua_konz   ",
                                        "20100501 ua_acr mg/mmolKrea  ", "20150101 urin_album mg/24h  ",
                                        "20150101 ua_samm mg/24h  "}))
        << "the target field's definition gets the unit; a missing one is not created";
    EXPECT_EQ(journal(), std::vector<std::string>{"ualbumin_uebernahme"});
    EXPECT_EQ(nachrichten(),
              std::vector<std::string>{"nachrichtparameter\twbInstUpdateDatenbankBearbeiteDatei#ualbumin"});

    // Once done, a later run moves nothing (a value entered since stays where it is).
    {
        // The block ends the table object's life before the driver works on the same file again.
        auto t = Table::open(daten("ualbumin.dbf"));
        // On a first run this value would go to ua_konz, as the 30 of the same date did. An empty
        // ua_konz therefore shows that the move was skipped, and the unchanged message count shows
        // that the run stopped before announcing the table.
        t.append({{"PAT_NR", 2}, {"AUF_DAT", d(2009, 1, 1)}, {"URIN_ALBUM", 12}});
    }
    treiber().updateualbumin();
    EXPECT_EQ(fixture::lese(daten("ualbumin.dbf")).back().at("ua_konz"), "");
    EXPECT_EQ(nachrichten().size(), 1u);
}

}  // namespace
}  // namespace klinisch
