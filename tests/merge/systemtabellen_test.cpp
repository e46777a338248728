// The system table merge as a clinic would notice it: its settings kept and
// completed, its users' rights, the placeholder postal code, the release's
// rules with the clinic's flags, delivered records never doubled, and a
// failing merge that leaves the clinic's table as it was.
#include <gtest/gtest.h>

#include "support/treiber.h"
#include "xbase/codepage.h"
#include "xbase/index.h"

namespace {

using namespace fixture;
using namespace xbase;

// Fields that stand here but not in dictionAlt, such as HL7FXPVERL, ZP_SICHER and NEUFELD, reach
// the rules for settings new to the clinic. Adding one of them to dictionAlt would move it to the
// rules for fields the clinic already has.
const std::vector<FieldDef> dictionRelease = {
    char_field("SIGNATUR", 10), char_field("KLINNAME", 40), char_field("KLINPLZ", 5),
    char_field("HPLASER", 40), char_field("HL7FXPVERL", 20), char_field("HL7FXP", 20),
    char_field("ZP_SICHER", 20), char_field("ADR_AUSR", 1), char_field("EXPDIR_M", 80),
    char_field("ARZEXPDIR", 80), numeric_field("HOEHEKOPF", 5, 1), char_field("AB_LAYOUT", 1),
    char_field("AB_EXP", 1), logical_field("ABDATAOLD"), logical_field("LIST_USER"),
    char_field("R_RECH_GKH", 1), logical_field("RECHNEGKH"), char_field("STDTERMART", 1),
    char_field("TEXTEDITOR", 60), char_field("SDSTABELLE", 40), char_field("SDSGEWICHT", 1),
    char_field("SICHERPFAD", 80), numeric_field("SAVEPERIOD", 3), char_field("DDOCDIR", 80),
    char_field("ART_BRIEF", 20), char_field("ZUS_PROF", 30), char_field("NEUFELD", 20),
    numeric_field("CRYPT", 1)};

// The values differ from those in dictionKlinik, so a result shows which side it came from: "Laser
// Auslieferung" is the release's printer, "Drucker 2" the clinic's. Fields left out here, such as
// ZP_SICHER, cannot get their expected value by copying this record.
const Zeile dictionAuslieferung = {
    {"SIGNATUR", "DEMO"}, {"KLINNAME", "Musterpraxis"}, {"KLINPLZ", kPlatzhalterPlz},
    {"HL7FXPVERL", "VERL-NEU"}, {"HL7FXP", "FXP-NEU"}, {"HOEHEKOPF", 3.5},
    {"TEXTEDITOR", "KEINE"}, {"NEUFELD", "Vorgabe"}, {"HPLASER", "Laser Auslieferung"}};

// The clinic's settings as an older release left them: fewer fields.
const std::vector<FieldDef> dictionAlt = {
    char_field("SIGNATUR", 10), char_field("KLINNAME", 40), char_field("KLINPLZ", 5),
    char_field("HPLASER", 40), char_field("HL7FXP", 20), char_field("ADR_AUSR", 1),
    char_field("EXPDIR_M", 80), char_field("ARZEXPDIR", 80), numeric_field("HOEHEKOPF", 5, 1),
    logical_field("RECHNEGKH"), char_field("TEXTEDITOR", 60), char_field("SDSGEWICHT", 1),
    char_field("SICHERPFAD", 80), numeric_field("SAVEPERIOD", 3), char_field("DDOCDIR", 80),
    char_field("ART_BRIEF", 20), numeric_field("CRYPT", 1)};

// An empty plz is left out of the record, so the field is never written, unlike "00000", which is
// a stored value. ADR_AUSR is in lower case and EXPDIR_M is missing on purpose, because the merge
// corrects both.
Zeile dictionKlinik(const std::string& plz, const std::string& texteditor) {
    Zeile z = {{"SIGNATUR", "KLIN"}, {"KLINNAME", from_utf8("Praxis Süd")}, {"HPLASER", "Drucker 2"},
               {"HL7FXP", "ALT"}, {"ADR_AUSR", "l"}, {"ARZEXPDIR", "C:\\Export"}, {"RECHNEGKH", true},
               {"TEXTEDITOR", texteditor}, {"SDSGEWICHT", "z"}};
    if (!plz.empty()) z.push_back({"KLINPLZ", plz});
    return z;
}

// Older settings kept as name and text. The first test expects them in the fields that
// dictionKlinik leaves unset: sicherfile in SICHERPFAD, saveperiod in the numeric SAVEPERIOD,
// dmpexp in DDOCDIR and briefversion in ART_BRIEF.
void registry(const Installation& inst) {
    tabelle(inst.klinik("system/registry.dbf"), {char_field("ITEM", 20), char_field("VAL", 254)},
            {{{"ITEM", "sicherfile"}, {"VAL", "C:\\Sicherung\\praxis.zip"}},
             {{"ITEM", "saveperiod"}, {"VAL", "30"}},
             {{"ITEM", "dmpexp"}, {"VAL", "C:\\DMP"}},
             {{"ITEM", "briefversion"}, {"VAL", "Kurzbrief"}}});
}

TEST(Systemtabellen, SettingsOfTheClinicAreKeptAndCompleted) {
    Installation inst(ohneVorlagen);
    tabelle(inst.sysextra("diction"), dictionRelease, {dictionAuslieferung});
    // The second record, ZWEIT, is there only to be dropped.
    tabelle(inst.klinik("system/diction.dbf"), dictionAlt,
            {dictionKlinik("97070", "Word 2010"), {{"SIGNATUR", "ZWEIT"}}});
    registry(inst);
    {
        // The block destroys the driver before the table is read below.
        Treiber d(inst);
        d->systemtabellen("diction");
        // The whole list is compared, so a second message would fail the test as well. The table
        // is named with backslashes and without its extension.
        EXPECT_EQ(d.nachrichten(), (std::vector<Nachricht>{
                                       {"nachrichtparameter", "wbInstUpdateDatenbankAktualisiereDatei#daten\\KLIN\\system\\diction"}}));
    }
    const auto saetze = lese(inst.klinik("system/diction.dbf"));
    ASSERT_EQ(saetze.size(), 1u) << "only the clinic's first settings record is kept";
    const Satz& s = saetze[0];
    EXPECT_EQ(s.at("signatur"), "KLIN") << "the clinic's identity never comes from the release";
    EXPECT_EQ(s.at("klinname"), from_utf8("Praxis Süd"));
    EXPECT_EQ(s.at("klinplz"), "97070");
    EXPECT_EQ(s.at("hplaser"), "Drucker 2");
    // An exception to keeping the clinic's values: its table holds "ALT" here, yet the delivered
    // value replaces it.
    EXPECT_EQ(s.at("hl7fxp"), "FXP-NEU");
    EXPECT_EQ(s.at("hl7fxpverl"), "VERL-NEU");
    // Neither record holds this value. The field is new to the clinic and blank in the release, so
    // the merge itself has to supply it.
    EXPECT_EQ(s.at("zp_sicher"), "Beenden");
    // The clinic's "l" comes back in upper case.
    EXPECT_EQ(s.at("adr_ausr"), "L");
    // EXPDIR_M was blank in the clinic's record and takes the path from its ARZEXPDIR.
    EXPECT_EQ(s.at("expdir_m"), "C:\\Export");
    // dictionAlt has this field and dictionKlinik leaves it unset; the expected number equals the
    // delivered one, so this blank does not stay blank.
    EXPECT_EQ(s.at("hoehekopf"), "3.5");
    EXPECT_EQ(s.at("ab_layout"), "L");
    EXPECT_EQ(s.at("ab_exp"), "1");
    EXPECT_EQ(s.at("abdataold"), "T");
    EXPECT_EQ(s.at("list_user"), "T");
    // The delivered record leaves R_RECH_GKH unset and the clinic's table lacks it, so the "2" is
    // set by the merge. The clinic's older field RECHNEGKH is true here.
    EXPECT_EQ(s.at("r_rech_gkh"), "2");
    EXPECT_EQ(s.at("stdtermart"), "A");
    // A bare "Word 2010" does not say whether it is the 32 or the 64 bit edition, and it ends as
    // "KEINE". DictionFaelle below has the names that are kept or lengthened.
    EXPECT_EQ(s.at("texteditor"), "KEINE");
    // The release's record has no SDSTABELLE and the clinic's table has no such field, so this
    // path too is set by the merge. The clinic's SDSGEWICHT is "z" here.
    EXPECT_EQ(s.at("sdstabelle"), "system/sds/prader.dbf");
    // This value and the next three come from registry.dbf, since the clinic's record leaves the
    // fields unset.
    EXPECT_EQ(s.at("sicherpfad"), "C:\\Sicherung\\praxis.zip");
    EXPECT_EQ(s.at("saveperiod"), "30");
    EXPECT_EQ(s.at("ddocdir"), "C:\\DMP");
    EXPECT_EQ(s.at("art_brief"), "Kurzbrief");
    EXPECT_EQ(s.at("neufeld"), "Vorgabe") << "a field new in the release takes its delivered value";

    // The independent engine reads the merged table.
    auto r = testsupport::python(
        "import dbf,sys\n"
        "t=dbf.Table(sys.argv[1]); t.open()\n"
        "print(len(t), t[0].signatur.strip(), t[0].r_rech_gkh.strip(), t[0].neufeld.strip())\n",
        {inst.klinik("system/diction.dbf").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1 KLIN 2 Vorgabe\n");
}

// A field the clinic's table has keeps its value even when blank (a new
// installation empties the printer on purpose); only the settings new in
// this release take the delivered values.
TEST(Systemtabellen, BlankSettingsOfTheClinicStayBlank) {
    Installation inst(ohneVorlagen);
    tabelle(inst.sysextra("diction"), dictionRelease, {dictionAuslieferung});
    // There is no registry.dbf in this installation, and the merge has to get by without it.
    Zeile klinik = {{"SIGNATUR", "KLIN"}, {"KLINPLZ", "97070"}};   // klinname, hplaser never filled
    tabelle(inst.klinik("system/diction.dbf"), dictionAlt, {klinik});
    {
        Treiber d(inst);
        d->systemtabellen("diction");
    }
    const auto s = lese(inst.klinik("system/diction.dbf")).at(0);
    // The release delivers "Laser Auslieferung", but dictionAlt already has HPLASER, so the blank
    // counts as the clinic's own choice.
    EXPECT_EQ(s.at("hplaser"), "");
    EXPECT_EQ(s.at("klinname"), "");
    EXPECT_EQ(s.at("neufeld"), "Vorgabe");
    // dictionAlt lacks HL7FXPVERL, so the delivered value is taken here, in contrast to the blank
    // printer above.
    EXPECT_EQ(s.at("hl7fxpverl"), "VERL-NEU");
    EXPECT_EQ(s.at("signatur"), "KLIN");
    EXPECT_EQ(s.at("klinplz"), "97070");
}

// The rows below fill these members by position, and as the four have one type, swapped values
// would still compile and test something else.
struct Einstellungsfall {
    const char* plz;          // "" = never filled
    const char* texteditor;
    const char* plzDanach;
    const char* texteditorDanach;
};

class DictionFaelle : public testing::TestWithParam<Einstellungsfall> {};

TEST_P(DictionFaelle, PostalCodeAndTextEditor) {
    const Einstellungsfall& f = GetParam();
    Installation inst(ohneVorlagen);
    tabelle(inst.sysextra("diction"), dictionRelease, {dictionAuslieferung});
    // Each row gets its own installation, so no case sees a table that an earlier one has already
    // merged.
    tabelle(inst.klinik("system/diction.dbf"), dictionAlt, {dictionKlinik(f.plz, f.texteditor)});
    {
        Treiber d(inst);
        d->systemtabellen("diction");
    }
    const auto s = lese(inst.klinik("system/diction.dbf")).at(0);
    EXPECT_EQ(s.at("klinplz"), f.plzDanach);
    EXPECT_EQ(s.at("texteditor"), f.texteditorDanach);
}

// A stored "00000" is cleared, an empty code stays empty and a real one such as "80331" is kept.
// For the editor, "Word 97" stays, "Word 2000" and "Word XP" grow into the longer names, and "Word
// 2013", found in both of these, becomes "KEINE". The last row starts with a long name and keeps
// it, so a repeated update does not lengthen it again.
INSTANTIATE_TEST_SUITE_P(
    Systemtabellen, DictionFaelle,
    testing::Values(
        Einstellungsfall{"00000", "Word 97", "", "Word 97"},   // the placeholder never stands as the clinic's
        Einstellungsfall{"", "Word 2000", "", "Word 2000/2010 (64 bit)/2013 (64 bit)"},   // not filled from the release
        Einstellungsfall{"80331", "Word XP", "80331", "Word XP/2003/2007/2010 (32 bit)/2013 (32 bit)"},
        Einstellungsfall{"12345", "Word 2013", "12345", "KEINE"},
        Einstellungsfall{"12345", "Word XP/2003/2007/2010 (32 bit)/2013 (32 bit)", "12345",
                         "Word XP/2003/2007/2010 (32 bit)/2013 (32 bit)"}));

TEST(Systemtabellen, MissingSettingsTableFailsAndWritesNothing) {
    Installation inst(ohneVorlagen);
    tabelle(inst.sysextra("diction"), dictionRelease, {dictionAuslieferung});
    // The folder is created so that the missing table, and not a missing folder, is what makes the
    // merge fail.
    fs::create_directories(inst.klinik("system"));
    {
        Treiber d(inst);
        EXPECT_THROW(d->systemtabellen("diction"), std::exception);
    }
    // The failed merge must not leave a table made from the release alone, which a later run would
    // take for the clinic's settings.
    EXPECT_FALSE(fs::exists(inst.klinik("system/diction.dbf")));
}

// PWHASH is in the release but not in the clinic's table built below, so the merge also has to
// widen the structure.
const std::vector<FieldDef> loginFelder = {char_field("NUTZER", 20), char_field("PASSWD", 20),
                                           char_field("PWHASH", 32), logical_field("NUTZERRECH"),
                                           logical_field("EINGESCHRA")};

TEST(Systemtabellen, UsersRights) {
    // The entries of rechteDanach belong to the clinic's records by position. "" stands for a
    // right that was never filled, which is not the same as "F".
    struct Fall {
        std::vector<Zeile> klinik;
        std::vector<std::string> rechteDanach;
    };
    // In the first case a's right was never filled and b's is false; both count as not having it,
    // and both get it. In the second, b's blank right stays blank because chef already holds one.
    const std::vector<Fall> faelle = {
        // Nobody may manage users: every unrestricted user gets the right.
        {{{{"NUTZER", "a"}, {"EINGESCHRA", false}},
          {{"NUTZER", "b"}, {"NUTZERRECH", false}, {"EINGESCHRA", false}},
          {{"NUTZER", "gast"}, {"EINGESCHRA", true}}},
         {"T", "T", "F"}},
        // Someone holds it: nothing is given; a restricted user loses it.
        {{{{"NUTZER", "chef"}, {"NUTZERRECH", true}, {"EINGESCHRA", false}},
          {{"NUTZER", "b"}, {"EINGESCHRA", false}},
          {{"NUTZER", "gast"}, {"NUTZERRECH", true}, {"EINGESCHRA", true}}},
         {"T", "", "F"}},
    };
    for (const Fall& f : faelle) {
        Installation inst(ohneVorlagen);
        // The delivered admin holds the right, but must neither be added nor count as a holder;
        // otherwise nobody in the first case would be given it.
        tabelle(inst.sysextra("login"), loginFelder, {{{"NUTZER", "admin"}, {"NUTZERRECH", true}}});
        tabelle(inst.klinik("system/login.dbf"),
                {char_field("NUTZER", 20), char_field("PASSWD", 20), logical_field("NUTZERRECH"),
                 logical_field("EINGESCHRA")},
                f.klinik);
        {
            Treiber d(inst);
            d->systemtabellen("login");
        }
        const auto saetze = lese(inst.klinik("system/login.dbf"));
        ASSERT_EQ(saetze.size(), f.rechteDanach.size()) << "no delivered user is added";
        for (size_t i = 0; i < saetze.size(); ++i)
            EXPECT_EQ(saetze[i].at("nutzerrech"), f.rechteDanach[i]) << saetze[i].at("nutzer");
    }
}

// WD_ID has to stay the first field, because the test below removes the first entry to get a table
// without it.
const std::vector<FieldDef> watchdogFelder = {numeric_field("WD_ID", 6), char_field("REGELNAME", 40),
                                              logical_field("AKTIV"), char_field("BEDINGUNG", 120)};

TEST(Systemtabellen, WatchdogRulesComeFromTheReleaseWithTheClinicsFlags) {
    // The first pass gives the clinic's table its WD_ID. The second takes it away, so the rule's
    // name is what is left to find the clinic's flag by.
    for (bool perId : {true, false}) {
        Installation inst(ohneVorlagen);
        tabelle(inst.sysextra("watchdog"), watchdogFelder,
                {{{"WD_ID", 1}, {"REGELNAME", "HbA1c hoch"}, {"AKTIV", true}, {"BEDINGUNG", "hba1c>9"}},
                 {{"WD_ID", 2}, {"REGELNAME", "Fuss faellig"}, {"AKTIV", true}, {"BEDINGUNG", "neu"}},
                 {{"WD_ID", 4}, {"REGELNAME", "Neue Regel"}, {"AKTIV", true}}});
        std::vector<FieldDef> klinikFelder = watchdogFelder;
        // This and the loop below drop the first entry of the field list and of each record. Both
        // must name WD_ID there, or the records would no longer fit the table.
        if (!perId) klinikFelder.erase(klinikFelder.begin());
        // The three rules cover the cases: rule 1 is spelt with other capitals and a trailing
        // blank, rule 2 is switched off and has an old condition, and rule 3 is no longer in the
        // release.
        std::vector<Zeile> klinik = {{{"WD_ID", 1}, {"REGELNAME", "hba1c HOCH "}, {"AKTIV", true}},
                                     {{"WD_ID", 2}, {"REGELNAME", "Fuss faellig"}, {"AKTIV", false}, {"BEDINGUNG", "alt"}},
                                     {{"WD_ID", 3}, {"REGELNAME", "Entfallen"}, {"AKTIV", true}}};
        if (!perId)
            for (Zeile& z : klinik) z.erase(z.begin());
        tabelle(inst.klinik("system/watchdog.dbf"), klinikFelder, klinik);
        {
            Treiber d(inst);
            d->systemtabellen("watchdog");
        }
        const auto s = lese(inst.klinik("system/watchdog.dbf"));
        // The release has rules 1, 2 and 4, and the clinic had 1, 2 and 3. The result follows the
        // release, so rule 4 is added while rule 3 goes.
        ASSERT_EQ(s.size(), 3u) << "a rule the release removed is gone";
        EXPECT_EQ(s[0].at("aktiv"), "T");
        EXPECT_EQ(s[1].at("aktiv"), "F") << "a rule the clinic switched off stays off";
        EXPECT_EQ(s[1].at("bedingung"), "neu") << "the rule itself is the release's";
        EXPECT_EQ(s[2].at("regelname"), "Neue Regel");
        // The clinic has no flag for a new rule, so the delivered one holds.
        EXPECT_EQ(s[2].at("aktiv"), "T");
    }
}

const std::vector<FieldDef> importFelder = {char_field("ART", 10), numeric_field("ZEITRAUM", 3),
                                            logical_field("LOESCH"), numeric_field("VERARBEIT", 1),
                                            logical_field("PROTANZEIG"), char_field("PFAD", 80)};

TEST(Systemtabellen, ImportSettings) {
    // An empty clinic table takes the delivered settings.
    {
        Installation inst(ohneVorlagen);
        tabelle(inst.sysextra("import_einstell"), importFelder,
                {{{"ART", "LDT"}, {"ZEITRAUM", 14}, {"PFAD", "C:\\Import"}}});
        // The table is created without records but with the full structure, which matters for
        // PROTANZEIG below.
        tabelle(inst.klinik("system/import_einstell.dbf"), importFelder);
        {
            Treiber d(inst);
            d->systemtabellen("import_einstell");
        }
        const auto s = lese(inst.klinik("system/import_einstell.dbf"));
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].at("art"), "LDT");
        EXPECT_EQ(s[0].at("zeitraum"), "14");
        // The delivered record leaves this field unset and it stays blank. The merge sets it to
        // true only in the second case, where the clinic's table lacks the field.
        EXPECT_EQ(s[0].at("protanzeig"), "") << "the clinic's table had the field";
    }
    // An older clinic table: its own settings, corrected.
    {
        Installation inst(ohneVorlagen);
        tabelle(inst.sysextra("import_einstell"), importFelder, {{{"ART", "LDT"}, {"ZEITRAUM", 14}}});
        // This older table has neither ART nor PROTANZEIG, and its other values are chosen to be
        // corrected, except for the path.
        tabelle(inst.klinik("system/import_einstell.dbf"),
                {numeric_field("ZEITRAUM", 3), logical_field("LOESCH"), numeric_field("VERARBEIT", 1),
                 char_field("PFAD", 80)},
                {{{"ZEITRAUM", 0}, {"LOESCH", true}, {"VERARBEIT", 0}, {"PFAD", "C:\\Labor"}}});
        {
            Treiber d(inst);
            d->systemtabellen("import_einstell");
        }
        const auto s = lese(inst.klinik("system/import_einstell.dbf"));
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].at("pfad"), "C:\\Labor");
        // The clinic's 0 is replaced by 9 and not by the delivered 14, so this is a fixed
        // correction and not a copy.
        EXPECT_EQ(s[0].at("zeitraum"), "9");
        // Likewise a table that lacked ART gets "HL7", although the release delivers "LDT".
        EXPECT_EQ(s[0].at("art"), "HL7");
        EXPECT_EQ(s[0].at("protanzeig"), "T");
        // The clinic's true is turned off here, and its VERARBEIT of 0 becomes 1 below.
        EXPECT_EQ(s[0].at("loesch"), "F");
        EXPECT_EQ(s[0].at("verarbeit"), "1");
    }
}

const std::vector<FieldDef> sdsFelder = {date_field("DATUM"), numeric_field("ALTER", 3), char_field("GESCHL", 1),
                                         numeric_field("MITTEL", 5, 2)};

TEST(Systemtabellen, DeliveredRecordsAreNeverDoubled) {
    Installation inst(ohneVorlagen);
    // The delivered records share this date, which tells them apart from the clinic's own. The
    // record with no other value shows that the marker alone is enough.
    const Date marker = Date::from_ymd(1901, 1, 1);
    tabelle(inst.sysextra("sdshba1c"), sdsFelder,
            {{{"DATUM", marker}}, {{"DATUM", marker}, {"ALTER", 10}, {"GESCHL", "w"}, {"MITTEL", 5.4}},
             {{"DATUM", marker}, {"ALTER", 10}, {"GESCHL", "m"}, {"MITTEL", 5.5}}});
    tabelle(inst.klinik("system/sdshba1c.dbf"), sdsFelder,
            {{{"DATUM", Date::from_ymd(2019, 4, 1)}, {"ALTER", 12}, {"GESCHL", "w"}, {"MITTEL", 5.9}}});
    // The first run gives 1 clinic record plus 3 delivered ones. The second must find the marked
    // records and stay at 4, where adding them again would give 7.
    for (int lauf = 0; lauf < 2; ++lauf) {
        Treiber d(inst);
        d->systemtabellen("sdshba1c");
        ASSERT_EQ(lese(inst.klinik("system/sdshba1c.dbf")).size(), 4u) << "run " << lauf + 1;
    }
    // The clinic's own value of 2019 is still the first record after both runs.
    EXPECT_EQ(lese(inst.klinik("system/sdshba1c.dbf"))[0].at("mittel"), "5.9");

    // A table of this kind that an older release lacked takes the delivered records.
    fs::remove(inst.klinik("system/sdshba1c.dbf"));
    {
        Treiber d(inst);
        d->systemtabellen("sdshba1c");
    }
    EXPECT_EQ(lese(inst.klinik("system/sdshba1c.dbf")).size(), 3u);

    // Without a date field there is no marker: delivered records go only into an empty table.
    tabelle(inst.sysextra("farben"), {char_field("NAME", 10)}, {{{"NAME", "rot"}}, {{"NAME", "blau"}}});
    // The clinic's table is empty before the first run, which copies both colours. The second run
    // finds records and adds nothing.
    tabelle(inst.klinik("system/farben.dbf"), {char_field("NAME", 10)});
    for (int lauf = 0; lauf < 2; ++lauf) {
        Treiber d(inst);
        d->systemtabellen("farben");
        ASSERT_EQ(lese(inst.klinik("system/farben.dbf")).size(), 2u) << "run " << lauf + 1;
    }
}

TEST(Systemtabellen, JournalKeepsTheClinicsEntriesAndItsIndex) {
    Installation inst(ohneVorlagen);
    // The delivered entry must not reach the clinic's journal: an entry there says that a step has
    // been done in this clinic.
    tabelle(inst.sysextra("update_schritte"), {char_field("BEZ", 25)}, {{{"BEZ", "ausgeliefert"}}});
    const fs::path journal = inst.klinik("system/update_schritte.dbf");
    tabelle(journal, {char_field("BEZ", 20)}, {{{"BEZ", "covid"}}, {{"BEZ", "verl2"}}});
    {
        // The tag is created before the merge in a block of its own, so the exclusive access ends
        // before the driver needs the table.
        Table t = Table::open(journal, {.mode = OpenMode::Exclusive});
        t.set_tags({TagDef{.name = "BEZ", .expression = "UPPER(BEZ)"}});
    }
    {
        Treiber d(inst);
        d->systemtabellen("update_schritte");
    }
    const auto s = lese(journal);
    // The two entries are the clinic's; with "ausgeliefert" there would be three.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].at("bez"), "verl2");
    Table t = Table::open(journal);
    // BEZ had 20 characters in the clinic's table and takes the 25 of the release, which changes
    // the length of the index keys too.
    EXPECT_EQ(t.fields()[0].length, 25) << "the delivered structure";
    ASSERT_TRUE(t.has_tag("BEZ"));
    // The tag is built on UPPER(BEZ), so the search text has to be in upper case. Finding record 2
    // shows that the index fits the merged table and was not merely carried along by name.
    EXPECT_EQ(t.order("BEZ").seek(Value("VERL2")), std::optional<uint32_t>(2u));
}

TEST(Systemtabellen, FailedMergeLeavesTheClinicsTableAsItWas) {
    Installation inst(ohneVorlagen);
    const std::vector<FieldDef> felder = {numeric_field("SCHLUESSEL", 6), char_field("FELDNAME", 10),
                                          char_field("MASKE", 20), char_field("TEXT", 60)};
    tabelle(inst.sysextra("dispense"), felder);
    // A SCHLUESSEL of 0 means that the record has no key yet. As no other record has one, the
    // merge has to look the key up in abdicabl.dbf.
    tabelle(inst.klinik("system/dispense.dbf"), felder,
            {{{"SCHLUESSEL", 0}, {"FELDNAME", "hba1c"}, {"MASKE", "verlauf"}}});
    // The file is compared byte for byte, so that even a changed header or a rewritten but equal
    // table would show.
    const std::string vorher = testsupport::read_file(inst.klinik("system/dispense.dbf"));
    {
        Treiber d(inst);   // system\abdicabl.dbf is missing: the old keys cannot be given
        EXPECT_THROW(d->systemtabellen("dispense"), std::exception);
    }
    EXPECT_EQ(testsupport::read_file(inst.klinik("system/dispense.dbf")), vorher);

    // The field dictionary spells both names with other capitals than the clinic's record, and the
    // match still has to succeed. Its KONTEXTKEY 17 becomes the new SCHLUESSEL.
    tabelle(inst.klinik("system/abdicabl.dbf"),
            {char_field("FELDNAME", 10), char_field("MASKE", 20), numeric_field("KONTEXTKEY", 6),
             logical_field("GRDRUCK"), numeric_field("GRKEY", 6)},
            {{{"FELDNAME", "HBA1C"}, {"MASKE", "Verlauf"}, {"KONTEXTKEY", 17}}});
    {
        // The same table is merged again after the failure, so the failed run must not have left
        // anything behind that blocks a second one.
        Treiber d(inst);
        d->systemtabellen("dispense");
    }
    const auto s = lese(inst.klinik("system/dispense.dbf"));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].at("schluessel"), "17");
}

TEST(Systemtabellen, LaboratoryIdentifiers) {
    const std::vector<FieldDef> felder = {char_field("NOX_IDENT", 10), char_field("LAB_IDENT", 20), char_field("BEZ", 40)};
    const std::vector<Zeile> ausgeliefert = {{{"NOX_IDENT", "hba1c"}, {"LAB_IDENT", "HBA1C"}},
                                             {{"NOX_IDENT", "ak_sd_tra"}, {"LAB_IDENT", "TRAK"}},
                                             {{"NOX_IDENT", "chol"}, {"LAB_IDENT", "CHOL"}}};
    Installation inst(ohneVorlagen);
    tabelle(inst.sysextra("hl7ident"), felder, ausgeliefert);
    // The clinic has its own laboratory name for hba1c, lacks chol, and still uses the older
    // identifier AK_TRAK, which the release delivers as ak_sd_tra.
    tabelle(inst.klinik("system/hl7ident.dbf"), felder,
            {{{"NOX_IDENT", "hba1c"}, {"LAB_IDENT", "HBA1C-K"}}, {{"NOX_IDENT", "AK_TRAK"}, {"LAB_IDENT", "TRAK-K"}}});
    tabelle(inst.klinik("system/update_schritte.dbf"), {char_field("BEZ", 25)});   // the segment rule asks it
    {
        Treiber d(inst);
        d->systemtabellen("hl7ident");
    }
    auto s = lese(inst.klinik("system/hl7ident.dbf"));
    // There are three records and not four: AK_TRAK is recognised as the delivered ak_sd_tra, so
    // its "TRAK-K" lands in that record, while chol comes in with the delivered value.
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].at("lab_ident"), "HBA1C-K");
    EXPECT_EQ(s[1].at("lab_ident"), "TRAK-K");
    EXPECT_EQ(s[2].at("lab_ident"), "CHOL");

    // The older structure is replaced by the delivered table.
    tabelle(inst.klinik("system/hl7ident.dbf"), {char_field("HL7_IDENT", 10), char_field("LAB_IDENT", 20)},
            {{{"HL7_IDENT", "hba1c"}, {"LAB_IDENT", "X"}}});
    {
        Treiber d(inst);
        d->systemtabellen("hl7ident");
    }
    s = lese(inst.klinik("system/hl7ident.dbf"));
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].at("lab_ident"), "HBA1C");
}

TEST(Systemtabellen, AdditionalFieldProfilesFromOlderTables) {
    Installation inst(ohneVorlagen);
    // The delivered profiles have no names, and the clinic has neither zus_profile nor zus_felder;
    // both have to be built from its zus_filt and diction tables.
    tabelle(inst.sysextra("zus_profile"), {numeric_field("ID_PROFIL", 2), char_field("BEZEICH", 30)},
            {{{"ID_PROFIL", 1}}, {{"ID_PROFIL", 2}}, {{"ID_PROFIL", 3}}});
    tabelle(inst.sysextra("zus_felder"), {numeric_field("SCHLUESSEL", 6), numeric_field("ID_PROFIL", 2),
                                          numeric_field("POSITION", 3), char_field("TRENNER", 3)});
    // One record per field, with a position and a separator for each of three profiles. The pair
    // without a number belongs to profile 1, and the pairs 2 and 3 to the profiles of that number.
    const std::vector<FieldDef> filt = {numeric_field("SCHLUESSEL", 6), char_field("HEADER", 30),
                                        numeric_field("POSITION", 3), char_field("TRENNER", 3),
                                        numeric_field("POSITION2", 3), char_field("TRENNER2", 3),
                                        numeric_field("POSITION3", 3), char_field("TRENNER3", 3)};
    tabelle(inst.sysextra("zus_filt"), filt,
            {{{"SCHLUESSEL", 1}, {"HEADER", "Name"}}, {{"SCHLUESSEL", 4}, {"HEADER", "Geburtsdatum"}},
             {{"SCHLUESSEL", 7}, {"HEADER", "Diabetestyp"}}});
    // The clinic's records have no SCHLUESSEL, so the key has to come from the delivered record
    // with the same HEADER. A position that is not filled means that the field is not used in that
    // profile.
    tabelle(inst.klinik("system/zus_filt.dbf"), filt,
            {{{"HEADER", "Name"}, {"POSITION", 1}, {"TRENNER", ","}, {"POSITION2", 2}},
             {{"HEADER", "Geburtsdatum "}, {"POSITION", 2}, {"TRENNER", ";"}},
             {{"HEADER", "Diabetestyp"}, {"POSITION3", 1}, {"TRENNER3", "/"}}});
    // The table has no ZUS_PROF3, as in a release that knew only two names; the third profile must
    // stay unnamed and not fail.
    tabelle(inst.klinik("system/diction.dbf"), {char_field("ZUS_PROF", 30), char_field("ZUS_PROF2", 30)},
            {{{"ZUS_PROF", "Sprechstunde"}, {"ZUS_PROF2", "Fuss"}}});
    {
        Treiber d(inst);
        d->systemtabellen("zus_profile");
        d->systemtabellen("zus_felder");
    }
    const auto p = lese(inst.klinik("system/zus_profile.dbf"));
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].at("bezeich"), "Sprechstunde");
    EXPECT_EQ(p[1].at("bezeich"), "Fuss");
    EXPECT_EQ(p[2].at("bezeich"), "") << "the settings table has no third profile name";

    const auto f = lese(inst.klinik("system/zus_felder.dbf"));
    // Name is used in profiles 1 and 2, Geburtsdatum in 1 and Diabetestyp in 3, which gives four
    // records out of three.
    ASSERT_EQ(f.size(), 4u);
    // Profile 1: Name (key 1, marked as deleted) and Geburtsdatum; profile 2: Name; profile 3: Diabetestyp (7 -> 68).
    EXPECT_EQ(f[0].at("schluessel"), "1");
    // A record read by lese has the "*" entry when it is marked as deleted, so the count tests the
    // mark.
    EXPECT_EQ(f[0].count("*"), 1u);
    EXPECT_EQ(f[1].at("schluessel"), "4");
    EXPECT_EQ(f[1].at("trenner"), ";");
    EXPECT_EQ(f[2].at("id_profil"), "2");
    EXPECT_EQ(f[3].at("schluessel"), "68");
    EXPECT_EQ(f[3].at("id_profil"), "3");
    EXPECT_EQ(f[3].count("*"), 0u);
}

// Records without a key are removed and the table packed, also when other
// records have keys already (and no key is taken from the field dictionary).
TEST(Systemtabellen, DispenseRecordsWithoutAKeyAlwaysGo) {
    Installation inst(ohneVorlagen);
    const std::vector<FieldDef> felder = {numeric_field("SCHLUESSEL", 6), char_field("FELDNAME", 10),
                                          char_field("MASKE", 20)};
    tabelle(inst.sysextra("dispense"), felder);
    // One record has a key of 0 and another a key that was never filled; both count as having
    // none.
    tabelle(inst.klinik("system/dispense.dbf"), felder,
            {{{"SCHLUESSEL", 5}, {"FELDNAME", "gewicht"}},
             {{"SCHLUESSEL", 0}, {"FELDNAME", "hba1c"}, {"MASKE", "verlauf"}},
             {{"FELDNAME", "groesse"}},
             {{"SCHLUESSEL", 8}, {"FELDNAME", "rr"}}});
    {
        Treiber d(inst);   // no system\abdicabl.dbf: keys are not given when some exist
        d->systemtabellen("dispense");
    }
    const auto s = lese(inst.klinik("system/dispense.dbf"));
    // Records that are only marked are still returned by lese, as the profile test above shows, so
    // a size of 2 means that they are gone from the file.
    ASSERT_EQ(s.size(), 2u) << "packed: the records without a key are gone, not only marked";
    EXPECT_EQ(s[0].at("feldname"), "gewicht");
    EXPECT_EQ(s[1].at("feldname"), "rr");
}

}  // namespace
