// korrigiereinsulintherapiepatientennummer: therapy rows with a patient
// number above 600000 get the number of their visit (date, names,
// signature, kind code), with their change-log entries; rows that match no
// visit or visits of several patients keep their number.
#include "insulin/insulin_fixture.h"
#include "klassen/updatedb/insulin/patientennummern.h"

namespace insulintest {
namespace {

using namespace xbase;

const Date mai2 = Date::from_ymd(2024, 5, 2);
const Date mai3 = Date::from_ymd(2024, 5, 3);

// The default signature is placed before werte, so a caller that passes signatur again puts the
// field into the row twice. The row with signature ANDERE relies on the later value being the one
// that reaches the table.
Zeile person(const char* vorname, const char* name, Zeile werte = {}) {
    Zeile z = {{"vorname", vorname}, {"name", name}, {"signatur", "KLINIK"}};
    z.insert(z.end(), werte.begin(), werte.end());
    return z;
}
Zeile zeile(int pat_nr, Date datum, Zeile werte) {
    Zeile z = {{"pat_nr", pat_nr}, {"auf_dat", datum}};
    z.insert(z.end(), werte.begin(), werte.end());
    return z;
}

std::vector<FieldDef> aenderngFelder() {
    return {numeric_field("pat_nr", 6), date_field("auf_dat"), char_field("datei", 20), char_field("feldname", 10),
            char_field("alterwert", 60), char_field("version", 10)};
}
// The defaults describe a plain change of one field. An entry that reports a newly created visit
// has feldname ALLE and alterwert "neu angelegt" instead, and its version then decides whether the
// visit counts as created.
Zeile aenderung(int pat_nr, Date datum, const char* datei, const char* feldname = "EBE_FRB",
                const char* alterwert = "1", const char* version = "7.50.098") {
    return {{"pat_nr", pat_nr}, {"auf_dat", datum}, {"datei", datei}, {"feldname", feldname},
            {"alterwert", alterwert}, {"version", version}};
}

// The free schema with the preparation and totals of each injection row.
std::vector<FieldDef> freiinsMitSummen() {
    auto felder = freiinsFelder();
    for (FieldDef f : {char_field("praep", 30), numeric_field("ges_kal", 5), numeric_field("ges_be", 5, 1)})
        felder.push_back(f);
    return felder;
}

// Gives the numbers as text in record order, so an expected list also shows that no row was moved
// or dropped.
std::vector<std::string> nummern(const fs::path& dbf) {
    std::vector<std::string> n;
    for (const auto& satz : fixture::lese(dbf)) n.push_back(satz.at("pat_nr"));
    return n;
}

class Patientennummern : public Insulinfall {
protected:
    // Both tables start out empty: with no journal entry the repair is still due, and with no log
    // entries no visit counts as newly created unless a test adds one.
    Patientennummern() {
        tabelle(daten("system/update_schritte.dbf"), {char_field("bez", 40)}, {});
        tabelle(daten("aenderng.dbf"), aenderngFelder(), {});
    }
    // Calls the repair class directly because the tests need the counts it returns. The driver's
    // method of the same name is used where the journal and the transfer flag matter.
    insulin::Nummernbilanz repariere() {
        return insulin::insulintherapie_korrektur_patientennummern(treiber()).korrigiereinsulintherapiepatientennummer();
    }
};

TEST_F(Patientennummern, ArtentabellenNurBeiEinemPassendenPatienten) {
    // A visit is a candidate for a table when either of its kind codes names it: "3" for ict, "4"
    // for pumpe, "6" for minimalins. Eva's visit qualifies through art_emp and Ida's through
    // art_bis.
    verlauf({zeile(42, mai2, person("Eva", "Roth", {{"art_bis", "2"}, {"art_emp", "3"}})),
             zeile(43, mai2, person("Udo", "Kern", {{"art_bis", "2"}, {"art_emp", "9"}})),
             // Two patients of the same name with a pump that day.
             zeile(44, mai2, person("Anna", "Lang", {{"art_bis", "4"}})),
             zeile(45, mai2, person("Anna", "Lang", {{"art_emp", "4"}})),
             zeile(46, mai3, person("Ida", "Ost", {{"art_bis", "4"}})),
             zeile(47, mai3, person("Max", "Wulf", {{"art_bis", "6"}})),
             zeile(48, mai3, person("Max", "Wulf", {{"art_bis", "6"}, {"_geloescht", true}}))});
    // The limit is exclusive: 600000 agrees with Eva's visit 42 in day, names and signature and
    // still keeps its number, while both rows of 600001 become 42.
    ict({zeile(600001, mai2, person("Eva", "Roth", {{"ebe_frb", 2}})),
         zeile(600001, mai2, person("Eva", "Roth", {{"ebe_mib", 3}})),
         // The visit's codes are "2" and "9": no intensified therapy.
         zeile(600002, mai2, person("Udo", "Kern")),
         zeile(600000, mai2, person("Eva", "Roth")),
         // Names are compared exactly.
         zeile(600003, mai2, person("eva", "Roth"))});
    // 600010 fits visits 44 and 45, which are different patients, so it stays. Of Ida's three rows
    // just 600012 has the day and the signature of visit 46; 600011 is a day early and 600013 has
    // another signature.
    pumpe({zeile(600010, mai2, person("Anna", "Lang")), zeile(600011, mai2, person("Ida", "Ost")),
           zeile(600012, mai3, person("Ida", "Ost")), zeile(600013, mai3, person("Ida", "Ost", {{"signatur", "ANDERE"}}))});
    minimalins({zeile(600020, mai3, person("Max", "Wulf"))});
    // A log entry follows its row when number, day and table name agree, the name being compared
    // without regard to case or outer blanks. So " ICT " becomes 42 and "Pumpe" becomes 46, while
    // the "pumpe" entry of 600001 and its entry of the next day stay.
    tabelle(daten("aenderng.dbf"), aenderngFelder(),
            {aenderung(600001, mai2, " ICT "), aenderung(600001, mai2, "pumpe"), aenderung(600001, mai3, "ict"),
             aenderung(600012, mai3, "Pumpe")});

    const insulin::Nummernbilanz bilanz = repariere();
    EXPECT_EQ(nummern(daten("ict.dbf")), (std::vector<std::string>{"42", "42", "600002", "600000", "600003"}));
    EXPECT_EQ(nummern(daten("pumpe.dbf")), (std::vector<std::string>{"600010", "600011", "46", "600013"}));
    // The deleted visit of the same name does not count as a second patient.
    EXPECT_EQ(nummern(daten("minimalins.dbf")), (std::vector<std::string>{"47"}));
    EXPECT_EQ(nummern(daten("aenderng.dbf")), (std::vector<std::string>{"42", "600001", "600001", "46"}));
    // Rows sharing number and day count once: the two ict rows of 600001 give one, 600012 and
    // 600020 one each, although four rows were changed.
    EXPECT_EQ(bilanz.umnummeriert, 3u);
    EXPECT_EQ(bilanz.ohneBesuch, 4u);   // 600002, 600003, 600011 (other day), 600013 (other signature)
    EXPECT_EQ(bilanz.mehrdeutig, 1u);   // 600010
}

TEST_F(Patientennummern, FreiesSchemaMitNamenUndAngelegtenBesuchen) {
    const auto frei = [](int pat_nr, Date datum, const char* seite, const char* vorname, Zeile werte = {}) {
        return injektion(pat_nr, datum, seite, 8, 0, person(vorname, "Frei", werte));
    };
    // In the free schema the side of the injection selects the code: a row of side b needs art_bis
    // "5", a row of side e needs art_emp "5". Jan's visit has the code on side e, so his row
    // 600101 on side b finds no visit.
    verlauf({zeile(50, mai2, person("Ute", "Frei", {{"art_bis", "5"}})),
             zeile(51, mai2, person("Jan", "Frei", {{"art_emp", "5"}})),
             zeile(52, mai2, person("Ole", "Frei", {{"art_emp", "5"}})),
             zeile(53, mai3, person("Kai", "Frei", {{"art_bis", "5"}})),
             zeile(54, mai3, person("Kai", "Frei", {{"art_bis", "5"}, {"b_ges_kal", 1800}})),
             zeile(55, mai3, person("Kai", "Frei", {{"art_bis", "5"}, {"praep", "Schema"}, {"b_ges_kal", 1800}}))});
    tabelle(daten("freiins.dbf"), freiinsMitSummen(),
            {frei(600100, mai2, "b", "Ute"), frei(600100, mai2, "b", "Ute"),
             // The only free-schema visit of the day on side b is another patient's.
             frei(600101, mai2, "b", "Jan"),
             // Side e: Jan and Ole; only Ole's name fits.
             frei(600102, mai2, "e", "Ole"),
             // Three visits of the same name; two created by the listed versions, one of
             // them with this preparation and these totals.
             frei(600103, mai3, "b", "Kai", {{"praep", "Schema"}, {"ges_kal", 1800}}),
             frei(600104, mai3, "b", "Kai", {{"praep", "Anders"}, {"ges_kal", 1800}})});
    // Names leave visits 53, 54 and 55 for Kai. The log removes 53, whose version 7.51.000 is not
    // among those that count, and for 55 it must be read despite the trailing blank and the
    // different case. Preparation and total then pick 55 for 600103. For 600104 the total of 1800
    // agrees with both, but the preparation "Anders" with neither, so it stays ambiguous.
    tabelle(daten("aenderng.dbf"), aenderngFelder(),
            {aenderung(54, mai3, "verlauf", "ALLE", "neu angelegt", "7.50.098"),
             aenderung(55, mai3, "Verlauf ", "alle", "Neu angelegt", "7.50.097"),
             aenderung(53, mai3, "verlauf", "ALLE", "neu angelegt", "7.51.000")});

    const insulin::Nummernbilanz bilanz = repariere();
    EXPECT_EQ(nummern(daten("freiins.dbf")), (std::vector<std::string>{"50", "50", "600101", "52", "55", "600104"}));
    EXPECT_EQ(bilanz.umnummeriert, 3u);
    EXPECT_EQ(bilanz.ohneBesuch, 1u);
    EXPECT_EQ(bilanz.mehrdeutig, 1u);
}

TEST_F(Patientennummern, FreiesSchemaEinAngelegterBesuchEntscheidet) {
    verlauf({zeile(60, mai2, person("Kai", "Frei", {{"art_bis", "5"}})),
             zeile(61, mai2, person("Kai", "Frei", {{"art_bis", "5"}}))});
    tabelle(daten("freiins.dbf"), freiinsMitSummen(),
            {injektion(600200, mai2, "b", 8, 0, person("Kai", "Frei"))});
    // Day, kind, names and signature are the same for 60 and 61, so this entry is the one thing
    // that separates them.
    tabelle(daten("aenderng.dbf"), aenderngFelder(), {aenderung(61, mai2, "verlauf", "ALLE", "neu angelegt", "7.50.099")});
    repariere();
    EXPECT_EQ(nummern(daten("freiins.dbf")), std::vector<std::string>{"61"});

    // Neither created by those versions: left as it is.
    tabelle(daten("freiins.dbf"), freiinsMitSummen(), {injektion(600200, mai2, "b", 8, 0, person("Kai", "Frei"))});
    // The log has to be emptied as well, since the entry for 61 from the first half would decide
    // the case again.
    tabelle(daten("aenderng.dbf"), aenderngFelder(), {});
    repariere();
    EXPECT_EQ(nummern(daten("freiins.dbf")), std::vector<std::string>{"600200"});
}

TEST_F(Patientennummern, EinmalImJournalNichtImTransfer) {
    verlauf({zeile(42, mai2, person("Eva", "Roth", {{"art_emp", "3"}}))});
    ict({zeile(600001, mai2, person("Eva", "Roth"))});
    // During a patient transfer the step must neither change the row nor write its journal entry.
    // The entry would block the regular call below, which still has to turn 600001 into 42.
    treiber()._patiententransfer = true;
    treiber().korrigiereinsulintherapiepatientennummer();
    EXPECT_EQ(nummern(daten("ict.dbf")), std::vector<std::string>{"600001"});
    treiber()._patiententransfer = false;

    treiber().korrigiereinsulintherapiepatientennummer();
    EXPECT_EQ(nummern(daten("ict.dbf")), std::vector<std::string>{"42"});
    // Once journaled, a row of a wrong number entered since stays.
    ict({zeile(600001, mai2, person("Eva", "Roth"))});
    treiber().korrigiereinsulintherapiepatientennummer();
    EXPECT_EQ(nummern(daten("ict.dbf")), std::vector<std::string>{"600001"});
    EXPECT_EQ(inst.journal("daten/KLINIK"), std::vector<std::string>{"instherap_korrekt_patnr"});
}

TEST_F(Patientennummern, FehlendeTabellenZaehlenAlsLeer) {
    // Each missing table has to be passed over without ending the run, so that ict, which is still
    // there, gets its number corrected.
    for (const char* t : {"mischins", "pumpe", "minimalins", "freiins", "aenderng"}) fs::remove(daten(std::string(t) + ".dbf"));
    verlauf({zeile(42, mai2, person("Eva", "Roth", {{"art_emp", "3"}}))});
    ict({zeile(600001, mai2, person("Eva", "Roth"))});
    repariere();
    EXPECT_EQ(pythonSaetze(daten("ict.dbf")).at(0).at("pat_nr"), "42");
}

}  // namespace
}  // namespace insulintest
