// The pre-update backup: a password-protected archive of the data
// directory in data_old\, readable by the project's own unpacking and by
// 7z, without index files and the obsolete anonym folder; old archives go
// after a year; the data directory is marked as being updated.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <algorithm>

#include "support/treiber.h"
#include "platform/paths.h"
#include "server/server.h"

namespace {

using namespace fixture;
using namespace xbase;

void klinik(const Installation& inst) {
    tabelle(inst.klinik("system/diction.dbf"), {char_field("SIGNATUR", 10)}, {{{"SIGNATUR", "KLIN"}}});
    tabelle(inst.klinik("diabetik.dbf"), {numeric_field("PAT_NR", 6), char_field("NAME", 30), memo_field("NOTIZ")},
            {{{"PAT_NR", 1}, {"NAME", "Meier"}, {"NOTIZ", std::string(3000, 'n')}},
             {{"PAT_NR", 2}, {"NAME", "Schulz"}}});
    Table t = Table::open(inst.klinik("diabetik.dbf"), {.mode = OpenMode::Exclusive});
    // Setting a tag gives the table its diabetik.cdx, the index file that the first test expects
    // to be missing from the archive.
    t.set_tags({TagDef{.name = "PAT_NR", .expression = "PAT_NR"}});
    testsupport::write_file(inst.klinik("anonym/export.txt"), "anonymisiert\n");
    testsupport::write_file(inst.klinik("arztbrief/brief.rtf"), "{\\rtf1 Brief}");
    fs::create_directories(inst.klinik("fotos"));
}

// Noon of the local day `tage` days back: safe from daylight-saving shifts.
fs::file_time_type vorTagen(int tage) {
    std::time_t jetzt = std::time(nullptr);
    std::tm tm{};
    localtime_r(&jetzt, &tm);
    tm.tm_hour = 12;
    tm.tm_min = tm.tm_sec = 0;
    // The day may drop to zero or below; mktime carries it into earlier months. On 5 March with
    // tage = 10 it becomes -5, which is 23 February outside a leap year. With tm_isdst = -1 mktime
    // works out itself whether summer time applies on that day.
    tm.tm_mday -= tage;
    tm.tm_isdst = -1;
    const auto sys = std::chrono::system_clock::from_time_t(std::mktime(&tm));
    return std::chrono::file_clock::from_sys(sys);
}

void altesArchiv(const Installation& inst, const std::string& name, int tage) {
    testsupport::write_file(inst / ("data_old/" + name), "alt");
    // Set after writing, because writing gives the file the current time. The age lies in this
    // timestamp alone: the names used here carry no date.
    fs::last_write_time(inst / ("data_old/" + name), vorTagen(tage));
}

std::vector<std::string> archive(const Installation& inst) {
    std::vector<std::string> namen;
    if (fs::exists(inst / "data_old"))
        for (const auto& e : fs::directory_iterator(inst / "data_old")) namen.push_back(e.path().filename().string());
    // directory_iterator promises no order; sorting lets the tests address names by position.
    std::sort(namen.begin(), namen.end());
    return namen;
}

TEST(Sicherung, ArchiveHoldsTheDataDirectoryWithoutIndexesAndAnonym) {
    Installation inst(ohneVorlagen);
    klinik(inst);
    {
        Treiber d(inst);
        d->updatesicherung();
        EXPECT_EQ(d.nachrichten(), (std::vector<Nachricht>{{"nachricht", "wbInstUpdateErstelleSicherung"}}));
    }
    const auto namen = archive(inst);
    // ASSERT ends the test here, as namen[0] must not be read from an empty list.
    ASSERT_EQ(namen.size(), 1u);
    const std::string& name = namen[0];
    EXPECT_TRUE(name.starts_with("noxbackup_klin_")) << name;
    EXPECT_TRUE(name.ends_with(".zip")) << name;
    EXPECT_EQ(name, platform::lower(name));
    // The exclusion table is removed (its run folder goes at the end of the run).
    for (const auto& e : fs::recursive_directory_iterator(inst / "temp"))
        EXPECT_TRUE(e.is_directory()) << e.path() << ": the exclusion table is removed";

    // The mark names the archive; it is not part of it.
    EXPECT_EQ(testsupport::read_file(inst.klinik("system/update_in_arbeit.txt")), name + "\r\n");
    // Taken from the directory after the run, so it already holds the mark, which has to be erased
    // along with the index and the anonym file.
    auto erwartet = dateistand(inst / "daten/KLIN");
    erwartet.erase("system/update_in_arbeit.txt");
    erwartet.erase("diabetik.cdx");
    erwartet.erase("anonym/export.txt");

    // One folder for each unpacker, so that neither result can hide files the other failed to
    // produce.
    testsupport::TempDir eigen, sieben;
    const fs::path archiv = inst / ("data_old/" + name);
    server::Datenserver srv;
    ASSERT_TRUE(srv.entpacken(archiv.string(), kSicherung, eigen.path().string(), "*.*"));
    EXPECT_EQ(dateistand(eigen.path()), erwartet);
    EXPECT_TRUE(fs::is_directory(eigen / "fotos")) << "empty folders are kept";

    auto r = testsupport::run({"/usr/bin/7z", "x", "-y", "-p" + kSicherung, "-o" + sieben.path().string(), archiv.string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(dateistand(sieben.path()), erwartet);
    auto falsch = testsupport::run({"/usr/bin/7z", "t", "-pfalsch", archiv.string()});
    EXPECT_NE(falsch.exit_code, 0) << "the archive is password-protected";
}

TEST(Sicherung, ArchivesOlderThanAYearAreDeleted) {
    Installation inst(ohneVorlagen);
    klinik(inst);
    // The limit is tested from both sides: 366 days goes, 365 stays. The 400-day archive goes
    // although it belongs to another signature, and the 500-day one stays only because the mark
    // below names it.
    altesArchiv(inst, "noxbackup_klin_alt366.zip", 366);
    altesArchiv(inst, "noxbackup_klin_alt365.zip", 365);
    altesArchiv(inst, "noxbackup_andere_400.zip", 400);
    altesArchiv(inst, "fnox_andere_10.zip", 10);
    // An old archive that an interrupted update of another data directory still needs.
    altesArchiv(inst, "noxbackup_andere_500.zip", 500);
    testsupport::write_file(inst / "daten/ANDERE/system/update_in_arbeit.txt", "noxbackup_andere_500.zip\r\n");
    {
        Treiber d(inst);
        d->updatesicherung();
    }
    const auto namen = archive(inst);
    // Three survivors and the new archive. The positions follow from the sorting: the new name
    // continues with a digit after "noxbackup_klin_", and digits sort before the "a" of "alt365".
    ASSERT_EQ(namen.size(), 4u);
    EXPECT_EQ(namen[0], "fnox_andere_10.zip");
    EXPECT_EQ(namen[1], "noxbackup_andere_500.zip");
    EXPECT_TRUE(namen[2].starts_with("noxbackup_klin_2")) << namen[2];   // this run's
    EXPECT_EQ(namen[3], "noxbackup_klin_alt365.zip");
}

TEST(Sicherung, WithoutSettingsTableOnlyTheMessage) {
    Installation inst(ohneVorlagen);
    tabelle(inst.klinik("diabetik.dbf"), {numeric_field("PAT_NR", 6)});
    altesArchiv(inst, "noxbackup_klin_alt.zip", 400);
    {
        Treiber d(inst);
        d->updatesicherung();
        EXPECT_EQ(d.nachrichten(), (std::vector<Nachricht>{{"nachricht", "wbInstUpdateErstelleSicherung"}}));
    }
    // At 400 days this archive would be deleted in a full run; without system/diction.dbf the step
    // ends before the clean-up too.
    EXPECT_EQ(archive(inst), std::vector<std::string>{"noxbackup_klin_alt.zip"});
    EXPECT_FALSE(fs::exists(inst.klinik("system/update_in_arbeit.txt")));
}

}  // namespace
