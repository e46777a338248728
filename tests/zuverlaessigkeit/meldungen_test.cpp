// Failures named as they are: a missing settings file, a missing or
// malformed table key, a missing dbfenc and a wrong key are different
// lines, each naming what it concerns and never the key; and when
// fehler.txt itself cannot be written, the failure's own line still
// reaches standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "support/installation.h"
#include "zuverlaessigkeit/lauf.h"

namespace {

namespace fs = std::filesystem;
using fixture::Installation;

std::string ohneZeile(std::string text, const std::string& anfang) {
    const auto pos = text.find(anfang);
    return text.erase(pos, text.find('\n', pos) - pos + 1);
}

// noxupdate copied to a folder of its own, so that no dbfenc lies beside it.
fs::path allein(const Installation& inst) {
    const fs::path ordner = inst.root().parent_path() / "allein";
    fs::create_directories(ordner);
    fs::copy_file(testsupport::bin("noxupdate"), ordner / "noxupdate");
    return ordner / "noxupdate";
}

TEST(Meldungen, EachCauseOfAKeyFailureHasItsOwnLine) {
    const std::string falsch = "Falscher-Schluessel-0123456789ABCDE";
    struct Fall {
        const char* name;
        std::function<void(const Installation&)> vorbereiten;
        const char* zeile;   // a pattern of the one line
        bool ohneDbfenc = false;
    };
    const std::vector<Fall> faelle = {
        {"settings file missing", [](const Installation& inst) { fs::remove(inst / "noxupdate.ini"); },
         R"(settings file noxupdate\.ini not found in the installation root; it must hold \[schluessel\] tabelle .*)"},
        {"table key missing",
         [](const Installation& inst) {
             testsupport::write_file(inst / "noxupdate.ini", ohneZeile(fixture::einstellungsdatei(), "tabelle "));
         },
         R"(settings file noxupdate\.ini lacks the value \[schluessel\] tabelle .*)"},
        {"key codes that are no numbers",
         [](const Installation& inst) {
             std::string text = fixture::einstellungsdatei();
             const auto pos = text.find("tabelle ");
             text.insert(text.find('\n', pos), ",x7");
             testsupport::write_file(inst / "noxupdate.ini", text);
         },
         R"(settings file noxupdate\.ini: \[schluessel\] tabelle is not a list of character codes 1\.\.255 .*)"},
        {"wrong key",
         [&](const Installation& inst) { testsupport::write_file(inst / "noxupdate.ini", fixture::einstellungsdatei(falsch)); },
         R"(.*\\daten\\KLINIK\\(diabetik|verlauf)\.dbf: the table key does not decrypt this table .*nothing was changed .*)"},
        {"dbfenc missing", [](const Installation&) {},
         R"(dbfenc was found neither in the installation root nor beside the program .*)", true},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Installation inst;
        zuverl::verschluesselteKlinik(inst);
        fall.vorbereiten(inst);
        const auto vorher = fixture::dateistand(inst / "daten");
        const std::string programm = fall.ohneDbfenc ? allein(inst).string() : testsupport::bin("noxupdate").string();
        auto r = testsupport::run({programm, "update", "keineschlange", "de-DE"}, inst.root());
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::string zeilen = inst.fehlertext();
        EXPECT_TRUE(std::regex_match(zeilen, std::regex(std::string(fall.zeile) + "\n\r"))) << zeilen;
        EXPECT_EQ(zeilen.find(falsch), std::string::npos);
        EXPECT_EQ(zeilen.find(fixture::kTabellenschluessel), std::string::npos);
        EXPECT_EQ(fixture::dateistand(inst / "daten"), vorher);
    }
}

TEST(Meldungen, FailureReachesStandardErrorWhenFehlerTxtCannotBeWritten) {
    Installation inst;
    zuverl::verschluesselteKlinik(inst, {"diabetik.dbf"});
    testsupport::write_file(inst / "noxupdate.ini", fixture::einstellungsdatei("Falscher-Schluessel-0123456789ABCDE"));
    fs::create_directories(inst / "fehler.txt");   // a folder where the file should be
    auto r = inst.update();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("daten\\KLINIK\\diabetik.dbf: the table key does not decrypt this table"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("cannot write fehler.txt"), std::string::npos) << r.err;
}

// The tool's own dbfenc calls get the key on standard input: the command
// line that the system shows for them holds "-" where the key would stand.
TEST(Meldungen, KeyNeverStandsOnDbfencsCommandLine) {
    Installation inst;
    zuverl::verschluesselteKlinik(inst);
    zuverl::ersatzDbfenc(inst);
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    const std::string aufrufe = zuverl::aufrufe(inst);
    EXPECT_EQ(std::count(aufrufe.begin(), aufrufe.end(), '\n'), 2) << "the check and one decryption of both tables\n"
                                                                  << aufrufe;
    EXPECT_EQ(aufrufe.find(fixture::kTabellenschluessel), std::string::npos) << aufrufe;
    EXPECT_TRUE(std::regex_search(aufrufe, std::regex(R"((diabetik|verlauf)\.dbf - 2 )"))) << aufrufe;
    EXPECT_TRUE(std::regex_search(aufrufe, std::regex(R"(diabetik\.dbf \S+verlauf\.dbf - 0 )"))) << aufrufe;
    const std::string zeile = fixture::kTabellenschluessel + "\n";
    EXPECT_EQ(zuverl::eingaben(inst), zeile + zeile);
}

}  // namespace
