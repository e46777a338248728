// The free value fields of older releases carried with their captions into
// the free-text fields of the visit records, and the L-thyroxine caption
// into the thyroid medication fields.
#include <gtest/gtest.h>

#include "klassen/updatedb/masken/uebernahmefreiefelder.h"
#include "support/tabellen.h"
#include "support/treiber.h"
#include "xbase/table.h"

namespace migration {
namespace {

using namespace fixture;

using xbase::Date;
namespace F = xbase;

// The key puts the patient number, padded to six places, before the date as yyyymmdd, so text
// order is patient first and day second. Patient 1 on 1 March 2023 gives five blanks followed by
// 120230301.
const F::TagDef nachTag{.name = "AUF_DAT", .expression = "STR(PAT_NR,6)+DTOS(AUF_DAT)", .for_expression = ""};

// Opened exclusively because the tags of the whole table are set. The table object is a temporary,
// gone at the end of the statement, so no handle from here is left when the driver works on the
// file.
void mitTag(const fs::path& dbf) {
    xbase::Table::open(dbf, {.mode = xbase::OpenMode::Exclusive}).set_tags({nachTag});
}

// The order of these fields is the order in the expected lines of pythonLiest, so a new field
// changes those texts. The two WBF fields are memos and take several lines; the test of the line
// that does not fit writes its own table with narrow character fields instead.
const std::vector<xbase::FieldDef> besuchsfelder = {
    F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"),  F::char_field("ART", 1),
    F::numeric_field("AK_FREI", 5, 1), F::char_field("MED_FREI", 1), F::char_field("MED_SD", 1),
    F::memo_field("WBF_A1"),       F::memo_field("WBF_A2")};

// Each test writes its tables first and then runs the carry on them. The helpers write whole
// tables, so calling them again inside a loop gives the next case a fresh start.
class Freifelder : public Treiberfall {
protected:
    // Captions of the settings and of the old units table; the unit of the
    // antibody value since 2020.
    void beschriftungen(const std::string& ak, const std::string& med, const std::string& nual = "",
                        const std::string& nniere = "") {
        // The signature is the name of the data directory the driver works on. An empty caption
        // means that the field's values are not carried.
        tabelle(daten("system/diction.dbf"), {F::char_field("SIGNATUR", 10), F::char_field("AK_FREI", 30),
                                              F::char_field("MED_FREI", 30)},
                {{{"signatur", "KLINIK"}, {"ak_frei", ak}, {"med_frei", med}}});
        // These two captions belong to the value fields ualfrei and nierefrei of ualbumin.dbf, not
        // to fields of the visit table.
        tabelle(daten("system/einheit.dbf"), {F::char_field("NUALFREI", 30), F::char_field("NNIEREFREI", 30)},
                {{{"nualfrei", nual}, {"nnierefrei", nniere}}});
        // Only ak_frei has a unit, valid from 2020, so its visits of 2023 read "12,5 mg/l" while
        // the kidney value is written as plain "1,2".
        tabelle(daten("system/einheitdef.dbf"),
                {F::date_field("DATUM"), F::char_field("PARAM", 10), F::char_field("EINHEIT", 10),
                 F::char_field("STELLEN", 10), F::numeric_field("UG", 8, 2), F::numeric_field("OG", 8, 2)},
                {{{"datum", Date::from_ymd(2020, 1, 1)}, {"param", "ak_frei"}, {"einheit", "mg/l"}}});
        // Written without records on each call, so every case of a loop starts with no step noted
        // and the carry runs again.
        tabelle(daten("system/update_schritte.dbf"), {F::char_field("BEZ", 25)});
    }
    // The tag has to be set after the table is written, since writing creates the table anew.
    void besuche(const std::vector<Zeile>& zeilen) {
        tabelle(daten("verlauf.dbf"), besuchsfelder, zeilen);
        mitTag(daten("verlauf.dbf"));
    }
    void urinalbumin(const std::vector<Zeile>& zeilen) {
        tabelle(daten("ualbumin.dbf"), {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"),
                                        F::numeric_field("UALFREI", 6, 1), F::numeric_field("NIEREFREI", 6, 1)},
                zeilen);
    }
    // The carry fills sd_lthyrox only in records that exist here for the patient and day; it adds
    // none.
    void medikation(const std::vector<Zeile>& zeilen) {
        tabelle(daten("medikat.dbf"), {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"),
                                       F::char_field("SD_LTHYROX", 1)},
                zeilen);
        mitTag(daten("medikat.dbf"));
    }
    // Gives one field of all records in record order, deleted ones included. Numbers keep their
    // leading blanks: 12.5 in a field of width 5 comes back as " 12.5". The parameter hides the
    // function tabelle inside this method.
    std::vector<std::string> feld(const std::string& tabelle, const std::string& name) {
        std::vector<std::string> werte;
        auto t = xbase::Table::open(daten(tabelle));
        for (auto s : t.records()) werte.push_back(s.text(name));
        return werte;
    }
};

// Trailing blanks of the old text go before the line is joined with a line feed, and a text of
// blanks only counts as empty, so no blank first line appears.
TEST(FreitextHinzu, ZeileEinmalAngehaengt) {
    struct Fall {
        const char* text;
        const char* zeile;
        const char* ergebnis;
    };
    // The search for the line is a plain search within the text, not a comparison of whole lines:
    // "xA: 1y" already contains "A: 1" and stays as it is.
    for (const Fall& f : {Fall{"", "A: 1", "A: 1"}, Fall{"   ", "A: 1", "A: 1"}, Fall{"alt  ", "A: 1", "alt\nA: 1"},
                          Fall{"alt\nA: 1", "A: 1", "alt\nA: 1"}, Fall{"xA: 1y", "A: 1", "xA: 1y"}}) {
        SCOPED_TRACE(f.text);
        EXPECT_EQ(freitext_hinzu(f.text, f.zeile), f.ergebnis);
    }
}

// One run covers the choice of the visit, the wording of the lines and the values that must stay
// behind. The patients differ so that each rule shows in its own records.
TEST_F(Freifelder, WerteMitBeschriftungAnDenBesuchDesTagesOderDenNaechsten) {
    // The third caption is empty and the fourth is not, so of the two values in ualbumin.dbf only
    // nierefrei reaches the visit.
    beschriftungen("Freifeld", "Metformin", "", "Kreatinin");
    const Date tag = Date::from_ymd(2023, 3, 1);
    besuche({// The visit of the day gets the antibody and the medication line.
             {{"pat_nr", 1}, {"auf_dat", tag}, {"art", "A"}, {"ak_frei", 12.5}, {"med_frei", "j"}},
             // A value of an examination-only day (written with the field's
             // decimals, as xBase writes a number as text) goes to the nearest visit,
             // 3 days either way: the later one, with the source date.
             {{"pat_nr", 2}, {"auf_dat", Date::from_ymd(2023, 3, 7)}, {"art", "A"}, {"med_frei", "n"}},
             {{"pat_nr", 2}, {"auf_dat", Date::from_ymd(2023, 3, 10)}, {"art", "W"}, {"ak_frei", 3}},
             {{"pat_nr", 2}, {"auf_dat", Date::from_ymd(2023, 3, 13)}, {"art", "S"}, {"wbf_a2", "alt"}},
             // The line is there already.
             {{"pat_nr", 3}, {"auf_dat", tag}, {"art", "A"}, {"ak_frei", 7}, {"wbf_a2", "Freifeld (Antik\xf6rper): 7,0 mg/l"}},
             // No visit of the row's types at all: not carried.
             {{"pat_nr", 4}, {"auf_dat", tag}, {"art", "W"}, {"ak_frei", 1}},
             // A deleted record's value is not carried.
             {{"pat_nr", 5}, {"auf_dat", tag}, {"art", "A"}, {"ak_frei", 2}, {"_geloescht", true}}});
    // The empty caption of nualfrei: ualfrei is not carried.
    urinalbumin({{{"pat_nr", 1}, {"auf_dat", tag}, {"ualfrei", 40}, {"nierefrei", 1.2}}});
    medikation({});
    treiber().ueberahmefreiefelder();
    // The lines use a decimal comma, while the value fields keep their number and are not cleared.
    // For patient 1 the antibody line comes before the kidney line in the same memo. An "n" is
    // written out as "nein", but an empty med_frei gives no line. pythonLiest shows a line feed as
    // \n and puts a star before a deleted record.
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")),
              (std::vector<std::string>{
                  "pat_nr=1|auf_dat=2023-03-01|art=A|ak_frei=12.5|med_frei=j|med_sd=|wbf_a1=Metformin: ja|"
                  "wbf_a2=Freifeld (Antikörper): 12,5 mg/l\\nKreatinin: 1,2",
                  "pat_nr=2|auf_dat=2023-03-07|art=A|ak_frei=|med_frei=n|med_sd=|wbf_a1=Metformin: nein|wbf_a2=",
                  "pat_nr=2|auf_dat=2023-03-10|art=W|ak_frei=3|med_frei=|med_sd=|wbf_a1=|wbf_a2=",
                  "pat_nr=2|auf_dat=2023-03-13|art=S|ak_frei=|med_frei=|med_sd=|wbf_a1=|"
                  "wbf_a2=alt\\nFreifeld (Antikörper): 3,0 mg/l (10.03.2023)",
                  "pat_nr=3|auf_dat=2023-03-01|art=A|ak_frei=7|med_frei=|med_sd=|wbf_a1=|"
                  "wbf_a2=Freifeld (Antikörper): 7,0 mg/l",
                  "pat_nr=4|auf_dat=2023-03-01|art=W|ak_frei=1|med_frei=|med_sd=|wbf_a1=|wbf_a2=",
                  "*pat_nr=5|auf_dat=2023-03-01|art=A|ak_frei=2|med_frei=|med_sd=|wbf_a1=|wbf_a2="}));

    // Carried once: a line the clinic removed afterwards does not come back.
    { xbase::Table::open(daten("verlauf.dbf")).record(2).set("wbf_a1", ""); }
    // Taken after the line was removed, so the comparison demands that wbf_a1 of record 2 stays
    // empty.
    const auto vorher = pythonLiest(daten("verlauf.dbf"));
    // Here med_frei is still "n" and the memo is empty, so the search for an existing line would
    // not stop "Metformin: nein" from coming back. The earlier run as a whole has to hold the step
    // back.
    treiber().ueberahmefreiefelder();
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")), vorher);
}

// The trimmed caption is looked for, ignoring case, inside the name L-Thyroxin, not the other way
// round. So "T" and " thyrox" count as the thyroid drug, but "L-Thyroxin 50" is longer than the
// name and is treated like any other medication.
TEST_F(Freifelder, SchilddruesenmedikationNachDerBeschriftung) {
    const Date tag = Date::from_ymd(2023, 3, 1);
    struct Fall {
        const char* beschriftung;
        bool schilddruese;
    };
    for (const Fall& f : {Fall{"L-Thyroxin", true}, Fall{" thyrox", true}, Fall{"T", true},
                          Fall{"L-Thyroxin 50", false}, Fall{"Metformin", false}}) {
        SCOPED_TRACE(f.beschriftung);
        beschriftungen("", f.beschriftung);
        besuche({{{"pat_nr", 1}, {"auf_dat", tag}, {"art", "A"}, {"med_frei", "j"}},
                 {{"pat_nr", 2}, {"auf_dat", tag}, {"art", "A"}, {"med_frei", "n"}},
                 {{"pat_nr", 3}, {"auf_dat", tag}, {"art", "A"}}});
        // Patient 2 has a value but no medication record, and patient 3 a record but no value. The
        // result therefore has two entries, "j" and an empty one.
        medikation({{{"pat_nr", 1}, {"auf_dat", tag}}, {{"pat_nr", 3}, {"auf_dat", tag}}});
        treiber().ueberahmefreiefelder();
        // The thyroid value goes to its own fields and gives no text line, so one value is not
        // recorded in two ways.
        if (f.schilddruese) {
            EXPECT_EQ(feld("verlauf.dbf", "med_sd"), (std::vector<std::string>{"j", "n", ""}));
            EXPECT_EQ(feld("medikat.dbf", "sd_lthyrox"), (std::vector<std::string>{"j", ""}));
            EXPECT_EQ(feld("verlauf.dbf", "wbf_a1"), (std::vector<std::string>{"", "", ""}));
        } else {
            const std::string name = alltrim(f.beschriftung);
            EXPECT_EQ(feld("verlauf.dbf", "med_sd"), (std::vector<std::string>{"", "", ""}));
            EXPECT_EQ(feld("verlauf.dbf", "wbf_a1"),
                      (std::vector<std::string>{name + ": ja", name + ": nein", ""}));
        }
    }
}

// A single med_sd already filled anywhere in the table stops the move for all patients: the "n" of
// patient 2 keeps the "j" of patient 1 where it is.
TEST_F(Freifelder, SchilddruesenmedikationInGebrauchBleibtUnberuehrt) {
    const Date tag = Date::from_ymd(2023, 3, 1);
    beschriftungen("", "L-Thyroxin");
    besuche({{{"pat_nr", 1}, {"auf_dat", tag}, {"art", "A"}, {"med_frei", "j"}},
             {{"pat_nr", 2}, {"auf_dat", tag}, {"art", "A"}, {"med_sd", "n"}}});
    medikation({{{"pat_nr", 1}, {"auf_dat", tag}}});
    treiber().ueberahmefreiefelder();
    // Neither moved nor written as a line.
    EXPECT_EQ(feld("verlauf.dbf", "med_sd"), (std::vector<std::string>{"", "n"}));
    EXPECT_EQ(feld("verlauf.dbf", "wbf_a1"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(feld("medikat.dbf", "sd_lthyrox"), (std::vector<std::string>{""}));
}

TEST_F(Freifelder, OhneAlteEinheitentabelleNichtsImUpdate) {
    beschriftungen("Freifeld", "Metformin");
    // Removed after the helper wrote it. The captions in diction.dbf are complete, so the missing
    // units table alone keeps the values from being carried.
    fs::remove(daten("system/einheit.dbf"));
    besuche({{{"pat_nr", 1}, {"auf_dat", Date::from_ymd(2023, 3, 1)}, {"art", "A"}, {"ak_frei", 12.5}, {"med_frei", "j"}}});
    const auto vorher = pythonLiest(daten("verlauf.dbf"));
    treiber().ueberahmefreiefelder();
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")), vorher);
}

// Tables of a release that lacked some free fields: no caption, no value,
// and the update goes on.
TEST_F(Freifelder, FehlendeFreifelderOhneBeschriftung) {
    // Written by hand because the helper would create all caption fields. AK_FREI is missing here,
    // so the value 4 has no caption and wbf_a2 stays empty, while the medication line is still
    // written.
    tabelle(daten("system/diction.dbf"), {F::char_field("SIGNATUR", 10), F::char_field("MED_FREI", 30)},
            {{{"signatur", "KLINIK"}, {"med_frei", "Metformin"}}});
    tabelle(daten("system/einheit.dbf"), {F::char_field("BZ", 10)}, {{{"bz", "mg/dl"}}});
    tabelle(daten("system/update_schritte.dbf"), {F::char_field("BEZ", 25)});
    besuche({{{"pat_nr", 1}, {"auf_dat", Date::from_ymd(2023, 3, 1)}, {"art", "A"}, {"ak_frei", 4}, {"med_frei", "j"}}});
    treiber().ueberahmefreiefelder();
    EXPECT_EQ(feld("verlauf.dbf", "wbf_a1"), (std::vector<std::string>{"Metformin: ja"}));
    EXPECT_EQ(feld("verlauf.dbf", "wbf_a2"), (std::vector<std::string>{""}));
}

// A character field too narrow for the line: the line is not cut (its
// value stays in the value field) and the error file names the visit.
TEST_F(Freifelder, ZeileDieNichtPasstBleibtImWertfeld) {
    beschriftungen("Freifeld", "Metformin");
    // "Metformin: ja" has 13 characters and fits the 20 of wbf_a1. The antibody line has 32, too
    // many for the 30 of wbf_a2 even without the 18 characters already there, so the old text must
    // stay unchanged.
    tabelle(daten("verlauf.dbf"),
            {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"), F::char_field("ART", 1),
             F::numeric_field("AK_FREI", 5, 1), F::char_field("MED_FREI", 1), F::char_field("WBF_A1", 20),
             F::char_field("WBF_A2", 30)},
            {{{"pat_nr", 1}, {"auf_dat", Date::from_ymd(2023, 3, 1)}, {"art", "A"}, {"ak_frei", 12.5},
              {"med_frei", "j"}, {"wbf_a2", "Fundus unauff\xe4llig"}}});
    mitTag(daten("verlauf.dbf"));
    treiber().ueberahmefreiefelder();
    EXPECT_EQ(feld("verlauf.dbf", "wbf_a1"), (std::vector<std::string>{"Metformin: ja"}));
    EXPECT_EQ(feld("verlauf.dbf", "wbf_a2"), (std::vector<std::string>{"Fundus unauff\xe4llig"}));
    EXPECT_EQ(feld("verlauf.dbf", "ak_frei"), (std::vector<std::string>{" 12.5"}));
    // The message has the umlaut as the single byte F6, as the table does, and names field,
    // patient and day so that the clinic can find the visit.
    const std::string fehler = inst.fehlertext();
    EXPECT_NE(fehler.find("verlauf.dbf: the line \"Freifeld (Antik\xf6rper): 12,5 mg/l\" does not fit wbf_a2 of the "
                          "visit of patient 1 on 01.03.2023; the value stays in verlauf.ak_frei"),
              std::string::npos)
        << fehler;
}

}  // namespace
}  // namespace migration
