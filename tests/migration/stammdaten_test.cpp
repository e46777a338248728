// The patients' master records and the centre's flags: the registry flag,
// defaults, disability values, memberships, check values and cost bearers.
#include <gtest/gtest.h>

#include "support/tabellen.h"
#include "support/treiber.h"
#include "prozeduren/calcchval.h"
#include "xbase/table.h"

namespace migration {
namespace {

using namespace fixture;

using xbase::Date;
using xbase::Value;
namespace F = xbase;

const std::vector<xbase::FieldDef> dictionfelder = {F::char_field("SIGNATUR", 10), F::char_field("LAND", 3),
                                                    F::logical_field("ZSWEET"), F::logical_field("ZMININSULI")};

// BEMERKUNG has to stay the last entry: the import test below drops the final element to get a
// patient table without a memo field.
const std::vector<xbase::FieldDef> patientfelder = {
    F::numeric_field("PAT_NR", 6),    F::char_field("NAME", 30),      F::char_field("VORNAME", 25),
    F::char_field("DMP", 20),         F::char_field("STATUS", 20),    F::char_field("ORALDATFUZ", 1),
    F::char_field("DIADATFUZ", 1),    F::char_field("INSDATFUZ", 1),  F::char_field("LANDVATER", 3),
    F::char_field("LANDMUTTER", 3),   F::char_field("LANDKIND", 3),   F::char_field("MITGLIED", 20),
    F::numeric_field("GRAD_BEHIN", 4), F::numeric_field("CHECKVAL", 10), F::char_field("KASSE", 40),
    F::char_field("KASSE_STR", 30),   F::numeric_field("KASSE_PLZ", 5), F::char_field("KASSE_ORT", 30),
    F::numeric_field("K_ID", 6),      F::memo_field("BEMERKUNG")};

class Stammdaten : public Treiberfall {
protected:
    // Writes the one settings record. ZMININSULI is left out of it, so a true value read back by
    // flags() was put there by the step under test.
    void diction(const std::string& signatur, bool zsweet = false, const std::string& land = "D") {
        tabelle(daten("system/diction.dbf"), dictionfelder,
                {{{"signatur", signatur}, {"land", land}, {"zsweet", zsweet}}});
    }
    // The settings record: its centre flags.
    std::pair<bool, bool> flags() {
        auto d = xbase::Table::open(daten("system/diction.dbf"));
        return {d.record(1).logical("zsweet"), d.record(1).logical("zmininsuli")};
    }
};

TEST_F(Stammdaten, RegisterzentrumNachDemAnfangDerSignatur) {
    struct Fall { std::string signatur; bool vorher, zsweet; };
    // Lower case is accepted, and so are blanks around the signature, but LILLE is not, although
    // it begins with the same four letters; a plain prefix test would fail here. The two KLINIK
    // rows differ only in the flag set beforehand: for this signature the step neither sets nor
    // clears it.
    for (const Fall& f : std::vector<Fall>{{"lill", false, true}, {"XX", false, true}, {"LILLE", false, false},
                                          {"", false, true}, {" FRA ", false, true}, {"KLINIK", true, true},
                                          {"KLINIK", false, false}}) {
        SCOPED_TRACE(f.signatur);
        diction(f.signatur, f.vorher);
        treiber().festlegensweet();
        // zmininsuli follows the flag, set now or before.
        EXPECT_EQ(flags(), std::make_pair(f.zsweet, f.zsweet));
    }
}

TEST_F(Stammdaten, VorgabenBehinderungsgradUndPruefwert) {
    diction("KLINIK");
    // Each record mixes values to convert with values to keep. The disability codes 1 and 11
    // become -10 and 100, while 50 stays. A country of -1 is emptied, with or without a leading
    // blank. A status of one blank counts as missing and gets the default, but "verstorben" and
    // the check value 4711 are kept.
    tabelle(daten("diabetik.dbf"), patientfelder,
            {{{"pat_nr", 1}, {"name", "\xc4rger"}, {"vorname", "ida"}, {"grad_behin", 1}, {"landvater", "-1"},
              {"landmutter", " -1"}, {"landkind", "-1"}},
             {{"pat_nr", 2}, {"name", "Ende"}, {"vorname", "Udo"}, {"grad_behin", 11}, {"dmp", "DMP1"},
              {"status", "verstorben"}, {"oraldatfuz", "M"}, {"checkval", 4711}},
             {{"pat_nr", 3}, {"name", "\xe4rmel"}, {"vorname", "Ida"}, {"grad_behin", 50}, {"status", " "}}});
    treiber().updatediabetik();
    // One string per record, in field order. Names are stored as single-byte characters and come
    // back as UTF-8, hence \xc4 above and Ä here. The missing check values are computed from the
    // first letter of VORNAME, then that of NAME; swapping the arguments would change the
    // expectation.
    EXPECT_EQ(pythonLiest(daten("diabetik.dbf")),
              (std::vector<std::string>{
                  "pat_nr=1|name=Ärger|vorname=ida|dmp=unbekannt|status=weiterbehandelt|oraldatfuz=D|diadatfuz=D|"
                  "insdatfuz=D|landvater=|landmutter=|landkind=|mitglied=|grad_behin=-10|checkval=" +
                      std::to_string(calcChVal('i', '\xc4')) +
                      "|kasse=|kasse_str=|kasse_plz=|kasse_ort=|k_id=|bemerkung=",
                  "pat_nr=2|name=Ende|vorname=Udo|dmp=DMP1|status=verstorben|oraldatfuz=M|diadatfuz=D|"
                  "insdatfuz=D|landvater=|landmutter=|landkind=|mitglied=|grad_behin=100|checkval=4711|"
                  "kasse=|kasse_str=|kasse_plz=|kasse_ort=|k_id=|bemerkung=",
                  "pat_nr=3|name=ärmel|vorname=Ida|dmp=unbekannt|status=weiterbehandelt|oraldatfuz=D|diadatfuz=D|insdatfuz=D|"
                  "landvater=|landmutter=|landkind=|mitglied=|grad_behin=50|checkval=" +
                      std::to_string(calcChVal('I', '\xe4')) +
                      "|kasse=|kasse_str=|kasse_plz=|kasse_ort=|k_id=|bemerkung="}));
    // Same initials in either case give the same value; a second run changes nothing.
    EXPECT_EQ(calcChVal('i', '\xc4'), calcChVal('I', '\xe4'));
    // The snapshot already holds the converted degrees -10 and 100, so the comparison also shows
    // that a converted degree is not converted again.
    const auto vorher = pythonLiest(daten("diabetik.dbf"));
    treiber().updatediabetik();
    EXPECT_EQ(pythonLiest(daten("diabetik.dbf")), vorher);
}

TEST_F(Stammdaten, MitgliedschaftAusDerFruehestenSchulungMitAngabe) {
    diction("KLINIK");
    tabelle(daten("diabetik.dbf"), patientfelder, {{{"pat_nr", 1}}, {{"pat_nr", 2}}, {{"pat_nr", 3}}});
    // The rows are deliberately out of date order. Patient 1's earliest training (2019) has no
    // entry, so the one of 2020 wins over 2021. Patient 2's training of 2018 is marked deleted and
    // must not count, which leaves 2022. Patient 3 has no training and stays empty.
    tabelle(daten("schulung.dbf"),
            {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"), F::char_field("MITGLIED", 20)},
            {{{"pat_nr", 1}, {"auf_dat", Date::from_ymd(2021, 5, 1)}, {"mitglied", "spaeter"}},
             {{"pat_nr", 1}, {"auf_dat", Date::from_ymd(2019, 5, 1)}, {"mitglied", ""}},
             {{"pat_nr", 1}, {"auf_dat", Date::from_ymd(2020, 5, 1)}, {"mitglied", "frueher"}},
             {{"pat_nr", 2}, {"auf_dat", Date::from_ymd(2018, 1, 1)}, {"mitglied", "geloescht"}, {"_geloescht", true}},
             {{"pat_nr", 2}, {"auf_dat", Date::from_ymd(2022, 1, 1)}, {"mitglied", "DDB"}}});
    // The key puts each patient's trainings together in date order: patient 1 on 1 May 2019 gives
    // five blanks, "1" and "20190501". The table is a temporary, so the exclusive hold ends with
    // this statement, before the update needs the file.
    xbase::Table::open(daten("schulung.dbf"), {.mode = xbase::OpenMode::Exclusive})
        .set_tags({{.name = "AUF_DAT", .expression = "STR(PAT_NR,6)+DTOS(AUF_DAT)"}});
    treiber().updatediabetik();
    auto diabetik = xbase::Table::open(daten("diabetik.dbf"));
    EXPECT_EQ(diabetik.record(1).text("mitglied"), "frueher");
    EXPECT_EQ(diabetik.record(2).text("mitglied"), "DDB");
    EXPECT_EQ(diabetik.record(3).text("mitglied"), "");
    diabetik.close();
    // Once a patient has a membership, none is carried again.
    {
        // Record 5 is the training patient 2's membership came from. The inner block closes the
        // table again before the second run reads it.
        auto s = xbase::Table::open(daten("schulung.dbf"));
        s.record(5).set("mitglied", "neu");
    }
    treiber().updatediabetik();
    EXPECT_EQ(xbase::Table::open(daten("diabetik.dbf")).record(2).text("mitglied"), "DDB");
}

TEST_F(Stammdaten, ImportordnerOhneMemodateiWirdUebergangen) {
    diction("KLINIK");
    tabelle(daten("diabetik.dbf"), patientfelder, {{{"pat_nr", 1}}});
    // Without BEMERKUNG the table is written with no memo file beside it, which is the condition
    // for an import folder to be passed over.
    const std::vector<xbase::FieldDef> ohneMemo(patientfelder.begin(), patientfelder.end() - 1);
    tabelle(daten("import/diabetik.dbf"), ohneMemo, {{{"pat_nr", 7}}});
    tabelle(root() / "temp/noximport/KLINIK/diabetik.dbf", patientfelder, {{{"pat_nr", 8}}});
    treiber().updatediabetik();
    // DMP is empty in all three tables, so the default "unbekannt" tells which of them the step
    // has worked on: the data directory and the complete import folder, but not the one lacking
    // its memo.
    EXPECT_EQ(xbase::Table::open(daten("diabetik.dbf")).record(1).text("dmp"), "unbekannt");
    EXPECT_EQ(xbase::Table::open(daten("import/diabetik.dbf")).record(1).text("dmp"), "");
    EXPECT_EQ(xbase::Table::open(root() / "temp/noximport/KLINIK/diabetik.dbf").record(1).text("dmp"), "unbekannt");
}

TEST_F(Stammdaten, RegisterzentrumErgaenztNurDasFehlendeLandDesKindes) {
    diction("LILL", true, "F");
    // Patient 1's -1 must count as missing, so that the centre's country F takes its place.
    // Patient 2 checks the limits: an existing country of the child is not overwritten, and an
    // empty country of the father is not filled.
    tabelle(daten("diabetik.dbf"), patientfelder,
            {{{"pat_nr", 1}, {"landkind", "-1"}}, {{"pat_nr", 2}, {"landkind", "B"}, {"landvater", ""}}});
    treiber().updatediabetik();
    auto diabetik = xbase::Table::open(daten("diabetik.dbf"));
    EXPECT_EQ(diabetik.record(1).text("landkind"), "F");
    EXPECT_EQ(diabetik.record(2).text("landkind"), "B");
    EXPECT_EQ(diabetik.record(2).text("landvater"), "");
}

class Kostentraeger : public Treiberfall {
protected:
    void SetUp() override {
        tabelle(daten("kostentraeger.dbf"),
                {F::numeric_field("K_ID", 6), F::char_field("K_NAME", 40), F::char_field("K_STRASSE", 30),
                 F::char_field("K_PLZ", 5), F::char_field("K_ORT", 30)});
        // MAXKOST is left blank, so the numbering has to start at 1 from an empty counter.
        tabelle(daten("system/maxpat.dbf"), {F::numeric_field("MAXPAT", 8), F::numeric_field("MAXKOST", 8)},
                {{{"maxpat", 5}}});
    }
};

TEST_F(Kostentraeger, JedeKasseEinmalAngelegtUndJederPatientVerknuepft) {
    // Patients 1 and 2 differ only in the blanks around the name and must share one cost bearer.
    // Patient 3 has postcode 0 instead of 1234, which makes a separate one. Patient 4 names none.
    // Patient 5 has no postcode, which stays empty and does not become 0. The literal for Süd is
    // split because the d would otherwise be read as part of the hex escape.
    tabelle(daten("diabetik.dbf"), patientfelder,
            {{{"pat_nr", 1}, {"kasse", "AOK"}, {"kasse_str", "Weg 1"}, {"kasse_plz", 1234}, {"kasse_ort", "Ort"}},
             {{"pat_nr", 2}, {"kasse", " AOK "}, {"kasse_str", "Weg 1"}, {"kasse_plz", 1234}, {"kasse_ort", "Ort"}},
             {{"pat_nr", 3}, {"kasse", "AOK"}, {"kasse_str", "Weg 1"}, {"kasse_plz", 0}, {"kasse_ort", "Ort"}},
             {{"pat_nr", 4}},
             {{"pat_nr", 5}, {"kasse", "BKK"}, {"kasse_ort", "S\xfc" "d"}}});
    treiber().updatekostentraeger();
    EXPECT_EQ(pythonLiest(daten("kostentraeger.dbf")),
              (std::vector<std::string>{"k_id=1|k_name=AOK|k_strasse=Weg 1|k_plz=1234|k_ort=Ort",
                                        "k_id=2|k_name=AOK|k_strasse=Weg 1|k_plz=0|k_ort=Ort",
                                        "k_id=3|k_name=BKK|k_strasse=|k_plz=|k_ort=Süd"}));
    std::vector<int64_t> verweise;
    auto diabetik = xbase::Table::open(daten("diabetik.dbf"));
    // A reference that was not set reads as 0, as for patient 4; the others hold the K_ID values
    // in the order the cost bearers were created.
    for (auto p : diabetik.records()) verweise.push_back(p.integer("k_id"));
    EXPECT_EQ(verweise, (std::vector<int64_t>{1, 1, 2, 0, 3}));
    // The counter ends at the highest number given out, so that the next cost bearer can follow on
    // from it.
    EXPECT_EQ(xbase::Table::open(daten("system/maxpat.dbf")).record(1).integer("maxkost"), 3);
    // The cost bearers exist now: a second run adds none.
    treiber().updatekostentraeger();
    EXPECT_EQ(pythonLiest(daten("kostentraeger.dbf")).size(), 3u);
}

}  // namespace
}  // namespace migration
