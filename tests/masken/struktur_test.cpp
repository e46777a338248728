// The structure-quality merge: the rule of each field on a survey date both
// tables have, the new record of a date struktur lacks, and the journal.
// The end-to-end case reads struktur and a moved form table with the
// independent engine.
#include <gtest/gtest.h>

#include "klassen/updatedb/masken/uebernahme_strukturqualitaet.h"
#include "masken/masken_fixture.h"
#include "xbase/codepage.h"

namespace {

using namespace maskentest;
using namespace xbase;
using R = uebernahme_strukturqualitaet;

// One row of the rule table: regel picks the function to call, t and s go in as its first and
// second argument, and ergebnis is the exact value expected, including case and leading blanks.
struct Regelfall {
    const char* regel;
    Value t, s, ergebnis;
};

TEST(Strukturqualitaet, RulesOfTheMerge) {
    // In janein a yes on either side wins whatever its case ("n" with "j" gives "j"), and a blank
    // gives way to the other side. In text the first value stays unless it is blank or 0, while
    // direkt takes the second even when that is empty. In anzahl the two counts are added and
    // right-aligned to the width: 2 and 1 give "  3", two blanks give "  0", "x" counts as
    // nothing, and 999 plus 1 stays "999" because the sum needs a fourth digit.
    const std::vector<Regelfall> faelle = {
        {"janein", "n", "j", "j"},        {"janein", "n", "", "n"},        {"janein", "", "", ""},
        {"janein", "J", "n", "j"},        {"janein", " ", "N", "n"},
        {"text", "Klinik", "Innere", "Klinik"}, {"text", "  ", "Innere", "Innere"},
        {"text", 0, "12", "12"},          {"text", 7, "12", 7},
        {"direkt", "j", "", ""},          {"direkt", "", "n", "n"},
        {"anzahl3", "2", "1", "  3"},     {"anzahl3", "", "", "  0"},      {"anzahl3", "x", " 4", "  4"},
        {"anzahl3", "999", "1", "999"},   {"anzahl10", "2", "1", "         3"},
    };
    for (const Regelfall& f : faelle) {
        SCOPED_TRACE(std::string(f.regel) + " " + f.t.text() + "|" + f.s.text());
        const std::string regel = f.regel;
        // A rule name that matches none of the comparisons below calls nothing and leaves v as
        // constructed, so a new kind of row needs its own line here.
        Value v;
        if (regel == "janein") v = R::ersetze_janein(f.t, f.s);
        if (regel == "text") v = R::ersetze_text(f.t, f.s);
        if (regel == "direkt") v = R::ersetze_direkt(f.t, f.s);
        if (regel == "anzahl3") v = R::ersetze_anzahl(f.t, f.s, 3);
        if (regel == "anzahl10") v = R::ersetze_anzahl(f.t, f.s, 10);
        EXPECT_EQ(v, f.ergebnis);
    }
}

const Date erster = Date::from_ymd(2023, 1, 1), zweiter = Date::from_ymd(2024, 1, 1);

// strukerw of an older release; its diab_ass_a is wider than struktur's,
// the counts right-aligned in it.
std::vector<FieldDef> strukerwFelder() {
    return {date_field("AUF_DAT"),      char_field("INSTITUT", 60), char_field("ANERK_TYP1", 1),
            char_field("ANERK_SPP", 1), char_field("QZ_AKD", 1),    char_field("PSYCH_A", 3),
            char_field("SIGNATUR", 10), char_field("SCHUL_EA_A", 1),
            char_field("DIAB_ASS_A", 10)};
}

// Needs a struktur.dbf that already exists, because it is opened and not created; strukerw.dbf is
// created here. The inner block closes struktur before the update runs.
void strukturdaten(Praxis& p) {
    {
        Table struktur = Table::open(p.daten("struktur.dbf"));
        struktur.append({{"AUF_DAT", erster}, {"INSTITUT", "Kinderklinik"}, {"ANERK_SPP", "n"}, {"PSYCH_A", "2"},
                         {"QZ_AKD", "j"}, {"SIGNATUR", "PAED"}});
        Record alt = struktur.append({{"AUF_DAT", zweiter}, {"INSTITUT", "geloescht"}});
        alt.remove();   // a deleted record of the date is not merged into
    }
    // The second date occurs twice, so its second record has to be merged into the struktur record
    // that the first one created. Its blank INSTITUT must not clear "Innere", and its PSYCH_A is
    // added: 4 and 5 give 9.
    fixture::tabelle(p.daten("strukerw.dbf"), strukerwFelder(),
                     {{{"AUF_DAT", erster}, {"INSTITUT", "Innere"}, {"ANERK_TYP1", "n"}, {"ANERK_SPP", "j"},
                       {"PSYCH_A", "1"}, {"SIGNATUR", "ERW"}, {"SCHUL_EA_A", "n"},
                       {"DIAB_ASS_A", "         2"}},
                      {{"AUF_DAT", zweiter}, {"INSTITUT", "Innere"}, {"ANERK_TYP1", "j"}, {"PSYCH_A", "4"},
                       {"DIAB_ASS_A", "         7"}},
                      {{"AUF_DAT", zweiter}, {"ANERK_SPP", "n"}, {"PSYCH_A", "5"}, {"SIGNATUR", "ERW2"}}});
}

TEST(Strukturqualitaet, UpdateMergesOnceAndTheIndependentEngineReadsTheResult) {
    Praxis p;
    ASSERT_TRUE(fs::exists(p.daten("struktur.dbf")));
    strukturdaten(p);
    p.formen({{"bogen", "Fragebogen"}});
    p.steuerelemente({{"bogen", "nox.em_calcbox", "bmi", 1, 10, 10, "x"}});
    p.formtabelle("bogen", {char_field("BMI", 8), memo_field("NOTIZ")},
                  {{{"PAT_NR", 7}, {"AUF_DAT", erster}, {"NAME", "Meier"}, {"BMI", "22.5"}, {"NOTIZ", from_utf8("Süßes")}}});
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();

    // The script skips records marked as deleted, which would otherwise show the "geloescht"
    // record. The repr calls keep the leading blanks that strip would hide, and they show whether
    // bmi is a number or a quoted text.
    const char* script = R"(import dbf, sys
t = dbf.Table(sys.argv[1], codepage='cp1252'); t.open()
for r in t:
    if dbf.is_deleted(r): continue
    print('|'.join(str(r[f]).strip() for f in ('auf_dat','institut','anerk_erw','anerk_spp','qz_akd','psych_a','signatur','schul_ei_a')) + '|' + repr(r['psych_a']) + repr(r['diab_ass_a']))
e = dbf.Table(sys.argv[2], codepage='cp1252'); e.open()
for r in e:
    print(r['pat_nr'], repr(r['bmi']), r['signatur'].strip(), r['notiz'].strip())
)";
    auto r = testsupport::python(script, {p.daten("struktur.dbf").string(), p.daten("em/bogen.dbf").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // On the first date "Kinderklinik" stays, SIGNATUR comes from strukerw, and PSYCH_A is 2 plus
    // 1, right-aligned to three places. ANERK_TYP1 arrives in anerk_erw and SCHUL_EA_A in
    // schul_ei_a. The ten-character "         2" of DIAB_ASS_A becomes "  2". The form's BMI text
    // "22.5" is read back as a number.
    EXPECT_EQ(r.out,
              "2023-01-01|Kinderklinik|n|j||3|ERW|n|'  3''  2'\n"
              "2024-01-01|Innere|j|n||9|ERW2||'  9''  7'\n"
              "7 22.5 KLIN Süßes\n");
    const auto journal = p.inst.journal("daten/KLIN");
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "struktur_uebernahme"), 1);

    // strukerw stays; the journal keeps a second update from merging again.
    EXPECT_TRUE(fs::exists(p.daten("strukerw.dbf")));
    // The counts would give a second merge away: 3 would grow to 4, and 9 to 18.
    const auto vorher = saetze(p.daten("struktur.dbf"));
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();
    EXPECT_EQ(saetze(p.daten("struktur.dbf")), vorher);
}

// A missing strukerw is no error: the update ends with 0, struktur stays the same, and the step
// still goes into the journal.
TEST(Strukturqualitaet, WithoutStrukerwOnlyTheJournalEntryIsWritten) {
    Praxis p;
    const auto vorher = saetze(p.daten("struktur.dbf"));
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();
    EXPECT_EQ(saetze(p.daten("struktur.dbf")), vorher);
    const auto journal = p.inst.journal("daten/KLIN");
    EXPECT_NE(std::find(journal.begin(), journal.end(), "struktur_uebernahme"), journal.end());
}

}  // namespace
