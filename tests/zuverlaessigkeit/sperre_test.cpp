// One run at a time: a second run while the first holds the installation
// lock, in either mode, writes one line naming the first run's process and
// changes nothing; the first run ends like a clean run. Real processes: the
// first run is held in its first dbfenc call (the key check).
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "zuverlaessigkeit/lauf.h"

namespace {

namespace fs = std::filesystem;
using fixture::Installation;
using xbase::Table;

TEST(Sperre, SecondRunWhileTheFirstWorksChangesNothing) {
    Installation inst;
    zuverl::verschluesselteKlinik(inst, {"diabetik.dbf"});
    fs::create_directories(inst / "daten/KLINIK/patiententransfer/satz");
    zuverl::ersatzDbfenc(inst);
    const fs::path weiter = inst.root().parent_path() / "weiter";

    zuverl::Hintergrundlauf erster(inst, {"update", "file:" + (inst / "nachrichten.txt").string(), "de-DE"},
                                   {{"NOXTEST_WARTE", weiter.string()}});
    ASSERT_TRUE(zuverl::warteAuf(inst / "eingaben.txt")) << "the first run never called dbfenc";
    const auto vorher = zuverl::dateistand(inst.root());
    const auto tempVorher = zuverl::dateistand(inst.temp());
    ASSERT_FALSE(tempVorher.empty()) << "the first run's template copy";

    auto zweiter = inst.update();
    auto transfer = inst.starte({"patiententransfer", "daten\\KLINIK\\patiententransfer\\satz", "de-DE"});
    EXPECT_EQ(zweiter.exit_code, 1) << zweiter.err;
    EXPECT_EQ(transfer.exit_code, 1) << transfer.err;
    const std::string zeilen = inst.fehlertext();
    const std::regex zeile("another update is running \\(process id " + std::to_string(erster.pid()) +
                           ", lock file noxupdate.lock\\); this run changed nothing[^\n]*\n\r");
    EXPECT_TRUE(std::regex_match(zeilen, std::regex("(" + std::string("another[^\n]*process id ") +
                                                    std::to_string(erster.pid()) + "[^\n]*\n\r){2}")))
        << zeilen;
    EXPECT_TRUE(std::regex_search(zeilen, zeile)) << zeilen;
    auto nachher = zuverl::dateistand(inst.root());
    nachher.erase("fehler.txt");
    EXPECT_EQ(nachher, vorher);
    EXPECT_EQ(zuverl::dateistand(inst.temp()), tempVorher);

    testsupport::write_file(weiter, "");
    EXPECT_EQ(erster.warte(), 0) << testsupport::read_file(inst / "hintergrund.log");
    EXPECT_EQ(inst.fehlertext(), zeilen) << "the first run ended without a failure";
    EXPECT_EQ(Table::open(inst / "daten/KLINIK/version.dbf").record(1).text("VERSION"), inst.releaseVersion());
    EXPECT_EQ(Table::open(inst / "daten/KLINIK/diabetik.dbf").record(1).text("NAME"), "Meier");
    EXPECT_TRUE(inst.vorlagenkopien().empty());
}

// The lock is the operating system's: a run killed while it held it leaves
// nothing that stops the next run.
TEST(Sperre, KilledRunLeavesNoStuckLock) {
    Installation inst;
    zuverl::verschluesselteKlinik(inst, {"diabetik.dbf"});
    zuverl::ersatzDbfenc(inst);
    auto getoetet = zuverl::update(inst, {{"NOXTEST_TOETE", "2"}});
    EXPECT_EQ(getoetet.exit_code, 128 + 9);
    EXPECT_TRUE(fs::exists(inst / "noxupdate.lock"));
    auto r = inst.update();
    EXPECT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(inst.fehlertext(), "");
}

}  // namespace
