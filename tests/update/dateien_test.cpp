// The file operations of a data directory as a run uses them: template
// copies and merges, standard folders, write protection, obsolete folders,
// the version stamp, and the messages that report them.
#include <gtest/gtest.h>

#include <algorithm>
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

// Source and destination of each wbKopiereNach message, destination first
// relative to the installation root as the run names it.
std::vector<std::pair<std::string, std::string>> kopiert(const std::vector<Nachricht>& liste) {
    std::vector<std::pair<std::string, std::string>> k;
    for (const auto& n : kopiermeldungen(liste)) {
        EXPECT_EQ(n.label, "nachrichtparameter");
        const auto zweites = n.body.find('#', 14);
        if (zweites == std::string::npos) ADD_FAILURE() << n.body;
        else k.emplace_back(n.body.substr(zweites + 1), n.body.substr(14, zweites - 14));
    }
    std::sort(k.begin(), k.end());
    return k;
}

std::string windows(const fs::path& rel) {
    std::string s = rel.generic_string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

TEST(Dateien, CopyrecReportsEachFileItAddsAndPassesOverDocNames) {
    Installation inst("DEMO");
    testsupport::write_file(inst / "Update/sysextra/anschreiben.docx", "letter");
    testsupport::write_file(inst / "Update/sysextra/vorlagen.doc/innen.txt", "letter folder");
    testsupport::write_file(inst / "Update/sysextra/temp/extra.txt", "extra");
    // Every settings template but the letters, below Daten\SYSTEM.
    std::vector<std::pair<std::string, std::string>> erwartet;
    const fs::path sysextra = inst / "Update/sysextra";
    for (const auto& e : fs::recursive_directory_iterator(sysextra)) {
        const std::string rel = windows(fs::relative(e.path(), sysextra));
        if (e.is_regular_file() && rel.find(".doc") == std::string::npos)
            erwartet.emplace_back("Daten\\SYSTEM\\" + rel, "\\sysextra\\" + rel);
    }
    std::sort(erwartet.begin(), erwartet.end());

    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    // New installation: daten\ comes from the templates, so the release's
    // system files are there already and only the settings templates are added.
    const auto k = kopiert(inst.nachrichten());
    ASSERT_EQ(k.size(), erwartet.size());
    for (size_t i = 0; i < k.size(); ++i) {
        EXPECT_EQ(k[i].first, erwartet[i].first);
        EXPECT_TRUE(k[i].second.ends_with(erwartet[i].second)) << k[i].second;
    }
    EXPECT_TRUE(fs::exists(inst / "daten/system/temp/extra.txt"));
    EXPECT_FALSE(fs::exists(inst / "daten/system/anschreiben.docx"));
    EXPECT_FALSE(fs::exists(inst / "daten/system/vorlagen.doc"));
}

TEST(Dateien, ReleaseFilesAreRefreshedAndSettingsOnlyAdded) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    testsupport::write_file(inst / "Update/daten/system/neu.txt", "new in this release\n");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    const fs::path d = inst / "daten/KLINIK";
    EXPECT_EQ(testsupport::read_file(d / "system/hilfe.txt"), "release 9.2\n");
    EXPECT_EQ(testsupport::read_file(d / "ddg/ddg.txt"), "ddg 9.2\n");
    EXPECT_EQ(testsupport::read_file(d / "system/neu.txt"), "new in this release\n");
    // Only what the data directory lacked is reported as copied.
    std::vector<std::string> ziele;
    for (const auto& [ziel, quelle] : kopiert(inst.nachrichten())) ziele.push_back(ziel);
    EXPECT_NE(std::find(ziele.begin(), ziele.end(), "daten\\KLINIK\\SYSTEM\\neu.txt"), ziele.end());
    EXPECT_EQ(std::find(ziele.begin(), ziele.end(), "daten\\KLINIK\\SYSTEM\\hilfe.txt"), ziele.end());
    EXPECT_EQ(std::find(ziele.begin(), ziele.end(), "daten\\KLINIK\\SYSTEM\\licence.dbf"), ziele.end());
}

TEST(Dateien, StandardFoldersWriteProtectionAndObsoleteFolders) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    const fs::path d = inst / "daten/KLINIK";
    fs::create_directories(d / "EM");                       // kept as it is spelled
    testsupport::write_file(d / "anonym/alt.txt", "obsolete");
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
        EXPECT_EQ(v.record(1).text("VERSION"), inst.releaseVersion());
        EXPECT_EQ(v.record(1).date("ERSTELLDAT"),
                  Table::open(inst / "Update/daten/system/licence.dbf").record(1).date("ERSTELLDAT"));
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
