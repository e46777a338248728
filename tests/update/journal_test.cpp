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
    // In the order of the list of markers, then the take-over's own entry.
    const std::vector<std::string> erwartet = {"covid", "NSS_Lokalisation", "verl2", "update_schritte"};
    EXPECT_EQ(inst.journal("daten/KLINIK"), erwartet);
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
    EXPECT_EQ(inst.journal("daten/KLINIK"), erwartet);
    EXPECT_TRUE(fs::exists(system / "mitbetr"));
}

}  // namespace
