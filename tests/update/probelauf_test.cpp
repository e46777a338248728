// The dry run "pruefen": the installation is byte for byte as it was, the
// report's record counts per step are those of a real update, the JSON
// report parses, and a failing update is reported without a line in the
// installation's fehler.txt.
#include <gtest/gtest.h>

#include "einstieg/noxupdate.h"
#include "klassen/updatedb/dbupdate.h"
#include "platform/paths.h"
#include "support/installation.h"

namespace {

using namespace fixture;

// "daten\klin\ 15 updfiles 0 12 0" lines of a JSON report, as Python reads it.
std::vector<std::string> schrittzeilen(const std::string& json) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "bericht.json", json);
    const auto r = testsupport::python(
        "import sys, json\n"
        "d = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "for v in d['verzeichnisse']:\n"
        "    for s in v['schritte']:\n"
        "        print(v['verzeichnis'], s['nummer'], s['operation'], s['geaendert'], s['angefuegt'], s['geloescht'])\n",
        {(dir / "bericht.json").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> zeilen;
    size_t anfang = 0;
    while (anfang < r.out.size()) {
        const size_t ende = r.out.find('\n', anfang);
        zeilen.push_back(r.out.substr(anfang, ende - anfang));
        anfang = ende + 1;
    }
    return zeilen;
}

TEST(Probelauf, LeavesTheInstallationAsItWasAndCountsWhatTheRealUpdateWrites) {
    Installation probe;
    probe.datenverzeichnis("daten/KLIN", kKlinik);
    const auto vorher = dateistand(probe.root());
    const auto r = probe.starte({"pruefen", "keineschlange", "de-DE", "--json"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(dateistand(probe.root()) == vorher);
    EXPECT_FALSE(fs::exists(probe / "data_old"));
    EXPECT_FALSE(fs::exists(probe / "fehler.txt"));
    const auto bericht = schrittzeilen(r.out);
    EXPECT_FALSE(bericht.empty());

    // The same installation updated for real, in this process, with the
    // engine's counts of that run.
    Installation echt;
    echt.datenverzeichnis("daten/KLIN", kKlinik);
    std::vector<std::string> gezaehlt;
    {
        const ImVerzeichnis hier(echt);
        dbupdate d;
        ASSERT_TRUE(aktualisiere(d, "keineschlange", "de-DE")) << echt.fehlertext();
        for (const auto& s : d._schrittbilanz)
            if (s.saetze != xbase::ChangeCounts{})
                gezaehlt.push_back(platform::lower(s.verzeichnis) + " " + std::to_string(s.nummer) + " " + s.operation +
                                   " " + std::to_string(s.saetze.changed) + " " + std::to_string(s.saetze.appended) +
                                   " " + std::to_string(s.saetze.deleted));
    }
    EXPECT_EQ(bericht, gezaehlt);
}

TEST(Probelauf, TextReportNamesStructureChangesJournalAndAFailureWithoutWritingIt) {
    Installation probe;
    probe.datenverzeichnis("daten/KLIN", kKlinik);
    {
        const auto text = probe.starte({"pruefen", "keineschlange", "de-DE"});
        ASSERT_EQ(text.exit_code, 0) << text.err;
        for (const char* erwartet : {"daten\\klin\\\n", "journal entries written: ", "records written by step",
                                     "failures: none", "what the real update is expected to take"})
            EXPECT_NE(text.out.find(erwartet), std::string::npos) << erwartet << "\n" << text.out;
    }
    // A damaged table ends the update of its directory: the report says so,
    // the installation's fehler.txt stays as it was.
    testsupport::write_file(probe.klinik("kaputt.dbf"), std::string("\x30\x7d\x01\x01", 4) + std::string(60, '\xff'));
    const auto vorher = dateistand(probe.root());
    const auto r = probe.starte({"pruefen", "keineschlange", "de-DE"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("kaputt.dbf"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("failures: none"), std::string::npos);
    EXPECT_TRUE(dateistand(probe.root()) == vorher);
}

}  // namespace
