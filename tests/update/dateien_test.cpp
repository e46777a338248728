// The file operations of a data directory as a run uses them: template
// copies and merges, standard folders, write protection, obsolete folders,
// the version stamp, and the messages that report them.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "support/installation.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;
using fixture::Nachricht;
using xbase::Table;

// Looks at the owner's write bit alone; the bits of group and others do not count.
bool schreibgeschuetzt(const fs::path& p) {
    return (fs::status(p).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// Clears just that one bit; without the remove option the call would replace the whole set of
// permissions and take away reading too.
void schuetze(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_write, fs::perm_options::remove);
}

// One run over two data directories of an older release; the tests below
// look at what it left.
class NachLauf : public ::testing::Test {
protected:
    // Runs once before the first test. Everything the run should meet has to be in place before
    // update() at the end, and the result goes into static members because each test gets a
    // fixture object of its own.
    static void SetUpTestSuite() {
        inst = new Installation;
        inst->datenverzeichnis("daten/KLINIK", "KLINIK");
        inst->datenverzeichnis("daten/LEER", "LEER");
        const fs::path d = *inst / "daten/KLINIK";
        testsupport::write_file(*inst / "Update/daten/system/neu.txt", "new in this release\n");
        {
            // Adds a second record behind the existing one, to show that the stamp changes the
            // first alone. The block ends the table object's life before the run works on the
            // file.
            Table v = Table::open(d / "version.dbf");
            v.append({{"VERSION", "3.0"}});
        }
        // Here version.dbf has fields but no record, so the run must add one to hold the stamp.
        fixture::tabelle(*inst / "daten/LEER/version.dbf",
                         {xbase::char_field("VERSION", 12), xbase::date_field("ERSTELLDAT"),
                          xbase::date_field("AUF_DAT")});
        fs::create_directories(d / "EM");                       // kept as it is spelled
        testsupport::write_file(d / "anonym/alt.txt", "obsolete");
        for (const char* datei : geschuetzt) {
            testsupport::write_file(d / datei, "x");
            schuetze(d / datei);
        }
        testsupport::write_file(d / "fotos/bild.jpg", "jpg");   // folder not on the list
        schuetze(d / "fotos/bild.jpg");
        // The day is fixed before the run, as a lower bound for the stamp. tm counts years from
        // 1900 and months from 0, so 124 and 2 give March 2024.
        std::time_t jetzt = std::time(nullptr);
        std::tm t{};
        localtime_r(&jetzt, &t);
        heute = xbase::Date::from_ymd(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        ergebnis = inst->update();
    }
    static void TearDownTestSuite() { delete inst; }
    // A fatal failure here makes gtest skip the test body, so no test inspects the leftovers of a
    // failed run.
    void SetUp() override { ASSERT_EQ(ergebnis.exit_code, 0) << ergebnis.err << inst->fehlertext(); }

    static constexpr const char* geschuetzt[] = {"notiz.txt", "system/notiz.txt", "EM/form.txt", "system/sds/sds.txt"};
    static inline Installation* inst = nullptr;
    static inline testsupport::RunResult ergebnis;
    static inline xbase::Date heute;
};

TEST_F(NachLauf, ReleaseFilesAreRefreshedAndMissingOnesAdded) {
    const fs::path d = *inst / "daten/KLINIK";
    EXPECT_EQ(testsupport::read_file(d / "system/hilfe.txt"), "release 9.2\n");
    EXPECT_EQ(testsupport::read_file(d / "ddg/ddg.txt"), "ddg 9.2\n");
    EXPECT_EQ(testsupport::read_file(d / "statist/statist.txt"), "statist 9.2\n");
    EXPECT_EQ(testsupport::read_file(d / "system/neu.txt"), "new in this release\n");
    // Only what the data directory lacked is reported as copied.
    std::vector<std::string> ziele;
    for (const auto& [ziel, quelle] : fixture::kopiert(inst->nachrichten())) ziele.push_back(ziel);
    // The match is exact, with backslashes and SYSTEM in capitals as the messages spell it, though
    // the test reads the folder on disk as system.
    EXPECT_NE(std::find(ziele.begin(), ziele.end(), "daten\\KLINIK\\SYSTEM\\neu.txt"), ziele.end());
    EXPECT_EQ(std::find(ziele.begin(), ziele.end(), "daten\\KLINIK\\SYSTEM\\hilfe.txt"), ziele.end());
    EXPECT_EQ(std::find(ziele.begin(), ziele.end(), "daten\\KLINIK\\SYSTEM\\licence.dbf"), ziele.end());
}

TEST_F(NachLauf, StandardFoldersWriteProtectionAndObsoleteFolders) {
    const fs::path d = *inst / "daten/KLINIK";
    for (const char* ordner : {"cgmsdaten", "import", "patiententransfer", "EM", "cgms", "fotos"})
        EXPECT_TRUE(fs::is_directory(d / ordner)) << ordner;
    // On a file system that tells case apart, a folder made under the lower-case name would stand
    // beside EM.
    EXPECT_FALSE(fs::exists(d / "em"));
    for (const char* datei : geschuetzt) EXPECT_FALSE(schreibgeschuetzt(d / datei)) << datei;
    EXPECT_TRUE(schreibgeschuetzt(d / "fotos/bild.jpg"));
    EXPECT_FALSE(fs::exists(d / "anonym"));
}

TEST_F(NachLauf, VersionStampTakesTheReleaseVersionIntoTheFirstRecord) {
    for (const char* ordner : {"KLINIK", "LEER"}) {
        Table v = Table::open(*inst / "daten" / ordner / "version.dbf");
        // KLINIK keeps its two records, LEER gets its first. Records count from 1, and the ASSERT
        // guards the reads of record 1 below.
        ASSERT_EQ(v.record_count(), std::string(ordner) == "KLINIK" ? 2u : 1u) << ordner;
        EXPECT_EQ(v.record(1).text("VERSION"), inst->releaseVersion());
        EXPECT_EQ(v.record(1).date("ERSTELLDAT"), Table::open(*inst / "Update/daten/system/licence.dbf").record(1).date("ERSTELLDAT"));
        // julian is a day number, so the subtraction gives whole days: 0 for the same day, 1 for
        // the next.
        EXPECT_GE(v.record(1).date("AUF_DAT").julian, heute.julian);
        EXPECT_LE(v.record(1).date("AUF_DAT").julian - heute.julian, 1);   // a run across midnight
    }
    EXPECT_EQ(Table::open(*inst / "daten/KLINIK/version.dbf").record(2).text("VERSION"), "3.0");
    const auto liste = inst->nachrichten();
    for (const char* ordner : {"KLINIK", "LEER"})
        EXPECT_NE(std::find(liste.begin(), liste.end(),
                            Nachricht{"nachrichtparameter", std::string("wbInstUpdateDatenbankBearbeiteDatei#daten\\") +
                                                                ordner + "\\version.dbf"}),
                  liste.end());
}

}  // namespace
