// Whole updates of a demo installation of an older release: encrypted
// tables, scrambled passwords, legacy proxy values. The backup comes first
// and holds the decrypted tables; afterwards every table is plain, the
// passwords are digests and the proxy values in the current form; a second
// run changes nothing. A wrong table key stops before the clinic's data are
// touched, and an update killed at any moment ends, when run again, with
// the tables of an uninterrupted run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "support/abbruch.h"
#include "support/treiber.h"
#include "platform/paths.h"
#include "prozeduren/dbfcrypt.h"
#include "basis/einstellungen.h"
#include "prozeduren/strdecrypt.h"
#include "server/cipher.h"
#include "server/digest.h"
#include "server/server.h"

extern char** environ;

namespace {

using namespace fixture;
using namespace xbase;

// A demo installation written once per set of options and copied for each test.
class Demo {
public:
    explicit Demo(const std::vector<std::string>& optionen) {
        std::vector<std::string> argv{testsupport::bin("noxdemo").string(), (vorlage_ / "inst").string()};
        argv.insert(argv.end(), optionen.begin(), optionen.end());
        auto r = testsupport::run(argv);
        if (r.exit_code != 0) throw std::runtime_error("noxdemo failed: " + r.err);
    }
    // A fresh copy in `ziel`.
    fs::path kopie(const fs::path& ziel) const {
        fs::copy(vorlage_ / "inst", ziel / "inst", fs::copy_options::recursive);
        fs::create_directories(ziel / "tmp");
        return ziel / "inst";
    }

private:
    testsupport::TempDir vorlage_;
};

const Demo& verschluesselteDemo() {
    static const Demo demo({"--patients", "8", "--encrypt"});
    return demo;
}

// Runs noxupdate in `root` with its own system temporary folder; with
// `abbruchNach` the run is killed once the queue holds that many messages.
int update(const fs::path& root, std::optional<size_t> abbruchNach = std::nullopt) {
    std::function<bool(const std::string&)> abbrechen;
    if (abbruchNach)
        abbrechen = [n = *abbruchNach](const std::string& text) {
            return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= n;
        };
    return fixture::starteUpdate(root, abbrechen, root.parent_path() / "tmp");
}

size_t nachrichtenzahl(const fs::path& root) {
    const std::string text = testsupport::read_file(root / "nachrichten.txt");
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::vector<fs::path> archive(const fs::path& root, const std::string& praefix) {
    std::vector<fs::path> liste;
    for (const auto& e : fs::directory_iterator(root / "data_old"))
        if (e.path().filename().string().starts_with(praefix)) liste.push_back(e.path());
    std::sort(liste.begin(), liste.end());
    return liste;
}

einstellungen demoEinstellungen(const fs::path& root) {
    return einstellungen::lesen((root / "noxupdate.ini").string());
}

std::string plainValue(const std::vector<Satz>& registry, const std::string& item) {
    for (const Satz& s : registry)
        if (s.at("item") == item) return s.at("val");
    return "<fehlt>";
}

// Stored settings in the current form are encrypted afresh every time they
// are written (new salt and nonce): compared by what they hold; sensor
// tables by their patient. Moved photos get a new unique file name in every
// run: compared by extension.
std::map<std::string, std::vector<Satz>> vergleichbar(std::map<std::string, std::vector<Satz>> stand,
                                                      const std::string& speicher) {
    stand = sensortabellenJePatient(std::move(stand));   // sensor table names are drawn anew in every run
    for (auto& [rel, saetze] : stand) {
        if (rel.ends_with("system/registry.dbf")) {
            for (Satz& s : saetze)
                if (auto klar = server::decrypt_stored_value(s["val"], speicher)) s["val"] = "<gespeichert:" + *klar + ">";
        } else if (rel.ends_with("fotos.dbf")) {
            for (Satz& s : saetze) {
                const auto punkt = s["foto_pfad"].rfind('.');
                s["foto_pfad"] = "<neu>" + (punkt == std::string::npos ? "" : s["foto_pfad"].substr(punkt));
            }
        }
    }
    return stand;
}

TEST(Lauf, EncryptedInstallationIsUpdatedAndASecondRunChangesNothing) {
    testsupport::TempDir dir;
    const fs::path root = verschluesselteDemo().kopie(dir.path());
    const einstellungen ini = demoEinstellungen(root);
    for (const char* klinik : {"PRAX01", "KLIN02"})
        ASSERT_FALSE(istKlartextTyp(testsupport::read_file(root / "daten" / klinik / "diabetik.dbf").at(0)));

    ASSERT_EQ(update(root), 0) << testsupport::read_file(root / "nachrichten.txt");
    EXPECT_EQ(fixture::fehlerOhneBerichte(root), "");

    for (const std::string klinik : {"PRAX01", "KLIN02"}) {
        SCOPED_TRACE(klinik);
        const fs::path daten = root / "daten" / klinik;
        // The backup holds the decrypted tables of the older release.
        const auto sicherung = archive(root, "noxbackup_" + platform::lower(klinik) + "_");
        ASSERT_EQ(sicherung.size(), 1u);
        testsupport::TempDir aus;
        ASSERT_TRUE(server::Datenserver{}.entpacken(sicherung[0].string(), ini.schluessel("sicherung"),
                                                    aus.path().string(), "*.*"));
        for (const auto& [rel, inhalt] : dateistand(aus.path())) {
            EXPECT_FALSE(rel.ends_with(".cdx")) << rel;
            EXPECT_FALSE(rel.starts_with("anonym/")) << rel;
            if (rel.ends_with(".dbf")) {
                EXPECT_TRUE(istKlartextTyp(inhalt.at(0))) << rel;
            }
        }
        // Every table of the data directory is plain and readable.
        for (const auto& e : fs::recursive_directory_iterator(daten))
            if (e.path().extension() == ".dbf") {
                EXPECT_TRUE(istKlartextTyp(testsupport::read_file(e.path()).at(0))) << e.path();
            }
        EXPECT_FALSE(fs::exists(daten / "system/update_in_arbeit.txt"));

        // Passwords became the digests of the unscrambled old passwords.
        const auto alt = lese(aus / "system/login.dbf");
        ASSERT_FALSE(alt.empty());
        EXPECT_EQ(alt[0].count("pwhash"), 0u) << "the backup holds the older structure: it came first";
        const auto neu = lese(daten / "system/login.dbf");
        ASSERT_EQ(alt.size(), neu.size());
        for (size_t i = 0; i < neu.size(); ++i) {
            EXPECT_EQ(neu[i].at("passwd"), "");
            EXPECT_EQ(neu[i].at("pwhash"), server::md5_hex(strdecrypt(alt[i].at("passwd"))));
        }
        // Proxy and e-mail values are in the current stored form.
        const auto registry = lese(daten / "system/registry.dbf");
        const std::string host = platform::lower(klinik) + ".example.org";
        const std::string speicher = ini.schluessel("speicher");
        EXPECT_EQ(server::decrypt_stored_value(plainValue(registry, "klinmail"), speicher),
                  std::optional<std::string>("praxis@" + host));
        EXPECT_EQ(server::decrypt_stored_value(plainValue(registry, "proxypassw"), speicher),
                  std::optional<std::string>("Demo-" + klinik));
    }

    // The independent engine reads every table the update wrote.
    auto r = testsupport::python(R"(
import dbf, os, sys
n = 0
for base, dirs, files in os.walk(sys.argv[1]):
    for f in files:
        if f.lower().endswith('.dbf'):
            t = dbf.Table(os.path.join(base, f)); t.open(dbf.READ_ONLY)
            for rec in t:
                for name in t.field_names: rec[name]
            t.close(); n += 1
print(n)
)", {(root / "daten").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_GT(std::stoi(r.out.empty() ? "0" : r.out), 40);

    // A second run: the same tables.
    const std::string speicher = ini.schluessel("speicher");
    const auto nachErstemLauf = vergleichbar(tabellenstand(root / "daten"), speicher);
    ASSERT_EQ(update(root), 0);
    EXPECT_EQ(fixture::fehlerOhneBerichte(root), "");
    EXPECT_EQ(unterschiede(vergleichbar(tabellenstand(root / "daten"), speicher), nachErstemLauf), "");
}

TEST(Lauf, WrongTableKeyLeavesTheClinicsDataAsTheyWere) {
    testsupport::TempDir dir;
    const fs::path root = verschluesselteDemo().kopie(dir.path());
    const std::string richtig = testsupport::read_file(root / "noxupdate.ini");
    testsupport::write_file(root / "noxupdate.ini", [&] {
        // The same file with another table key of the right length.
        std::string text = richtig;
        const auto anfang = text.find("tabelle");
        const auto ende = text.find('\n', anfang);
        std::string falsch = "tabelle = ";
        for (int i = 0; i < 35; ++i) falsch += (i ? "," : "") + std::to_string('a' + i % 26);
        return text.replace(anfang, ende - anfang, falsch);
    }());
    // The key is tried on a copy before the first step: the directory is
    // left exactly as it was, release-owned files included.
    const auto klinVorher = dateistand(root / "daten/KLIN02");
    const auto praxVorher = dateistand(root / "daten/PRAX01");

    EXPECT_NE(update(root), 0);
    const std::string fehler = testsupport::read_file(root / "fehler.txt");
    EXPECT_EQ(std::count(fehler.begin(), fehler.end(), '\n'), 1) << fehler;
    EXPECT_NE(fehler.find("KLIN02"), std::string::npos) << fehler;
    EXPECT_NE(fehler.find("diabetik.dbf"), std::string::npos) << fehler;
    EXPECT_EQ(dateistand(root / "daten/KLIN02"), klinVorher);
    EXPECT_EQ(dateistand(root / "daten/PRAX01"), praxVorher) << "the next data directory is not reached";
    EXPECT_TRUE(archive(root, "noxbackup_").empty());

    // With the right key a later run updates both.
    testsupport::write_file(root / "noxupdate.ini", richtig);
    fs::remove(root / "fehler.txt");
    ASSERT_EQ(update(root), 0);
    EXPECT_EQ(fixture::fehlerOhneBerichte(root), "");
    EXPECT_EQ(archive(root, "noxbackup_").size(), 2u);
    EXPECT_TRUE(istKlartextTyp(testsupport::read_file(root / "daten/PRAX01/verlauf.dbf").at(0)));
}

TEST(Lauf, KilledAtAnyMomentAndRunAgainEndsLikeACleanRun) {
    const Demo klein({"--patients", "4", "--legacy"});
    testsupport::TempDir sauberDir;
    const fs::path sauber = klein.kopie(sauberDir.path());
    ASSERT_EQ(update(sauber), 0);
    const std::string speicher = demoEinstellungen(sauber).schluessel("speicher");
    const auto erwartet = vergleichbar(tabellenstand(sauber / "daten"), speicher);
    const size_t gesamt = nachrichtenzahl(sauber);
    ASSERT_GT(gesamt, 10u);

    // From the backup's message (the second) to the last one; two kill
    // points at a time, each in an installation of its own.
    constexpr size_t kPunkte = 8;
    auto pruefe = [&](size_t i) {
        const size_t nach = 2 + i * (gesamt - 3) / (kPunkte - 1);
        SCOPED_TRACE("killed after message " + std::to_string(nach) + " of " + std::to_string(gesamt));
        testsupport::TempDir dir;
        const fs::path root = klein.kopie(dir.path());
        update(root, nach);
        const bool markiert = fs::exists(root / "daten/system/update_in_arbeit.txt");
        ASSERT_EQ(update(root), 0) << testsupport::read_file(root / "fehler.txt");
        EXPECT_EQ(unterschiede(vergleichbar(tabellenstand(root / "daten"), speicher), erwartet), "");
        EXPECT_FALSE(fs::exists(root / "daten/system/update_in_arbeit.txt"));
        if (markiert) {
            EXPECT_EQ(archive(root, "noxabbruch_").size(), 1u) << "the interrupted state is kept";
            EXPECT_NE(testsupport::read_file(root / "fehler.txt").find("interrupted"), std::string::npos);
        }
    };
    for (size_t i = 0; i < kPunkte; i += 2) {
        std::thread zweiter(pruefe, i + 1);
        pruefe(i);
        zweiter.join();
    }
}

}  // namespace
