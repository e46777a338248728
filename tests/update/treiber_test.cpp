// The driver's own lookups, in process: language, settings table values,
// journal questions, the settings file and the keys built from it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "basis/kodierung.h"
#include "klassen/updatedb/dbupdate.h"
#include "basis/einstellungen.h"
#include "basis/fehler.h"
#include "support/installation.h"

namespace {

namespace fs = std::filesystem;

using fixture::ImVerzeichnis;
using fixture::Installation;

// Matching is exact, case included: "de-AT", "de-CH" and the literal text "this.lcsprache" become
// "de-DE", while "DE-at" and other tags are kept as given. A missing value is a failure, not a
// default.
TEST(Treiber, LanguageTags) {
    Installation inst;
    ImVerzeichnis hier(inst);
    dbupdate d;
    for (auto [ein, aus] : std::vector<std::pair<std::string, std::string>>{
             {"de-AT", "de-DE"}, {"de-CH", "de-DE"}, {"this.lcsprache", "de-DE"},
             {"en-GB", "en-GB"}, {"fr-FR", "fr-FR"}, {"DE-at", "DE-at"}}) {
        d.setzesprache(ein);
        EXPECT_EQ(d._sprache, aus) << ein;
    }
    // Caught by hand instead of with EXPECT_THROW, because number and operation of the failure are
    // checked too. ADD_FAILURE covers the case that nothing is thrown.
    try {
        d.setzesprache(std::nullopt);
        ADD_FAILURE() << "no failure";
    } catch (const fehler& f) {
        EXPECT_EQ(f.nummer(), fehlernummer::argument);
        EXPECT_EQ(f.operation(), "setzesprache");
    }
    d.loescheBlankoTabellen();
}

TEST(Treiber, CreationReadsTheLegacySignatureAndCopiesTheTemplates) {
    Installation inst;
    inst.datenverzeichnis("daten", "  Praxis Nord ");
    ImVerzeichnis hier(inst);
    dbupdate d;
    EXPECT_EQ(d._signatur, "Praxis Nord");
    // ASSERT, because back() on an empty string is undefined. It leaves the test at once, so the
    // clean-up at the end is then skipped.
    ASSERT_FALSE(d._pfadblankokopien.empty());
    EXPECT_EQ(d._pfadblankokopien.back(), '\\');
    EXPECT_TRUE(xbase::Table::exists(dbupdate::echterPfad(d.pfadVorlage("sysextra\\diction.dbf"))));
    d.loescheBlankoTabellen();
    EXPECT_TRUE(inst.vorlagenkopien().empty());
    EXPECT_TRUE(fs::exists(inst / "Update/sysextra/diction.dbf"));   // the release's own folder stays
}

TEST(Treiber, NewInstallationEmptiesThePrinterAndTakesTheDeliveredSignature) {
    Installation inst("NEU1");
    ImVerzeichnis hier(inst);
    dbupdate d;
    EXPECT_EQ(d._signatur, "");   // no daten\ yet
    // The relative target "daten" lands in the installation because hier was set up first. The
    // copy must also come before neuinstallation, which works on the delivered diction.dbf and
    // takes the signature from it.
    d.kopiereverzeichnis(d.pfadVorlage("daten"), "daten");
    d.neuinstallation();
    EXPECT_EQ(d._signatur, "NEU1");
    auto diction = xbase::Table::open(inst / "daten/system/diction.dbf");
    EXPECT_EQ(diction.record(1).text("HPLASER"), "");
    EXPECT_TRUE(fs::exists(inst / "daten/system/temp/vorlage.txt"));
    d.loescheBlankoTabellen();
}

// The same lookup has three outcomes: the field of the settings table, a fixed value where that
// table is missing, and a different answer during a patient transfer.
TEST(Treiber, GetdictWithAndWithoutSettingsTable) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    ImVerzeichnis hier(inst);
    dbupdate d;
    // The value is used as a piece of a path, so it carries its own closing backslash.
    d._signaturbearbeitung = "KLINIK\\";
    EXPECT_EQ(alltrim(d.getdict("signatur").text()), "KLINIK");
    EXPECT_EQ(alltrim(d.getdict("HPLASER").text()), "Drucker Praxis");
    // An unknown field is an error only while the table exists; without a table getdict answers
    // from fixed values.
    EXPECT_THROW(d.getdict("keinfeld"), xbase::Error);

    d._signaturbearbeitung = "FEHLT\\";   // no system\diction.dbf there
    EXPECT_EQ(d.getdict("Signatur"), xbase::Value("DEMO"));
    EXPECT_EQ(d.getdict("land"), xbase::Value(""));
    EXPECT_EQ(d.getdict("RechneGKH"), xbase::Value(true));
    EXPECT_EQ(d.getdict("zsweet"), xbase::Value(false));
    // _signaturbearbeitung still says FEHLT, so these two members alone turn the answer for the
    // signature from "DEMO" into an empty text.
    d._patiententransfer = true;
    d._pfaddatenpatiententransfer = (inst / "nirgends").string();
    EXPECT_EQ(d.getdict("signatur"), xbase::Value(""));
    d.loescheBlankoTabellen();
}

TEST(Treiber, JournalNamesAreComparedTrimmedAndWithoutCase) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    ImVerzeichnis hier(inst);
    dbupdate d;
    d._signaturbearbeitung = "KLINIK\\";
    EXPECT_FALSE(d.pruefe_updateschritt("covid"));
    d.schreibe_updateschritt("covid");
    EXPECT_TRUE(d.pruefe_updateschritt("COVID "));
    EXPECT_TRUE(d.pruefe_updateschritt(" Covid"));
    // The whole name has to match. A comparison by prefix would say yes here, since "covid19"
    // begins with the stored "covid", and also for the empty name below.
    EXPECT_FALSE(d.pruefe_updateschritt("covid19"));
    EXPECT_FALSE(d.pruefe_updateschritt(""));
    {
        // Entries marked as deleted still count.
        auto t = d.oeffneDaten("system\\update_schritte");
        // Record 1 is the only entry so far, so a later yes can come only from a marked one. The
        // inner scope ends the table object before the journal is read again.
        t.record(1).remove();
    }
    EXPECT_TRUE(d.pruefe_updateschritt("covid"));
    d.schreibe_updateschritt("covid");   // no guard against a second entry
    // The entry marked as deleted and the new one: writing neither reuses nor removes the old
    // record.
    EXPECT_EQ(inst.journal("daten/KLINIK").size(), 2u);
    d.loescheBlankoTabellen();
}

// One text mixes what the reader has to cope with: a byte order mark, both kinds of line end, a
// section name in another case, blanks around the values and a comment behind one.
TEST(Einstellungen, SectionsCodeListsAndComments) {
    auto e = einstellungen::aus_text(
        "\xEF\xBB\xBF; comment\n[Schluessel]\r\n  tabelle = 72, 97,108 ; hal\n\n[einstellungen]\nplatzhalter_plz=12345\n",
        "noxupdate.ini");
    // 72, 97 and 108 are the character codes of H, a and l.
    EXPECT_EQ(e.schluessel(schluesselname::tabelle), "Hal");
    EXPECT_EQ(e.schluessel("TABELLE"), "Hal");
    EXPECT_EQ(e.benoetigt("einstellungen", "platzhalter_plz"), "12345");
    // wert reports a missing key as nullopt, where schluessel throws.
    EXPECT_EQ(e.wert("schluessel", "sicherung"), std::nullopt);
}

TEST(Einstellungen, FailuresNameTheKeyButNeverItsValue) {
    // Reading accepts the broken lists; they fail only when schluessel decodes them. So one bad
    // key does not keep the others from being used, as the last lookup of sicherung shows.
    auto e = einstellungen::aus_text("[schluessel]\nsicherung = 83,101,99,114,101,116\nkaputt = 83,101,,99\n"
                                     "gross = 83,300\nleer =\n",
                                     "noxupdate.ini");
    // In order: a key that is not there, a list with an empty element, a code above 255 and a list
    // without codes.
    for (const std::string name : {"tabelle", "kaputt", "gross", "leer"}) {
        try {
            e.schluessel(name);
            ADD_FAILURE() << name;
        } catch (const fehler& f) {
            const std::string text = f.what();
            EXPECT_EQ(f.nummer(), fehlernummer::einstellung);
            EXPECT_NE(text.find(name), std::string::npos) << text;
            EXPECT_NE(text.find("noxupdate.ini"), std::string::npos) << text;
            // Both broken lists begin with 83, so finding it in the message would mean that part
            // of a key was printed.
            EXPECT_EQ(text.find("83"), std::string::npos) << text;
            EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
        }
    }
    EXPECT_EQ(e.schluessel("sicherung"), "Secret");
    // A line that is not understood is named by its number only.
    try {
        // The second line has no name and no equals sign. It could be a torn key list, so its text
        // must not be quoted.
        einstellungen::aus_text("[schluessel]\n83,101,99\n", "noxupdate.ini");
        ADD_FAILURE();
    } catch (const fehler& f) {
        EXPECT_NE(std::string(f.what()).find("line 2"), std::string::npos);
        EXPECT_EQ(std::string(f.what()).find("83"), std::string::npos);
    }
    einstellungen ohne;   // no file: every value is a failure that says so
    EXPECT_THROW(ohne.schluessel("tabelle"), fehler);
}

TEST(Einstellungen, MissingTableKeyEndsTheUpdateAtDecryption) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // Only the table key is left out; the backup key stays, and its codes spell the "Secret"
    // searched for below.
    testsupport::write_file(inst / "noxupdate.ini",
                            "[schluessel]\nsicherung = 83,101,99,114,101,116\n");
    auto r = inst.update();
    EXPECT_EQ(r.exit_code, 1);
    const std::string text = inst.fehlertext();
    EXPECT_NE(text.find("[schluessel] tabelle"), std::string::npos) << text;
    EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
    // Searched with its comma, so that a bare 83 elsewhere in the text does not fail the test.
    EXPECT_EQ(text.find("83,"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(inst / "daten/KLINIK/cgms"));   // steps before decryption ran
}

TEST(Kodierung, TextOfTheCodesInOrder) {
    kodierungcollection k;
    for (int c : {0x4E, 0xFC, 0x78}) k.add(c);
    EXPECT_EQ(k.count(), 3u);
    // The escape ends before x, which is no hex digit, so the expected text has three bytes.
    EXPECT_EQ(k.erstelleText(), "N\xfcx");
    // 256 and -1 lie just outside the range of one byte; they are refused, not wrapped to 0 and
    // 255.
    EXPECT_THROW(k.add(256), std::out_of_range);
    EXPECT_THROW(k.add(-1), std::out_of_range);
}

}  // namespace
