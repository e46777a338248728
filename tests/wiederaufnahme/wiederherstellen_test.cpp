// The support command "wiederherstellen": the backups of a data directory
// listed newest first, the directory restored from one of them on request
// with its state before kept, and archives that are not its own refused.
#include <gtest/gtest.h>

#include "platform/lock.h"
#include "support/installation.h"

namespace {

using namespace fixture;

std::vector<std::string> zeilen(const std::string& text) {
    std::vector<std::string> out;
    size_t anfang = 0;
    while (anfang < text.size()) {
        const size_t ende = text.find('\n', anfang);
        out.push_back(text.substr(anfang, ende - anfang));
        if (ende == std::string::npos) break;
        anfang = ende + 1;
    }
    return out;
}

std::vector<std::string> archiveMit(const Installation& inst, const std::string& praefix) {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(inst / "data_old"))
        if (e.path().filename().string().starts_with(praefix)) namen.push_back(e.path().filename().string());
    return namen;
}

// The tables of a backup as 7-Zip unpacks it with the backup password.
std::map<std::string, std::vector<Satz>> inhalt(const fs::path& archiv) {
    testsupport::TempDir ziel;
    const auto r = testsupport::run({"7z", "x", "-y", "-p" + kSicherung, "-o" + ziel.path().string(), archiv.string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return tabellenstand(ziel.path());
}

// An installation whose data directory daten\KLIN\ of an older release was
// updated once: its backup lies in data_old\.
class Wiederherstellen : public ::testing::Test {
protected:
    Wiederherstellen() {
        inst.datenverzeichnis("daten/KLIN", kKlinik);
        vorUpdate = tabellenstand(inst / "daten/KLIN");
        const auto r = inst.update();
        EXPECT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
        const auto backups = archiveMit(inst, "noxbackup_klin_");
        EXPECT_EQ(backups.size(), 1u);
        if (!backups.empty()) backup = backups[0];
        fs::remove(inst / "fehler.txt");
    }

    Installation inst;
    std::map<std::string, std::vector<Satz>> vorUpdate;   // tables of the directory before the update
    std::string backup;
};

TEST_F(Wiederherstellen, ListsTheBackupsAndRestoresTheDirectoryKeepingTheStateBefore) {
    const auto liste = inst.starte({"wiederherstellen", "daten\\KLIN"});
    ASSERT_EQ(liste.exit_code, 0) << liste.err;
    const auto eintraege = zeilen(liste.out);
    ASSERT_EQ(eintraege.size(), 1u) << liste.out;
    EXPECT_TRUE(eintraege[0].starts_with(backup + "  20")) << eintraege[0];
    EXPECT_TRUE(eintraege[0].ends_with(" bytes")) << eintraege[0];
    const auto nachUpdate = tabellenstand(inst / "daten/KLIN");

    const auto r = inst.starte({"wiederherstellen", "daten/KLIN/", backup});
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    // Every table as the backup holds it, which is the state before the
    // update for every table the directory had then.
    const auto wiederhergestellt = tabellenstand(inst / "daten/KLIN");
    EXPECT_EQ(unterschiede(wiederhergestellt, inhalt(inst / "data_old" / backup)), "");
    for (const auto& [tabelle, saetze] : vorUpdate) EXPECT_EQ(wiederhergestellt.at(tabelle), saetze) << tabelle;
    for (const char* tabelle : {"diabetik.dbf", "verlauf.dbf", "system/diction.dbf"})
        EXPECT_EQ(pruefe(inst / "daten/KLIN" / tabelle), "") << tabelle;

    // The updated state is kept, and the restore is named in fehler.txt.
    const auto vorher = archiveMit(inst, "noxvorwiederherstellung_klin_");
    ASSERT_EQ(vorher.size(), 1u);
    EXPECT_NE(inst.fehlertext().find("daten\\KLIN\\: restored from data_old\\" + backup +
                                     " on request; the state before is kept in data_old\\" + vorher[0]),
              std::string::npos)
        << inst.fehlertext();
    // ... and can itself be restored: the list now has both, newest first.
    const auto zweite = zeilen(inst.starte({"wiederherstellen", "KLIN"}).out);
    ASSERT_EQ(zweite.size(), 2u);
    EXPECT_TRUE(zweite[0].starts_with(vorher[0])) << zweite[0];
    ASSERT_EQ(inst.starte({"wiederherstellen", "KLIN", vorher[0]}).exit_code, 0);
    EXPECT_EQ(unterschiede(tabellenstand(inst / "daten/KLIN"), nachUpdate), "");
}

TEST_F(Wiederherstellen, ArchivesThatAreNotTheDirectorysOwnAreRefusedAndNothingChanges) {
    // A second data directory of the installation with a backup of its own.
    inst.datenverzeichnis("daten/ANDERE", "ANDERE");
    ASSERT_EQ(inst.update().exit_code, 0) << inst.fehlertext();
    const auto fremd = archiveMit(inst, "noxbackup_andere_");
    ASSERT_FALSE(fremd.empty());
    fs::copy_file(inst / "data_old" / fremd[0], inst / "data_old/noxbackup_klin_20200101_000000_000_1.zip");
    testsupport::write_file(inst / "data_old/noxbackup_klin_20200101_000000_000_2.zip", "PK\x03\x04 beschaedigt");
    fs::remove(inst / "fehler.txt");
    const auto stand = dateistand(inst / "daten/KLIN");

    struct Fall {
        std::string archiv, grund;
    } faelle[] = {
        {"noxbackup_klin_20200101_000000_000_1.zip", "holds another data directory"},
        {"noxbackup_klin_20200101_000000_000_2.zip", "cannot be read with the backup password"},
        {fremd[0], "is not one of its backups"},
        {"..\\daten\\KLIN\\diabetik.dbf", "is not one of its backups"},
    };
    for (const Fall& f : faelle) {
        const auto r = inst.starte({"wiederherstellen", "daten\\KLIN", f.archiv});
        EXPECT_EQ(r.exit_code, 1) << f.archiv;
        EXPECT_NE(inst.fehlertext().find(f.grund), std::string::npos) << f.archiv << ": " << inst.fehlertext();
        EXPECT_TRUE(dateistand(inst / "daten/KLIN") == stand) << f.archiv;
    }
    EXPECT_TRUE(archiveMit(inst, "noxvorwiederherstellung_").empty());
}

TEST_F(Wiederherstellen, RefusedWhileAnUpdateHoldsTheInstallationAndForAFolderThatIsNoDataDirectory) {
    {
        auto sperre = platform::FileLock::try_take((inst / "noxupdate.lock").string());
        ASSERT_TRUE(sperre);
        const auto stand = dateistand(inst / "daten/KLIN");
        const auto r = inst.starte({"wiederherstellen", "daten\\KLIN", backup});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(inst.fehlertext().find("another update is running"), std::string::npos) << inst.fehlertext();
        EXPECT_TRUE(dateistand(inst / "daten/KLIN") == stand);
    }
    for (const char* ordner : {"daten\\GIBTSNICHT", "daten\\KLIN\\system", "..", "daten"}) {
        const auto r = inst.starte({"wiederherstellen", ordner});
        EXPECT_EQ(r.exit_code, 1) << ordner;
    }
    EXPECT_NE(inst.fehlertext().find("is no data directory of this installation"), std::string::npos);
    EXPECT_EQ(inst.starte({"wiederherstellen"}).exit_code, 2);
}

}  // namespace
