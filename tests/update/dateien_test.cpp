// The file operations of a data directory as a run uses them: template
// copies and merges, standard folders, write protection, obsolete folders,
// the version stamp, and the messages that report them.
#include <gtest/gtest.h>

#include <ctime>

#include "update/installation.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;
using fixture::Nachricht;
using xbase::Table;

std::vector<Nachricht> kopiermeldungen(const std::vector<Nachricht>& liste) {
    std::vector<Nachricht> k;
    for (const auto& n : liste)
        if (n.body.starts_with("wbKopiereNach#")) k.push_back(n);
    return k;
}

bool schreibgeschuetzt(const fs::path& p) {
    return (fs::status(p).permissions() & fs::perms::owner_write) == fs::perms::none;
}

void schuetze(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::remove);
}

TEST(Dateien, CopyrecReportsEachFileItAddsAndPassesOverDocNames) {
    Installation inst("DEMO");
    testsupport::write_file(inst / "Update/sysextra/anschreiben.docx", "letter");
    testsupport::write_file(inst / "Update/sysextra/vorlagen.doc/innen.txt", "letter folder");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    const auto kopiert = kopiermeldungen(inst.nachrichten());
    // New installation: the settings templates go into Daten\SYSTEM; the
    // release's system files are there already, so nothing else is copied.
    ASSERT_EQ(kopiert.size(), 3u);
    const std::vector<std::string> namen = {"diction.dbf", "temp\\vorlage.txt", "update_schritte.dbf"};
    for (size_t i = 0; i < kopiert.size(); ++i) {
        EXPECT_EQ(kopiert[i].label, "nachrichtparameter");
        const std::string& body = kopiert[i].body;
        const auto zweites = body.find('#', 14);
        ASSERT_NE(zweites, std::string::npos) << body;
        EXPECT_TRUE(body.substr(14, zweites - 14).ends_with("\\sysextra\\" + namen[i])) << body;
        EXPECT_EQ(body.substr(zweites + 1), "Daten\\SYSTEM\\" + namen[i]) << body;
    }
    EXPECT_FALSE(fs::exists(inst / "daten/system/anschreiben.docx"));
    EXPECT_FALSE(fs::exists(inst / "daten/system/vorlagen.doc"));
}

TEST(Dateien, ReleaseFilesAreRefreshedAndSettingsOnlyAdded) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    testsupport::write_file(inst / "Update/daten/system/neu.txt", "new in 5.2\n");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    const fs::path d = inst / "daten/KLINIK";
    EXPECT_EQ(testsupport::read_file(d / "system/hilfe.txt"), "release 5.2\n");
    EXPECT_EQ(testsupport::read_file(d / "ddg/ddg.txt"), "ddg 5.2\n");
    EXPECT_EQ(testsupport::read_file(d / "system/neu.txt"), "new in 5.2\n");
    EXPECT_EQ(Table::open(d / "system/diction.dbf").record(1).text("HPLASER"), "Drucker Praxis");
    const auto kopiert = kopiermeldungen(inst.nachrichten());
    ASSERT_EQ(kopiert.size(), 1u);   // only the file the data directory lacked
    EXPECT_TRUE(kopiert[0].body.ends_with("#daten\\KLINIK\\SYSTEM\\neu.txt")) << kopiert[0].body;
}

TEST(Dateien, StandardFoldersWriteProtectionAndObsoleteFolders) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    const fs::path d = inst / "daten/KLINIK";
    fs::create_directories(d / "EM");                       // kept as it is spelled
    testsupport::write_file(d / "anonym/alt.dbf", "obsolete");
    for (const char* datei : {"notiz.txt", "system/notiz.txt", "EM/form.txt", "system/sds/sds.txt"}) {
        testsupport::write_file(d / datei, "x");
        schuetze(d / datei);
    }
    testsupport::write_file(d / "fotos/bild.jpg", "jpg");   // folder not on the list
    schuetze(d / "fotos/bild.jpg");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();

    for (const char* ordner : {"cgmsdaten", "import", "patiententransfer", "EM", "cgms", "fotos"})
        EXPECT_TRUE(fs::is_directory(d / ordner)) << ordner;
    EXPECT_FALSE(fs::exists(d / "em"));
    for (const char* datei : {"notiz.txt", "system/notiz.txt", "EM/form.txt", "system/sds/sds.txt"})
        EXPECT_FALSE(schreibgeschuetzt(d / datei)) << datei;
    EXPECT_TRUE(schreibgeschuetzt(d / "fotos/bild.jpg"));
    EXPECT_FALSE(fs::exists(d / "anonym"));
}

TEST(Dateien, VersionStampTakesTheReleaseVersionIntoTheFirstRecord) {
    Installation inst;
    inst.datenverzeichnis("daten/VOLL", "VOLL");
    inst.datenverzeichnis("daten/LEER", "LEER");
    {
        Table v = Table::open(inst / "daten/VOLL/version.dbf");
        v.append({{"VERSION", "3.0"}});
    }
    fixture::tabelle(inst / "daten/LEER/version.dbf",
                     {xbase::char_field("VERSION", 12), xbase::date_field("ERSTELLDAT"), xbase::date_field("AUF_DAT")});
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();

    std::time_t jetzt = std::time(nullptr);
    std::tm t{};
    localtime_r(&jetzt, &t);
    const auto heute = xbase::Date::from_ymd(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    for (const char* ordner : {"VOLL", "LEER"}) {
        Table v = Table::open(inst / "daten" / ordner / "version.dbf");
        ASSERT_EQ(v.record_count(), std::string(ordner) == "VOLL" ? 2u : 1u) << ordner;
        EXPECT_EQ(v.record(1).text("VERSION"), "5.2.0");
        EXPECT_EQ(v.record(1).date("ERSTELLDAT"), xbase::Date::from_ymd(2026, 11, 30));
        EXPECT_LE(v.record(1).date("AUF_DAT").julian - heute.julian, 1);   // a run across midnight
        EXPECT_GE(v.record(1).date("AUF_DAT").julian, heute.julian);
    }
    EXPECT_EQ(Table::open(inst / "daten/VOLL/version.dbf").record(2).text("VERSION"), "3.0");
    const auto liste = inst.nachrichten();
    EXPECT_NE(std::find(liste.begin(), liste.end(),
                        Nachricht{"nachrichtparameter", "wbInstUpdateDatenbankBearbeiteDatei#daten\\LEER\\version.dbf"}),
              liste.end());
}

TEST(Dateien, PathsWithGermanLettersReachTheQueueAsUtf8) {
    // A legacy layout whose signature (code page 1252 in the table) holds a ü.
    Installation inst;
    inst.datenverzeichnis("daten", "Praxis S\xfc" "d");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_TRUE(fs::exists(inst / "daten/Praxis S\xc3\xbc" "d/diabetik.dbf"));
    const auto liste = inst.nachrichten();
    EXPECT_NE(std::find(liste.begin(), liste.end(),
                        Nachricht{"nachrichtparameter",
                                  "wbInstUpdateDatenbankBearbeiteDatei#daten\\Praxis S\xc3\xbc" "d\\version.dbf"}),
              liste.end());
    EXPECT_NE(std::find(liste.begin(), liste.end(), Nachricht{"nachricht", "wbInstUpdateDatenbankStart"}),
              liste.end());
}

}  // namespace
