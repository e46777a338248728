// Progress a person can follow: the update names each data directory and
// counts its steps, and the listener noxqueue turns a real run into German
// text with a step bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "platform/files.h"
#include "support/installation.h"

namespace {

using fixture::Installation;
using fixture::Nachricht;

TEST(Fortschritt, EachDataDirectoryIsNamedAndItsStepsCountedBeforeTheyRun) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    inst.datenverzeichnis("daten/PRAXIS", "PRAXIS");
    testsupport::write_file(inst / "Update/daten/system/neu.txt", "new\n");
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    const auto liste = inst.nachrichten();

    for (const std::string name : {"KLINIK", "PRAXIS"}) {
        const Nachricht kopf{"nachrichtparameter", "wbInstUpdateDatenbankVerzeichnis#daten\\" + name + "\\"};
        const auto anfang = std::find(liste.begin(), liste.end(), kopf);
        ASSERT_NE(anfang, liste.end()) << name;
        // Before the copy of the release's system files into it.
        const auto kopie = std::find_if(liste.begin(), liste.end(), [&](const Nachricht& n) {
            return n.body.ends_with("#daten\\" + name + "\\SYSTEM\\neu.txt");
        });
        EXPECT_LT(anfang, kopie) << name;
        // Then one message per step, 1 to N in order, N the same each time;
        // the directory's other messages come between them.
        std::vector<std::string> schritte;
        for (auto n = anfang + 1; n != liste.end() && n->body.find("wbInstUpdateDatenbankVerzeichnis") == std::string::npos; ++n)
            if (n->body.starts_with("wbInstUpdateDatenbankSchritt#")) {
                EXPECT_EQ(n->label, "fortschritt");
                schritte.push_back(n->body.substr(n->body.find('#') + 1));
            }
        ASSERT_GT(schritte.size(), 100u) << name;
        const std::string anzahl = std::to_string(schritte.size());
        for (size_t i = 0; i < schritte.size(); ++i) EXPECT_EQ(schritte[i], std::to_string(i + 1) + "#" + anzahl);
    }
}

// The listener started with --pid of the update, as scripts/demo.sh starts
// it: the update begins once the listener's queue exists.
TEST(Fortschritt, ListenerShowsARealUpdateAsGermanTextWithAStepBarAndEndsWithIt) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    inst.datenverzeichnis("daten/PRAXIS", "PRAXIS");
    const std::string schlange = "/noxfortschritt" + platform::unique_name();
    const std::string skript =
        "cd \"$1\" || exit 9\n"
        "( while [ ! -e \"$3\" ]; do sleep 0.05; done\n"
        "  TMPDIR=\"$6\" exec \"$4\" update \"$2\" de-DE >update.out 2>&1 ) &\n"
        "update=$!\n"
        "\"$5\" \"$2\" --pid \"$update\" --ready-file \"$3\" --language de-DE --timeout 300\n"
        "status=$?\n"
        "wait \"$update\"; echo \"update $?\" >&2\n"
        "exit $status\n";
    auto r = testsupport::run({"/bin/sh", "-c", skript, "sh", inst.root().string(), schlange,
                               (inst.temp() / "bereit").string(), testsupport::bin("noxupdate").string(),
                               testsupport::bin("noxqueue").string(), inst.temp().string()});
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out << inst.fehlertext();
    EXPECT_NE(r.err.find("update 0"), std::string::npos) << r.err;

    // Every key became text: nothing of the form "wbName..." is left. (The
    // copied folders' names are lower case and may hold a "wb" of their own.)
    EXPECT_FALSE(std::regex_search(r.out, std::regex("wb[A-Z]"))) << r.out;
    for (const char* text : {"Die Aktualisierung der Datenbank beginnt\n", "Die Sicherung wird erstellt\n",
                             "Aktualisiere daten\\KLINIK\\verlauf.dbf\n", "Bearbeite daten\\PRAXIS\\version.dbf\n",
                             "Felder werden umbenannt: diabetik\n", "Bereinigung der Datenbank: Kostentr\xC3\xA4ger\n"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;

    // Each data directory as a heading, its bar full at its last step before
    // the next heading.
    const size_t klinik = r.out.find("Datenverzeichnis daten\\KLINIK\\\n");
    const size_t praxis = r.out.find("Datenverzeichnis daten\\PRAXIS\\\n");
    ASSERT_NE(klinik, std::string::npos) << r.out;
    ASSERT_NE(praxis, std::string::npos) << r.out;
    EXPECT_LT(klinik, praxis);
    const std::regex voll("Schritt \\[#{30}\\] ([0-9]+)/\\1\n");
    std::smatch m;
    const std::string erster = r.out.substr(klinik, praxis - klinik);
    EXPECT_TRUE(std::regex_search(erster, m, voll)) << erster;
    const std::string zweiter = r.out.substr(praxis);
    EXPECT_TRUE(std::regex_search(zweiter, m, voll)) << zweiter;
    EXPECT_NE(zweiter.find("Schritt [------------------------------] 1/"), std::string::npos);
}

}  // namespace
