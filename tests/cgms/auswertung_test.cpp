// The evaluation records: derived time-in-range percentages, the mean in
// the blood glucose unit in force on the visit date, renamed legacy texts.
#include <gtest/gtest.h>

#include "cgms/sensor.h"
#include "support/treiber.h"
#include "xbase/codepage.h"
#include "xbase/table.h"

namespace {

using namespace sensortest;
using fixture::Zeile;
using xbase::Date;

// Runs the driver's steps on a freshly written cgms.dbf and compares the records read back with
// expected text. The constructor lays down what the tests share: an empty journal and the dated
// blood glucose units. Each test then writes its own evaluation table, calls updatecgms or
// ersetzecgms through treiber() and reads the result with cgms(). The updatecgms tests call the
// step twice against one expectation, so a step that derives or converts again on its own output
// fails in the second round.
class Auswertung : public fixture::Treiberfall {
protected:
    Auswertung() {
        fixture::tabelle(daten("system/update_schritte.dbf"), journalFelder);
        // The second definition is written with leading blanks and in capitals (" BZ", " mmol/l");
        // the mean test passes only if it is matched all the same.
        fixture::tabelle(daten("system/einheitdef.dbf"),
                         {xbase::date_field("DATUM"), xbase::char_field("PARAM", 10), xbase::char_field("EINHEIT", 10),
                          xbase::char_field("STELLEN", 8), xbase::numeric_field("UG", 8, 2), xbase::numeric_field("OG", 8, 2)},
                         {{{"DATUM", Date::from_ymd(1901, 1, 1)}, {"PARAM", "bz"}, {"EINHEIT", "mg/dl"}},
                          {{"DATUM", Date::from_ymd(2015, 6, 30)}, {"PARAM", " BZ"}, {"EINHEIT", " mmol/l"}}});
    }
    // Reads the file anew at each call and keeps deleted records in their place, so an index here
    // is the position in the rows the test wrote.
    std::vector<fixture::Satz> cgms() { return fixture::lese(daten("cgms.dbf")); }
};

TEST_F(Auswertung, PercentagesDerivedWhereTheTableHasNoneYet) {
    struct Fall {
        const char* name;
        std::vector<Zeile> zeilen;
        // znied_gl, rech_gln, hoch_gl, rech_gl of the first record afterwards
        std::vector<std::string> erwartet;
    };
    const Date tag = Date::from_ymd(2014, 1, 1);
    // Very low is taken from low, 10 - 3 = 7, and high is what remains of the whole, 100 - 70 - 10
    // = 20; with commas, 100 - 70.5 - 10.5 = 19. Each derived field has its own marker, 2 in
    // rech_gln and 1 in rech_gl. A live record with hoch_gl filled stops that derivation for the
    // whole table but not the one for znied_gl; a deleted record stops neither.
    const Fall faelle[] = {
        {"both derived", {{{"AUF_DAT", tag}, {"TIR", "70"}, {"NIED_GLUK", "10"}, {"SNIED_GLUK", "3"}}}, {"7", "2", "20", "1"}},
        {"decimal comma", {{{"AUF_DAT", tag}, {"TIR", "70,5"}, {"NIED_GLUK", "10,5"}, {"SNIED_GLUK", "3"}}},
         {"7.5", "2", "19", "1"}},
        {"another record has hoch_gl",
         {{{"AUF_DAT", tag}, {"TIR", "70"}, {"NIED_GLUK", "10"}, {"SNIED_GLUK", "3"}}, {{"HOCH_GL", "5"}}},
         {"7", "2", "", ""}},
        {"only a deleted record has the fields",
         {{{"AUF_DAT", tag}, {"TIR", "70"}, {"NIED_GLUK", "10"}, {"SNIED_GLUK", "3"}},
          {{"HOCH_GL", "5"}, {"ZNIED_GL", "1"}, {"_geloescht", true}}},
         {"7", "2", "20", "1"}},
        {"marker set: left alone",
         {{{"AUF_DAT", tag}, {"TIR", "70"}, {"NIED_GLUK", "10"}, {"SNIED_GLUK", "3"}, {"RECH_GLN", 1}, {"RECH_GL", 2}}},
         {"", "1", "", "2"}},
        {"far below missing", {{{"AUF_DAT", tag}, {"TIR", "70"}, {"NIED_GLUK", "10"}}}, {"", "", "20", "1"}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Only cgms.dbf is replaced between cases; the journal carries over, so the derivation has
        // to depend on the table's content and not on a journal entry.
        fixture::tabelle(daten("cgms.dbf"), auswertungFelder, f.zeilen);
        for (int lauf = 0; lauf < 2; ++lauf) {
            treiber().updatecgms();
            const fixture::Satz s = cgms()[0];
            EXPECT_EQ((std::vector<std::string>{s.at("znied_gl"), s.at("rech_gln"), s.at("hoch_gl"), s.at("rech_gl")}),
                      f.erwartet);
        }
    }
}

// Means in mg/dl become mmol/l where the clinic's unit was mmol/l on the
// visit date; the definition date itself belongs to the older definition.
TEST_F(Auswertung, MeanConvertedOnceInTheUnitOfTheVisitDate) {
    // 180.16 / 18.016 = 10 for the visit one day after the change of unit. The deleted record
    // would become 5 if it were converted, so its unchanged 90.08 shows that it is passed over.
    fixture::tabelle(daten("cgms.dbf"), auswertungFelder,
                     {{{"AUF_DAT", Date::from_ymd(2015, 7, 1)}, {"MITTELWERT", 180.16}},
                      {{"AUF_DAT", Date::from_ymd(2015, 6, 30)}, {"MITTELWERT", 180.16}},
                      {{"AUF_DAT", Date::from_ymd(2016, 1, 1)}, {"MITTELWERT", 0}},
                      {{"AUF_DAT", Date::from_ymd(2016, 1, 1)}, {"MITTELWERT", 90.08}, {"_geloescht", true}}});
    for (int lauf = 0; lauf < 2; ++lauf) {
        treiber().updatecgms();
        const auto s = cgms();
        EXPECT_EQ(s[0].at("mittelwert"), "10");
        EXPECT_EQ(s[1].at("mittelwert"), "180.16");
        EXPECT_EQ(s[2].at("mittelwert"), "0");
        EXPECT_EQ(s[3].at("mittelwert"), "90.08");
    }
    // One entry after two runs: the journal is what marks the conversion as done, since a mean of
    // 10 does not show its unit.
    EXPECT_EQ(inst.journal("daten/KLINIK"), (std::vector<std::string>{"cgm_mw"}));
}

TEST_F(Auswertung, LegacyIndicationAndDeviceTextsRenamed) {
    // Old texts are matched without regard to case or outer blanks. The second indication already
    // has the new form and the third device has no rename, so both must come through unchanged.
    fixture::tabelle(daten("cgms.dbf"), auswertungFelder,
                     {{{"INDIKATION", xbase::from_utf8(" Dawn-Phänom ")}, {"GERAET", "ABBOTT FREESTYLE NAVIGATOR II"}},
                      {{"INDIKATION", xbase::from_utf8("Dawn-Phänomen")}, {"GERAET", "medtronic enlite-sensor "}},
                      {{"GERAET", "Medtronic Guardian"}}});
    treiber().ersetzecgms();
    const auto s = cgms();
    EXPECT_EQ(xbase::to_utf8(s[0].at("indikation")), "Dawn-Phänomen");
    EXPECT_EQ(s[0].at("geraet"), "Abbott - Freestyle Navigator II");
    EXPECT_EQ(xbase::to_utf8(s[1].at("indikation")), "Dawn-Phänomen");
    EXPECT_EQ(s[1].at("geraet"), "Medtronic - Enlite-Sensor");
    EXPECT_EQ(s[2].at("geraet"), "Medtronic Guardian");

    // Without a table the renames end nothing.
    fs::remove(daten("cgms.dbf"));
    EXPECT_NO_THROW(treiber().ersetzecgms());
}

}  // namespace
