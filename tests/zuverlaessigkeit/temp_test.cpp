// Temporary files of a run: private, below the run's folders, gone after a
// clean run and after the run that follows a killed one; no plain copy of
// an encrypted table outside the data directory at any time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "zuverlaessigkeit/lauf.h"

namespace {

namespace fs = std::filesystem;
using fixture::Installation;

// Files outside the data directory that hold the patient's name in plain
// text (the encrypted table holds it; the backup archive is encrypted).
std::vector<std::string> klartextAusserhalb(const Installation& inst) {
    std::vector<std::string> funde;
    for (const fs::path& ordner : {inst.root(), inst.temp()}) {
        for (auto it = fs::recursive_directory_iterator(ordner); it != fs::recursive_directory_iterator(); ++it) {
            const fs::path rel = it->path().lexically_relative(inst.root());
            if (rel.generic_string() == "daten/KLINIK") {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && testsupport::read_file(it->path()).find("Meier") != std::string::npos)
                funde.push_back(it->path().string());
        }
    }
    return funde;
}

void mitVerschluesselterKlinik(Installation& inst) {
    zuverl::verschluesselteKlinik(inst);
    zuverl::ersatzDbfenc(inst);
}

TEST(Temporaer, CleanRunLeavesNothingAndPrivateFoldersWhileItRuns) {
    Installation inst;
    mitVerschluesselterKlinik(inst);
    const fs::path weiter = inst.root().parent_path() / "weiter";
    zuverl::Hintergrundlauf lauf(inst, {"update", "file:" + (inst / "nachrichten.txt").string(), "de-DE"},
                                 {{"NOXTEST_WARTE", weiter.string()}});
    ASSERT_TRUE(zuverl::warteAuf(inst / "eingaben.txt"));
    // While the run holds: its template copy is private to its user.
    const auto kopien = inst.vorlagenkopien();
    ASSERT_EQ(kopien.size(), 1u);
    for (auto it = fs::recursive_directory_iterator(inst.temp()); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st;
        ASSERT_EQ(::lstat(it->path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << it->path();
    }
    struct stat st;
    ASSERT_EQ(::stat((inst.temp() / kopien[0]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(klartextAusserhalb(inst).empty());
    testsupport::write_file(weiter, "");
    ASSERT_EQ(lauf.warte(), 0) << testsupport::read_file(inst / "hintergrund.log");

    EXPECT_TRUE(inst.vorlagenkopien().empty());
    EXPECT_TRUE(!fs::exists(inst / "temp") || fs::is_empty(inst / "temp"));
    EXPECT_TRUE(klartextAusserhalb(inst).empty());
    // The key check wrote nothing: only the decryption wrote tables.
    EXPECT_NE(zuverl::aufrufe(inst).find(" 2 "), std::string::npos) << zuverl::aufrufe(inst);
}

TEST(Temporaer, RunAfterAKilledOneRemovesItsLeftovers) {
    // Killed in the key check, and in the decryption.
    for (const char* modus : {"2", "0"}) {
        SCOPED_TRACE(modus);
        Installation inst;
        mitVerschluesselterKlinik(inst);
        auto getoetet = zuverl::update(inst, {{"NOXTEST_TOETE", modus}});
        ASSERT_EQ(getoetet.exit_code, 128 + 9) << getoetet.err << inst.fehlertext();
        // What the killed run left is private to its user.
        for (auto it = fs::recursive_directory_iterator(inst.temp()); it != fs::recursive_directory_iterator(); ++it) {
            struct stat st;
            ASSERT_EQ(::lstat(it->path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0077, 0u) << it->path();
        }
        EXPECT_TRUE(klartextAusserhalb(inst).empty());

        auto r = inst.update();
        ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
        EXPECT_TRUE(inst.vorlagenkopien().empty()) << "the killed run's template copy is removed";
        EXPECT_TRUE(!fs::exists(inst / "temp") || fs::is_empty(inst / "temp"));
        EXPECT_TRUE(klartextAusserhalb(inst).empty());
        for (const auto& e : fs::recursive_directory_iterator(inst / "daten"))
            EXPECT_EQ(e.path().string().find("dbfenc-new"), std::string::npos) << e.path();
    }
}

// A dbfenc killed after writing a plain table under its temporary name:
// that file is its owner's only, and the next run removes it before it
// decrypts the table again.
TEST(Temporaer, PlainTemporaryOfAKilledDbfencIsPrivateAndGoesWithTheNextRun) {
    Installation inst;
    zuverl::verschluesselteKlinik(inst, {"diabetik.dbf"});
    auto getoetet = zuverl::update(inst, {{"DBFENC_TEST_KILL_AT", "temporary-written"}});
    EXPECT_EQ(getoetet.exit_code, 1) << getoetet.err;
    const fs::path neu = inst / "daten/KLINIK/diabetik.dbf.dbfenc-new";
    ASSERT_TRUE(fs::exists(neu));
    struct stat st;
    ASSERT_EQ(::stat(neu.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fs::remove(inst / "fehler.txt");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_FALSE(fs::exists(neu));
    EXPECT_EQ(xbase::Table::open(inst / "daten/KLINIK/diabetik.dbf").record(1).text("NAME"), "Meier");
}

// The system temp folder is shared: what another installation's run keeps
// there is not touched.
TEST(Temporaer, LeftoversOfAnotherInstallationStay) {
    Installation inst;
    mitVerschluesselterKlinik(inst);
    fs::create_directories(inst.temp() / "noxupdate_00000000__fremd1234");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(inst.vorlagenkopien(), std::vector<std::string>{"noxupdate_00000000__fremd1234"});
}

}  // namespace
