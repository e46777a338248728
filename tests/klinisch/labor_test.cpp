// The laboratory transfer: switched off in this release (the data directory
// stays as it is), and with the switch on the fixed fields of verlauf,
// laborz1 and ualbumin becoming one laborwerte row each under one laborunt
// examination per patient and date, the clinic's own examinations kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwerteuebernahme.h"
#include "klinisch/umgebung.h"
#include "xbase/table.h"

namespace klinisch {
namespace {

using namespace xbase;

// The fixture fills the three source tables, the clinic's own laborunt and laborwerte, and the
// counter maxlab; the tests run the transfer and compare both target tables as lines of text. An
// examination and its values are joined by lab_id, and new keys continue from the counter.
// uebertrage hands in a transfer object with a chosen switch, whereas uebernehmelaborwerte()
// without an argument uses the shipped one. The splitting of a text value into number, text and
// sign is tested on its own first.
Date d(int y, int m, int t) { return Date::from_ymd(y, m, t); }

// A value fills either WERT_N or WERT_C and leaves the other empty; ZUSATZ holds a leading < or >
// that was split off.
const std::vector<FieldDef> wertFelder = {numeric_field("LAB_ID", 8),   char_field("LABORWERT", 10),
                                          char_field("SIGNATUR", 10),   numeric_field("WERT_N", 12, 3),
                                          char_field("WERT_C", 20),     char_field("ZUSATZ", 1)};

TEST(Labortextwert, ZahlenVorzeichenTiterUndText) {
    struct Fall {
        const char *text, *wert_n, *wert_c, *zusatz;
    };
    // "< 5,5" becomes the number 5.5 with the sign <, and the titre ">1:80" becomes the text 1:80
    // with the sign >. Zero is not stored as a number: "0" and "<0" stay text, the latter with its
    // sign in place. The same goes for ">abc", while "1,5,0" has one comma too many for a number.
    const Fall faelle[] = {
        {"12,5", "12.5", "", ""},  {"12.5", "12.5", "", ""}, {"<5", "5", "", "<"},
        {"< 5,5", "5.5", "", "<"}, {">1:80", "", "1:80", ">"}, {"<0", "", "<0", ""},
        {"0", "", "0", ""},          {"neg.", "", "neg.", ""},   {".", "", ".", ""},
        {">abc", "", ">abc", ""},    {"1,5,0", "", "1,5,0", ""},
    };
    testsupport::TempDir dir;
    {
        Table tabelle = Table::create(dir / "werte.dbf", {.fields = wertFelder});
        // Compiling a regular expression is costly, so the pattern is built once and passed to
        // each call.
        const std::regex muster = laborwerte::zahlenmuster();
        // The parameter is passed in lower case and expected back as CRP.
        for (const Fall& f : faelle) laborwerte::uebernahme_text(tabelle, 4, f.text, "crp", "SIG", muster);
    }
    const auto saetze = fixture::lese(dir / "werte.dbf");
    ASSERT_EQ(saetze.size(), std::size(faelle));
    for (size_t i = 0; i < std::size(faelle); ++i) {
        EXPECT_EQ(saetze[i].at("laborwert"), "CRP");
        EXPECT_EQ(saetze[i].at("lab_id"), "4");
        EXPECT_EQ(saetze[i].at("signatur"), "SIG");
        EXPECT_EQ(saetze[i].at("wert_n"), faelle[i].wert_n) << faelle[i].text;
        EXPECT_EQ(saetze[i].at("wert_c"), faelle[i].wert_c) << faelle[i].text;
        EXPECT_EQ(saetze[i].at("zusatz"), faelle[i].zusatz) << faelle[i].text;
    }
}

class Labor : public Fall {
protected:
    Labor() {
        // One patient per case: 1 has values in all three sources on one day, 2 only a zero, which
        // counts as no value, 4 a visit without values, 5 two equal visits, 6 only a fasting
        // state, 7 a deleted row, and 8 a titre as text.
        fixture::tabelle(daten("verlauf.dbf"),
                         {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("SIGNATUR", 10),
                          numeric_field("NUCHTERN", 5), char_field("NR_AUFTR", 20), numeric_field("BZ", 5),
                          numeric_field("HBA1C", 5, 1), char_field("PH", 8), char_field("AK_GAD", 10)},
                         {{{"PAT_NR", 1}, {"AUF_DAT", d(2010, 1, 1)}, {"SIGNATUR", "K"}, {"NUCHTERN", 1},
                           {"NR_AUFTR", "A-17"}, {"BZ", 120}, {"HBA1C", 7.1}, {"PH", "7,4"}},
                          {{"PAT_NR", 2}, {"AUF_DAT", d(2010, 2, 1)}, {"SIGNATUR", "K"}, {"BZ", 0}},
                          {{"PAT_NR", 4}, {"AUF_DAT", d(2010, 4, 1)}, {"SIGNATUR", "A"}},
                          {{"PAT_NR", 5}, {"AUF_DAT", d(2010, 5, 1)}, {"SIGNATUR", "K"}, {"BZ", 100}},
                          {{"PAT_NR", 5}, {"AUF_DAT", d(2010, 5, 1)}, {"SIGNATUR", "K"}, {"BZ", 100}},
                          {{"PAT_NR", 6}, {"AUF_DAT", d(2010, 6, 1)}, {"SIGNATUR", "K"}, {"NUCHTERN", 1}},
                          {{"PAT_NR", 7}, {"AUF_DAT", d(2010, 7, 1)}, {"SIGNATUR", "K"}, {"BZ", 99},
                           {"_geloescht", true}},
                          {{"PAT_NR", 8}, {"AUF_DAT", d(2010, 8, 1)}, {"SIGNATUR", "K"}, {"AK_GAD", ">1:80"}}});
        // Patient 3 occurs in this table alone, once with a value and once without. The row of
        // patient 4 has signature B where the visit in verlauf has A, so two examinations arise
        // for one day. EXTHBMW belongs to the examination and is not turned into a value row.
        fixture::tabelle(daten("laborz1.dbf"),
                         {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("SIGNATUR", 10),
                          numeric_field("LPA", 6, 1), char_field("CRP", 8), numeric_field("EXTHBMW", 5, 2),
                          numeric_field("EXTHBSD", 5, 2)},
                         {{{"PAT_NR", 1}, {"AUF_DAT", d(2010, 1, 1)}, {"SIGNATUR", "K"}, {"LPA", 30},
                           {"EXTHBMW", 6.5}, {"EXTHBSD", 0.4}},
                          {{"PAT_NR", 3}, {"AUF_DAT", d(2010, 3, 1)}, {"SIGNATUR", "K"}, {"CRP", "<5"}},
                          {{"PAT_NR", 3}, {"AUF_DAT", d(2010, 3, 2)}, {"SIGNATUR", "K"}},
                          {{"PAT_NR", 4}, {"AUF_DAT", d(2010, 4, 1)}, {"SIGNATUR", "B"}, {"LPA", 10}}});
        fixture::tabelle(daten("ualbumin.dbf"),
                         {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("SIGNATUR", 10),
                          numeric_field("UA_KONZ", 7, 1), char_field("PROTEIN", 10)},
                         {{{"PAT_NR", 1}, {"AUF_DAT", d(2010, 1, 1)}, {"SIGNATUR", "K"}, {"UA_KONZ", 20},
                           {"PROTEIN", "neg."}}});
        // The clinic's own examination, entered in the application, with its value.
        fixture::tabelle(daten("laborunt.dbf"),
                         {numeric_field("LAB_ID", 8), numeric_field("PAT_NR", 6), date_field("AUF_DAT"),
                          char_field("SIGNATUR", 10), numeric_field("NUCHTERN", 5), char_field("NR_AUFTR", 20),
                          numeric_field("EXTHBMW", 5, 2), numeric_field("EXTHBSD", 5, 2)},
                         {{{"LAB_ID", 7}, {"PAT_NR", 9}, {"AUF_DAT", d(2011, 1, 1)}, {"SIGNATUR", "K"}},
                          {{"LAB_ID", 8}, {"PAT_NR", 9}, {"AUF_DAT", d(2011, 2, 1)}, {"SIGNATUR", "K"}}});
        // Of the clinic's two examinations only 7 has a value, so 8 tests that the clean-up of
        // empty examinations leaves the clinic's own alone.
        fixture::tabelle(daten("laborwerte.dbf"), wertFelder,
                         {{{"LAB_ID", 7}, {"LABORWERT", "BZ"}, {"SIGNATUR", "K"}, {"WERT_N", 88}}});
        // MAXLAB 10 lies above the highest key in use, 8, so the first new key is 11 and not 9.
        fixture::tabelle(daten("system/maxpat.dbf"), {numeric_field("MAXPAT", 8), numeric_field("MAXLAB", 8)},
                         {{{"MAXPAT", 9}, {"MAXLAB", 10}}});
    }

    void uebertrage(bool schalter) {
        laborwerteuebernahme u(treiber().holeVerzeichnisBearbeitungDaten(), "temp\\_laborwerte.dbf", schalter);
        // The transfer object names a work table in this folder, so the folder has to exist before
        // the transfer runs.
        fs::create_directories(root() / "temp");
        treiber().uebernehmelaborwerte(u);
    }
    // Examinations as "lab_id pat_nr auf_dat signatur nuchtern nr_auftr exthbmw".
    std::vector<std::string> untersuchungen() {
        // An empty field still leaves its separator: "K" with three blanks after it means no
        // fasting state, no order number and no exthbmw.
        std::vector<std::string> z;
        for (const Satz& s : fixture::lese(daten("laborunt.dbf")))
            z.push_back(s.at("lab_id") + " " + s.at("pat_nr") + " " + s.at("auf_dat") + " " + s.at("signatur") + " " +
                        s.at("nuchtern") + " " + s.at("nr_auftr") + " " + s.at("exthbmw"));
        return z;
    }
    // Values as "lab_id parameter wert_n wert_c zusatz".
    std::vector<std::string> werte() {
        std::vector<std::string> z;
        for (const Satz& s : fixture::lese(daten("laborwerte.dbf")))
            z.push_back(s.at("lab_id") + " " + s.at("laborwert") + " " + s.at("wert_n") + " " + s.at("wert_c") + " " +
                        s.at("zusatz"));
        return z;
    }
};

TEST_F(Labor, AusgeschaltetBleibtDasDatenverzeichnisWieEsIst) {
    // Taken before the call, so the comparison covers the tables of the whole data directory and
    // not just the two targets.
    const auto vorher = fixture::tabellenstand(daten(""));
    treiber().uebernehmelaborwerte();   // the shipped switch
    EXPECT_EQ(fixture::unterschiede(vorher, fixture::tabellenstand(daten(""))), "");
    EXPECT_TRUE(nachrichten().empty());
    EXPECT_TRUE(journal().empty());
    // Without a third argument the switch is off.
    EXPECT_FALSE(laborwerteuebernahme("daten\\KLINIK\\", "x.dbf").sollenlaborwerteuebernommenwerden());
}

TEST_F(Labor, EingeschaltetJederWertUnterDerUntersuchungSeinesTages) {
    uebertrage(true);
    // Ten visits get the keys 11 to 20 in patient and date order. 12 (a zero only) and 14 (nothing
    // entered) go for want of a value, 16 because its value moved to 15, and 18 as the double of
    // 17. Gaps in the numbers are therefore expected.
    EXPECT_EQ(untersuchungen(), (std::vector<std::string>{
                                    "7 9 20110101 K   ",   // the clinic's own keep their keys
                                    "8 9 20110201 K   ",   // also without values: not this transfer's
                                    "11 1 20100101 K 1 A-17 6.5",
                                    "13 3 20100301 K   ",      // laborz1 only: empty fasting state, kept for its value
                                    "15 4 20100401 A   ",      // values of the day attach to the first
                                    "17 5 20100501 K   ",      // of two equal visits the second (18) is gone
                                    "19 6 20100601 K 1  ",     // no values, but a fasting state
                                    "20 8 20100801 K   "}))
        << "examinations without values and fasting state are removed";
    // The values stand in order of key and parameter. PH was the text "7,4" and is now a number,
    // while "neg." stays text. LPA of patient 4 hangs under 15 although it was entered with the
    // other signature.
    EXPECT_EQ(werte(), (std::vector<std::string>{
                           "7 BZ 88  ",
                           "11 BZ 120  ", "11 HBA1C 7.1  ", "11 LPA 30  ", "11 PH 7.4  ",
                           "11 PROTEIN  neg. ", "11 UA_KONZ 20  ",
                           "13 CRP 5  <",
                           "15 LPA 10  ",
                           "17 BZ 100  ",   // two equal rows stored once
                           "20 AK_GAD  1:80 >"}));
    // The last key handed out; keys of removed examinations are not given back.
    EXPECT_EQ(fixture::lese(daten("system/maxpat.dbf"))[0].at("maxlab"), "20");
    EXPECT_EQ(journal(), std::vector<std::string>{"laborstruktur"});
    EXPECT_EQ(nachrichten(), std::vector<std::string>{"nachricht\twbInstUpdateDatenbankUebernahmeLaborwerteStruktur"});

    // The independent engine reads the new structure.
    const auto gelesen = fixture::pythonLiest(daten("laborwerte.dbf"));
    // Stops the test on a wrong count, because the next line reads index 10, the titre of patient
    // 8.
    ASSERT_EQ(gelesen.size(), 11u);
    EXPECT_NE(gelesen[10].find("wert_c=1:80"), std::string::npos) << gelesen[10];

    // The update's step asks the journal: no second transfer.
    const auto danach = fixture::tabellenstand(daten(""));
    treiber().uebernehmelaborwerte();
    EXPECT_EQ(fixture::unterschiede(danach, fixture::tabellenstand(daten(""))), "");
}

TEST_F(Labor, DerZaehlerSinktNie) {
    {
        // The block ends the life of the table object before the transfer reads the counter.
        // Records count from 1, and the table has just this one.
        auto t = Table::open(daten("system/maxpat.dbf"));
        t.record(1).set("MAXLAB", 500);
    }
    uebertrage(true);
    // Indexes 0 and 1 are the clinic's own examinations, so 2 is the first new one.
    EXPECT_EQ(untersuchungen()[2].substr(0, 4), "501 ") << "new keys follow the counter";
    // Ten keys were drawn from 500 on, including those of the four examinations removed again.
    EXPECT_EQ(fixture::lese(daten("system/maxpat.dbf"))[0].at("maxlab"), "510");
}

}  // namespace
}  // namespace klinisch
