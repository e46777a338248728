// Marker files of older releases become journal entries, once.
#include <gtest/gtest.h>

#include "support/installation.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;

TEST(Journal, MarkerFilesAreTakenOverOnce) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    const fs::path system = inst / "daten/KLINIK/system";
    for (const char* datei : {"covid", "verl2", "NSS_Lokalisation", "penuebernahme.txt", "unbekannt"})
        testsupport::write_file(system / datei, "");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    // In the order of the list of markers, then the take-over's own entry;
    // the one-time conversions of the run follow.
    const std::vector<std::string> erwartet = {"covid", "NSS_Lokalisation", "verl2", "update_schritte"};
    const std::vector<std::string> journal = inst.journal("daten/KLINIK");
    ASSERT_GE(journal.size(), erwartet.size());
    EXPECT_EQ(std::vector<std::string>(journal.begin(), journal.begin() + erwartet.size()), erwartet);
    for (const char* datei : {"covid", "verl2", "NSS_Lokalisation"}) EXPECT_FALSE(fs::exists(system / datei)) << datei;
    EXPECT_TRUE(fs::exists(system / "penuebernahme.txt"));   // a marker has no extension
    EXPECT_TRUE(fs::exists(system / "unbekannt"));

    const auto liste = inst.nachrichten();
    EXPECT_NE(std::find(liste.begin(), liste.end(),
                        fixture::Nachricht{"nachrichtparameter",
                                           "wbInstUpdateDatenbankAktualisiereDatei#daten\\KLINIK\\system\\update_schritte"}),
              liste.end());

    // A marker that reappears later is not taken over again.
    testsupport::write_file(system / "covid", "");
    testsupport::write_file(system / "mitbetr", "");
    r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(inst.journal("daten/KLINIK"), journal);
    EXPECT_TRUE(fs::exists(system / "mitbetr"));
}

}  // namespace
