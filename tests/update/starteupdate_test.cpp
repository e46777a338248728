// Which data directories a run updates: a new installation, the legacy
// layout moved into its signature directory, the demonstration set, and
// several signature directories with a failure in one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/installation.h"
#include "xbase/codepage.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;
using fixture::Nachricht;
using xbase::Table;

constexpr const char* start = "wbInstUpdateDatenbankStart";

int anzahl(const std::vector<Nachricht>& liste, const Nachricht& n) {
    return static_cast<int>(std::count(liste.begin(), liste.end(), n));
}

std::string feld(const fs::path& dbf, const std::string& name, uint32_t satz = 1) {
    Table t = Table::open(dbf);
    return t.record(satz).text(name);
}

// Bodies of the version stamp messages, in the order sent.
std::vector<std::string> gestempelt(const std::vector<Nachricht>& liste) {
    std::vector<std::string> pfade;
    for (const auto& n : liste)
        if (n.body.starts_with("wbInstUpdateDatenbankBearbeiteDatei#") && n.body.ends_with("version.dbf"))
            pfade.push_back(n.body.substr(n.body.find('#') + 1));
    return pfade;
}

TEST(Starteupdate, NewInstallationWithDemoSignatureStaysInDaten) {
    Installation inst("DEMO");
    testsupport::write_file(inst / "Update/sysextra/anschreiben.docx", "letter");
    testsupport::write_file(inst / "Update/sysextra/vorlagen.doc/innen.txt", "letter folder");
    // Every settings template but the letters goes below Daten\SYSTEM.
    std::vector<std::pair<std::string, std::string>> erwartet;
    const fs::path sysextra = inst / "Update/sysextra";
    for (const auto& e : fs::recursive_directory_iterator(sysextra)) {
        const std::string rel = fixture::windows(fs::relative(e.path(), sysextra));
        if (e.is_regular_file() && rel.find(".doc") == std::string::npos)
            erwartet.emplace_back("Daten\\SYSTEM\\" + rel, "\\sysextra\\" + rel);
    }
    std::sort(erwartet.begin(), erwartet.end());

    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_TRUE(fs::exists(inst / "daten/diabetik.dbf"));
    EXPECT_EQ(feld(inst / "daten/system/diction.dbf", "SIGNATUR"), "DEMO");
    EXPECT_EQ(feld(inst / "daten/system/diction.dbf", "HPLASER"), "") << "emptied, and the merge keeps it so";
    EXPECT_TRUE(fs::exists(inst / "daten/system/update_schritte.dbf"));
    EXPECT_TRUE(fs::exists(inst / "daten/system/temp/vorlage.txt"));
    EXPECT_FALSE(fs::exists(inst / "daten/system/anschreiben.docx"));
    EXPECT_FALSE(fs::exists(inst / "daten/system/vorlagen.doc"));
    EXPECT_EQ(feld(inst / "daten/version.dbf", "VERSION"), inst.releaseVersion());
    const auto liste = inst.nachrichten();
    // daten\ came from the templates, so it had the release's system files
    // already: only the settings templates are reported as copied.
    const auto k = fixture::kopiert(liste);
    ASSERT_EQ(k.size(), erwartet.size());
    for (size_t i = 0; i < k.size(); ++i) {
        EXPECT_EQ(k[i].first, erwartet[i].first);
        EXPECT_TRUE(k[i].second.ends_with(erwartet[i].second)) << k[i].second;
    }
    // daten\ itself is the one data directory: its sub-folders are not.
    EXPECT_EQ(anzahl(liste, {"nachricht", start}), 1);
    EXPECT_EQ(gestempelt(liste), std::vector<std::string>{"daten\\version.dbf"});
    EXPECT_TRUE(fs::exists(inst / "daten/cgms"));
    EXPECT_FALSE(fs::exists(inst / "daten/system/cgms"));
    EXPECT_TRUE(inst.vorlagenkopien().empty());
}

TEST(Starteupdate, NewInstallationWithClinicSignatureMovesIntoItsDirectory) {
    Installation inst("KLINIK7");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_FALSE(fs::exists(inst / "daten/diabetik.dbf"));
    EXPECT_TRUE(fs::exists(inst / "daten/KLINIK7/diabetik.dbf"));
    EXPECT_EQ(gestempelt(inst.nachrichten()), std::vector<std::string>{"daten\\KLINIK7\\version.dbf"});
}

TEST(Starteupdate, LegacyLayoutMovesIntoTheSignatureDirectory) {
    // "demo" followed by more letters is a clinic like any other.
    // The signature is code page 1252 text in the table; the folder and the
    // messages have it in UTF-8.
    for (const std::string signatur : {"Praxis S\xfc" "d", "DEMO2"}) {
        const std::string ordner = xbase::to_utf8(signatur);
        Installation inst;
        inst.datenverzeichnis("daten", signatur);
        testsupport::write_file(inst / "daten/notiz.txt", "memo");
        auto r = inst.update();
        ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
        const fs::path ziel = inst / "daten" / ordner;
        EXPECT_FALSE(fs::exists(inst / "daten/diabetik.dbf")) << signatur;
        Table patienten = Table::open(ziel / "diabetik.dbf");
        ASSERT_EQ(patienten.record_count(), 2u);
        EXPECT_EQ(patienten.record(2).text("NAME"), "Schulz");
        EXPECT_EQ(testsupport::read_file(ziel / "notiz.txt"), "memo");
        EXPECT_EQ(testsupport::read_file(ziel / "ddg/ddg.txt"), "ddg 9.2\n");
        EXPECT_EQ(testsupport::read_file(ziel / "statist/statist.txt"), "statist 9.2\n");
        EXPECT_EQ(testsupport::read_file(ziel / "system/hilfe.txt"), "release 9.2\n");
        EXPECT_EQ(feld(ziel / "system/diction.dbf", "HPLASER"), "Drucker Praxis");   // not a new installation
        // Nothing of the move is left beside daten\.
        for (const auto& e : fs::directory_iterator(inst.root()))
            EXPECT_FALSE(std::regex_match(e.path().filename().string(), std::regex("_[0-9a-z]{9}")));
        const auto liste = inst.nachrichten();
        EXPECT_EQ(anzahl(liste, {"nachricht", start}), 1);
        EXPECT_EQ(gestempelt(liste), std::vector<std::string>{"daten\\" + ordner + "\\version.dbf"});
    }
}

TEST(Starteupdate, LegacyMoveCutShortIsFinishedByTheNextRun) {
    // Cut short once before the settings folder moved, once after it.
    for (const bool systemVerschoben : {false, true}) {
        Installation inst;
        inst.datenverzeichnis("daten", "PRAXIS");
        fs::create_directories(inst / "daten/PRAXIS");
        fs::rename(inst / "daten/verlauf.dbf", inst / "daten/PRAXIS/verlauf.dbf");
        if (systemVerschoben) fs::rename(inst / "daten/system", inst / "daten/PRAXIS/system");
        auto r = inst.update();
        ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
        EXPECT_FALSE(fs::exists(inst / "daten/diabetik.dbf"));
        EXPECT_FALSE(fs::exists(inst / "daten/system"));
        EXPECT_EQ(Table::open(inst / "daten/PRAXIS/diabetik.dbf").record_count(), 2u);
        EXPECT_EQ(Table::open(inst / "daten/PRAXIS/verlauf.dbf").record_count(), 1u);
        EXPECT_EQ(feld(inst / "daten/PRAXIS/system/diction.dbf", "HPLASER"), "Drucker Praxis");
        EXPECT_EQ(gestempelt(inst.nachrichten()), std::vector<std::string>{"daten\\PRAXIS\\version.dbf"});
    }
}

TEST(Starteupdate, LegacyDemoSetIsUpdatedInPlace) {
    Installation inst;
    inst.datenverzeichnis("daten", "demo");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(feld(inst / "daten/diabetik.dbf", "NAME"), "Meier");
    EXPECT_EQ(feld(inst / "daten/version.dbf", "VERSION"), inst.releaseVersion());
    const auto liste = inst.nachrichten();
    EXPECT_EQ(anzahl(liste, {"nachricht", start}), 1);
    EXPECT_EQ(gestempelt(liste), std::vector<std::string>{"daten\\version.dbf"});
    EXPECT_FALSE(fs::exists(inst / "daten/system/cgms"));
}

TEST(Starteupdate, EverySignatureDirectoryInListingOrder) {
    Installation inst;
    inst.datenverzeichnis("daten/BETA", "BETA");
    inst.datenverzeichnis("daten/alpha", "alpha");
    inst.datenverzeichnis("daten/alt.bak", "ALT");   // a name with a period is no data directory
    testsupport::write_file(inst / "daten/LIESMICH", "a file, not a data directory");
    auto r = inst.update();
    // The folder that is not updated is named, and the run says so.
    ASSERT_EQ(r.exit_code, 1) << r.err << inst.fehlertext();
    EXPECT_TRUE(std::regex_match(inst.fehlertext(),
                                 std::regex(R"(daten\\alt\.bak was not updated: its name holds a period \(1\) - starteupdate \([0-9]+\)\n\r)")))
        << inst.fehlertext();
    EXPECT_EQ(gestempelt(inst.nachrichten()),
              (std::vector<std::string>{"daten\\alpha\\version.dbf", "daten\\BETA\\version.dbf"}));
    EXPECT_EQ(feld(inst / "daten/alt.bak/version.dbf", "VERSION"), "4.8.1");
}

TEST(Starteupdate, FailureInOneDirectoryLeavesTheFollowingOnesUntouched) {
    Installation inst;
    inst.datenverzeichnis("daten/alpha", "alpha");
    inst.datenverzeichnis("daten/BETA", "BETA");
    // A folder stands where the release refresh must write a file.
    fs::remove(inst / "daten/alpha/system/hilfe.txt");
    testsupport::write_file(inst / "daten/alpha/system/hilfe.txt/inhalt.txt", "x\n");
    auto r = inst.update();
    EXPECT_EQ(r.exit_code, 1);

    const std::string text = inst.fehlertext();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, std::regex(R"((.*hilfe\.txt.* \([0-9]+\) - [A-Za-z_]+ \([0-9]+\))\n\r)")))
        << text;
    const auto liste = inst.nachrichten();
    ASSERT_FALSE(liste.empty());
    EXPECT_EQ(liste.back(), (Nachricht{"fehler", m[1].str()}));
    EXPECT_EQ(anzahl(liste, {"nachricht", start}), 1);

    EXPECT_EQ(feld(inst / "daten/BETA/version.dbf", "VERSION"), "4.8.1");
    EXPECT_FALSE(fs::exists(inst / "daten/BETA/cgms"));
    EXPECT_EQ(testsupport::read_file(inst / "daten/BETA/system/hilfe.txt"), "release 4.8\n");
    // The entry still deletes the template copy.
    EXPECT_TRUE(inst.vorlagenkopien().empty());
}

TEST(Starteupdate, EmptyLegacySignatureMovesNothing) {
    Installation inst;
    inst.datenverzeichnis("daten", "");
    auto r = inst.update();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(inst.fehlertext().find("signature"), std::string::npos) << inst.fehlertext();
    EXPECT_EQ(feld(inst / "daten/diabetik.dbf", "NAME"), "Meier");
    EXPECT_EQ(feld(inst / "daten/version.dbf", "VERSION"), "4.8.1");
}

// A signature that would not be a data directory's name after the move
// (a period: passed over as no data directory; a path; a folder every data
// directory has) is refused before anything moves.
TEST(Starteupdate, SignatureThatIsNoFolderNameMovesNothing) {
    for (const std::string signatur : {"..\\..\\weg", "a/b", "..", "System", "PR.X01"}) {
        SCOPED_TRACE(signatur);
        Installation inst;
        inst.datenverzeichnis("daten", signatur);
        const auto vorher = fixture::dateistand(inst / "daten");
        auto r = inst.update();
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(inst.fehlertext().find("cannot name a data folder"), std::string::npos) << inst.fehlertext();
        EXPECT_EQ(fixture::dateistand(inst / "daten"), vorher);
        EXPECT_FALSE(fs::exists(inst.root().parent_path() / "weg"));
    }
}

// Folders of daten\ that cannot be data directories beside one that can:
// that one is updated, each other one is named in a line of its own, the
// run ends with exit status 1, and no folder is made for any of them.
TEST(Starteupdate, FolderThatCannotBeADataDirectoryIsNamedAndTheOthersAreUpdated) {
    Installation inst;
    const std::string fremd = "0\xE8\xA8\xBA";   // a character code page 1252 lacks
    inst.datenverzeichnis("daten/" + fremd, "0X");
    inst.datenverzeichnis("daten/PR..X03", "PRX03");
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    const auto fremdVorher = fixture::dateistand(inst / ("daten/" + fremd));
    auto r = inst.update();
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const std::string zeilen = inst.fehlertext();
    EXPECT_EQ(std::count(zeilen.begin(), zeilen.end(), '\n'), 2) << zeilen;
    EXPECT_NE(zeilen.find("daten\\0? was not updated: its name holds characters that code page 1252 cannot hold"),
              std::string::npos) << zeilen;
    EXPECT_NE(zeilen.find("daten\\PR..X03 was not updated: its name holds a period"), std::string::npos) << zeilen;
    EXPECT_EQ(feld(inst / "daten/KLINIK/version.dbf", "VERSION"), inst.releaseVersion());
    EXPECT_EQ(feld(inst / "daten/PR..X03/version.dbf", "VERSION"), "4.8.1");
    EXPECT_EQ(fixture::dateistand(inst / ("daten/" + fremd)), fremdVorher);
    std::vector<std::string> ordner;
    for (const auto& e : fs::directory_iterator(inst / "daten")) ordner.push_back(e.path().filename().string());
    std::sort(ordner.begin(), ordner.end());
    EXPECT_EQ(ordner, (std::vector<std::string>{fremd, "KLINIK", "PR..X03"}));
}

}  // namespace
