// updatepumpe / updateict with updateInsulinGKH, schreibfehleraid and
// check_basal: grams of carbohydrate per insulin unit from the visit's
// carbohydrate unit, the grams flag where it was never set, the corrected
// preparation name, the interval marker of the basal-rate profiles.
#include "insulin/insulin_fixture.h"
#include "klassen/updatedb/insulin/pflege.h"

namespace insulintest {
namespace {

using xbase::Date;
using namespace xbase;

const Date tag = Date::from_ymd(2023, 9, 4);

// One layout serves both pumpe and ict: seven times of day on two sides give fourteen pairs of
// units (ebe_) and grams per unit (gkh_). The grams have two decimals, which is the precision the
// calculation rounds to.
std::vector<FieldDef> grammtabelle() {
    std::vector<FieldDef> felder = {numeric_field("pat_nr", 6), date_field("auf_dat"), logical_field("rechnegkh"),
                                    char_field("praep_b", 30), char_field("praep_e", 30)};
    for (const char* slot : {"fr", "zm1", "zm2", "mi", "zm3", "ab", "sp"})
        for (const char* seite : {"b", "e"}) {
            felder.push_back(numeric_field(std::string("ebe_") + slot + seite, 5, 1));
            felder.push_back(numeric_field(std::string("gkh_") + slot + seite, 6, 2));
        }
    return felder;
}

class Pflege : public Insulinfall {
protected:
    Pflege() {
        tabelle(daten("verlauf.dbf"),
                {numeric_field("pat_nr", 6), date_field("auf_dat"), char_field("einh_be", 10),
                 char_field("praep", 30), char_field("e_praep", 30)},
                {{{"pat_nr", 1}, {"auf_dat", tag}, {"einh_be", "BE12"}}, {{"pat_nr", 2}, {"auf_dat", tag}, {"einh_be", "KE10"}},
                 {{"pat_nr", 3}, {"auf_dat", tag}, {"einh_be", "BE"}}});
        // The factor is looked up by parameter and unit together. "BE " must still count as be, or
        // patient 1 would get no factor, and the hba1c row must be ignored, or its 99 would give
        // 66 grams instead of 8 for 1.5 units.
        tabelle(daten("system/einheitparms.dbf"),
                {char_field("parameter", 10), char_field("einheit", 10), numeric_field("faktor", 8, 2)},
                {{{"parameter", "be"}, {"einheit", "BE"}, {"faktor", 12}},
                 {{"parameter", "BE "}, {"einheit", "BE12"}, {"faktor", 12}},
                 {{"parameter", "be"}, {"einheit", "KE10"}, {"faktor", 10}},
                 {{"parameter", "hba1c"}, {"einheit", "BE12"}, {"faktor", 99}}});
        // The clinic's setting is the value a row receives when its own rechnegkh was never set;
        // false shows up as F in the results.
        tabelle(daten("system/diction.dbf"), {char_field("signatur", 10), logical_field("rechnegkh")},
                {{{"signatur", "KLINIK"}, {"rechnegkh", false}}});
    }
};

TEST_F(Pflege, GrammJeEinheitAusDerKohlenhydrateinheitDesBesuchs) {
    // Grams are the factor divided by the units: 12 / 1.5 = 8 for patient 1 and 10 / 7 = 1.43 for
    // patient 2. The first row already has rechnegkh true, which the clinic's false must not
    // overwrite.
    tabelle(daten("pumpe.dbf"), grammtabelle(),
            {{{"pat_nr", 1}, {"auf_dat", tag}, {"ebe_frb", 1.5}, {"ebe_mib", 0}, {"rechnegkh", true}},
             {{"pat_nr", 2}, {"auf_dat", tag}, {"ebe_abb", 7}, {"ebe_spe", 80}},
             // The plain unit BE has no factor; a row without a visit stays too.
             {{"pat_nr", 3}, {"auf_dat", tag}, {"ebe_frb", 2}},
             {{"pat_nr", 4}, {"auf_dat", tag}, {"ebe_frb", 2}}});
    treiber().updatepumpe();
    const auto zeilen = fixture::lese(daten("pumpe.dbf"));
    // Once a row has a factor, its unit fields that are zero or empty get 0 grams, as gkh_mib and
    // gkh_fre show. Rows without a factor keep empty grams.
    EXPECT_EQ(abweichungen(zeilen[0], {{"gkh_frb", "8"}, {"gkh_mib", "0"}, {"gkh_fre", "0"}, {"rechnegkh", "T"}}), "");
    // 0.125 is rounded away from zero.
    EXPECT_EQ(abweichungen(zeilen[1], {{"gkh_abb", "1.43"}, {"gkh_spe", "0.13"}, {"rechnegkh", "F"}}), "");
    // The flag is filled in even where no grams could be computed, so the two steps do not depend
    // on each other.
    EXPECT_EQ(abweichungen(zeilen[2], {{"gkh_frb", ""}, {"rechnegkh", "F"}}), "");
    EXPECT_EQ(abweichungen(zeilen[3], {{"gkh_frb", ""}}), "");

    // A second run finds grams values and computes nothing again.
    treiber().updatepumpe();
    EXPECT_EQ(fixture::lese(daten("pumpe.dbf")), zeilen);
}

TEST_F(Pflege, EinVorhandenerGrammwertVerhindertDieBerechnung) {
    // A single grams value blocks the calculation for the whole table, not just for its own row:
    // gkh_zm3e in the second row also leaves gkh_frb of the first empty. The flag is still set in
    // both rows.
    tabelle(daten("ict.dbf"), grammtabelle(),
            {{{"pat_nr", 1}, {"auf_dat", tag}, {"ebe_frb", 1.5}},
             {{"pat_nr", 2}, {"auf_dat", tag}, {"ebe_abb", 7}, {"gkh_zm3e", 4}}});
    treiber().updateict();
    const auto zeilen = fixture::lese(daten("ict.dbf"));
    EXPECT_EQ(abweichungen(zeilen[0], {{"gkh_frb", ""}, {"rechnegkh", "F"}}), "");
    EXPECT_EQ(abweichungen(zeilen[1], {{"gkh_abb", ""}, {"gkh_zm3e", "4"}, {"rechnegkh", "F"}}), "");
}

TEST(Grammberechnung, GerundetAufZweiStellenUndNurMitPositivenWerten) {
    // Zero or negative input on either side yields 0, which also keeps a division by zero units
    // from happening. 1 / 8 = 0.125 tests the rounding of an exact half.
    const struct { double einheiten, gramm, ergebnis; } faelle[] = {
        {1.5, 12, 8}, {7, 10, 1.43}, {8, 1, 0.13}, {3, 10, 3.33}, {0, 12, 0}, {2, 0, 0}, {-1, 12, 0}};
    for (const auto& f : faelle)
        EXPECT_DOUBLE_EQ(insulin::berechnegkh(f.einheiten, f.gramm), f.ergebnis) << f.einheiten << " " << f.gramm;
}

TEST_F(Pflege, DerFalscheNameDesSystemsWirdInJedemPraeparatfeldBerichtigt) {
    const struct { const char* vorher; const char* nachher; } faelle[] = {
        {"Diabeloob DBLG1", "Diabeloop DBLG1"},
        {"Diabeloob / Diabeloob", "Diabeloop / Diabeloop"},
        {"DIABELOOB", "DIABELOOB"},                       // found, but written otherwise: left as it is
        {"diabeloob und Diabeloob", "diabeloob und Diabeloop"},
        {"Diabeloop", "Diabeloop"}};
    for (const auto& f : faelle) EXPECT_EQ(insulin::ersetzeAID(f.vorher), f.nachher) << f.vorher;

    // This replaces the visit table of the constructor. The preparation fields are named
    // differently in each table (praep, praep_b, b_praep), so every naming scheme needs a row
    // here.
    tabelle(daten("verlauf.dbf"), {numeric_field("pat_nr", 6), char_field("praep", 30), char_field("e_praep", 30)},
            {{{"pat_nr", 1}, {"praep", "Diabeloob DBLG1"}, {"e_praep", "Insulin"}}});
    tabelle(daten("pumpe.dbf"), grammtabelle(), {{{"pat_nr", 1}, {"praep_e", "Diabeloob"}}});
    minimalins({{{"pat_nr", 1}, {"b_praep", "DIABELOOB"}, {"e_praep", "Diabeloob"}}});
    treiber().schreibfehleraid();
    EXPECT_EQ(abweichungen(fixture::lese(daten("verlauf.dbf"))[0], {{"praep", "Diabeloop DBLG1"}, {"e_praep", "Insulin"}}), "");
    EXPECT_EQ(abweichungen(fixture::lese(daten("pumpe.dbf"))[0], {{"praep_e", "Diabeloop"}}), "");
    EXPECT_EQ(abweichungen(fixture::lese(daten("minimalins.dbf"))[0], {{"b_praep", "DIABELOOB"}, {"e_praep", "Diabeloop"}}), "");
}

TEST_F(Pflege, BasalprofileBekommenIhrIntervallkennzeichen) {
    // The marker needs two places because it has to hold -1.
    std::vector<FieldDef> felder = {numeric_field("pat_nr", 6), numeric_field("intervall", 2)};
    for (int i = 1; i <= 48; ++i) felder.push_back(numeric_field("bas_" + std::to_string(i), 5, 2));
    // Even fields are the full hours and odd ones the half hours, so bas_2 and bas_48 give 1 while
    // a rate in bas_47 gives -1. The last two cases would come out the other way if computed,
    // which shows that a marker already set is not derived again.
    const struct { const char* was; Zeile werte; const char* intervall; } faelle[] = {
        {"rates at the full hours only", {{"intervall", 0}, {"bas_2", 0.8}, {"bas_48", 1.1}}, "1"},
        {"a half-hour rate", {{"intervall", 0}, {"bas_2", 0.8}, {"bas_47", 0.5}}, "-1"},
        {"no rates, marker never written", {}, "1"},
        {"marker 1 kept", {{"intervall", 1}, {"bas_1", 0.8}}, "1"},
        {"marker -1 kept", {{"intervall", -1}}, "-1"},
    };
    std::vector<Zeile> zeilen;
    // Rows are written in the order of the cases, since the check below pairs them by index.
    for (const auto& f : faelle) zeilen.push_back(f.werte);
    tabelle(daten("basalb.dbf"), felder, zeilen);
    treiber().check_basal("basalb");
    const auto nachher = fixture::lese(daten("basalb.dbf"));
    for (size_t i = 0; i < std::size(faelle); ++i) EXPECT_EQ(nachher[i].at("intervall"), faelle[i].intervall) << faelle[i].was;
    // A data directory without profiles of the recommended therapy has nothing to mark.
    EXPECT_NO_THROW(treiber().check_basal("basale"));
}

}  // namespace
}  // namespace insulintest
