// Benchmark of the visit, examination, medication, photo and relatives
// conversions on a demo installation: each step timed on its own after the
// structure migration, in the order of the update, against a plain copy of
// the tables it changes with one index build of them, measured in the same
// round after the steps (the tables at their final size). Each round starts
// from the data as the demo wrote them; every figure is the median of the
// rounds, each ratio the median of the rounds' ratios.
//
//   bench_untersuchungen [PATIENTS [ROUNDS]]      (default 20000 patients, 3 rounds)
//
// A second column gives each step against the copy of the visit table (the
// largest table the steps read) with one index build of it.
//
// The demo installation is written by the noxdemo beside this program, as
// one data set directly in daten\.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "demo_installation.h"
#include "phasen.h"
#include "platform/process.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace fs = std::filesystem;

namespace {

double sekunden(const std::function<void()>& f) { return bench::timed("", f).wall; }

// cp of the tables' files into daten/vergleich/, then an index build of each copy.
double vergleich(const std::vector<std::string>& tabellen) {
    fs::remove_all("daten/vergleich");
    fs::create_directories("daten/vergleich");
    ::sync();
    return sekunden([&] {
        for (const std::string& name : tabellen) {
            for (const char* endung : {".dbf", ".fpt", ".cdx"}) {
                const fs::path quelle = "daten/" + name + endung;
                if (fs::exists(quelle)) fs::copy_file(quelle, "daten/vergleich/" + name + endung);
            }
            const fs::path kopie = "daten/vergleich/" + name + ".dbf";
            if (!fs::exists(kopie)) continue;
            auto t = xbase::Table::open(kopie, {.mode = xbase::OpenMode::Exclusive});
            t.reindex();
        }
    });
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Schritt {
    const char* name;
    std::function<void(dbupdate&)> lauf;
    std::vector<std::string> aendert = {"verlauf"};   // the tables it changes
    bool gemessen = true;                             // false: run for the steps after it only
};

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_untersuchungen");
    const fs::path root = bench::demoInstallation("bench_untersuchungen", patienten, {"--legacy"});

    const std::vector<Schritt> schritte = {
        {"medikat_2", [](dbupdate& d) { d.medikat_2(); }, {"medikat"}},
        {"updategehirn", [](dbupdate& d) { d.updategehirn(); }, {"gehirn"}},
        {"copy_aerzte", [](dbupdate& d) { d.copy_aerzte(); }, {"nox_arzt", "nox_arzt_stamm"}},
        {"updateverwandte", [](dbupdate& d) { d.updateverwandte(); }, {"verwandt", "verw_stamm", "diab_verw", "verw_verlauf"}},
        {"check_stat3", [](dbupdate& d) { d.check_stat3(); }, {"stat3"}},
        {"check_wbf", [](dbupdate& d) { d.check_wbf(); }},
        {"aufdat_to_untdat", [](dbupdate& d) { d.aufdat_to_untdat(); }},
        {"copyherzergo", [](dbupdate& d) { d.copyherzergo(); }},
        {"amb2stat", [](dbupdate& d) { d.amb2stat(); }, {"verlauf2"}},
        {"statgrund", [](dbupdate& d) { d.statgrund(); }},
        {"verl2toverl", [](dbupdate& d) { d.verl2toverl(); }},
        {"indexreorganisation", [](dbupdate& d) { d.indexreorganisation(); }, {}, false},
        {"verlauf_weitereunters", [](dbupdate& d) { d.verlauf_weitereunters(); }},
        {"uebernahmefussuntersuchung", [](dbupdate& d) { d.uebernahmefussuntersuchung(); }},
        {"uebernahmegradbehinderung", [](dbupdate& d) { d.uebernahmegradbehinderung(); }},
        {"uebernahmemitbetreuung", [](dbupdate& d) { d.uebernahmemitbetreuung(); }},
        {"medikat_1", [](dbupdate& d) { d.medikat_1(); }},
        {"updateverlauf", [](dbupdate& d) { d.updateverlauf(); }},
        {"updatemedikation", [](dbupdate& d) { d.updatemedikation(); }},
        {"updateaugenbefund", [](dbupdate& d) { d.updateaugenbefund(); }},
        {"updateschwangerschaft", [](dbupdate& d) { d.updateschwangerschaft(); }},
        {"updateschulung", [](dbupdate& d) { d.updateschulung(); }},
        {"updateblutdrucklang", [](dbupdate& d) { d.updateblutdrucklang(); }},
        {"updatecoping", [](dbupdate& d) { d.updatecoping(); }},
        {"updateneuropat", [](dbupdate& d) { d.updateneuropat(); }},
        {"updatepsychsoz", [](dbupdate& d) { d.updatepsychsoz(); }},
        {"updatefotodoku", [](dbupdate& d) { d.updatefotodoku(); }},
        {"ueberahmefreiefelder", [](dbupdate& d) { d.ueberahmefreiefelder(); }, {"verlauf", "medikat"}},
        {"bereinigeKeineSchulung", [](dbupdate& d) { d.bereinigeKeineSchulung(); }},
    };
    const int runden = argc > 2 ? std::atoi(argv[2]) : 3;
    if (runden <= 0) {
        std::fprintf(stderr, "usage: bench_untersuchungen [PATIENTS [ROUNDS]]\n");
        return 2;
    }
    if (platform::run_and_wait("/bin/cp", {"-a", "daten", "urstand"}) != 0) return 1;

    // Per step: the times, and the ratios to its own reference and to the
    // visit table's, one of each per round.
    std::vector<std::vector<double>> zeiten(schritte.size()), eigene(schritte.size()), besuchsweise(schritte.size());
    std::vector<double> besuchsbezuege;
    std::map<std::vector<std::string>, std::vector<double>> bezuege;
    for (int r = 0; r < runden; ++r) {
        if (r > 0) {
            fs::remove_all("daten");
            if (platform::run_and_wait("/bin/cp", {"-a", "urstand", "daten"}) != 0) return 1;
            ::sync();
        }
        std::vector<double> z;
        {
            dbupdate treiber;
            treiber._signaturbearbeitung = "";
            treiber.importverzeichnisseermitteln(true);
            // The structures of the release first, as the update brings them.
            treiber.updfiles();
            for (const Schritt& s : schritte) z.push_back(sekunden([&] { s.lauf(treiber); }));
            treiber.loescheBlankoTabellen();
        }
        std::map<std::vector<std::string>, double> bezug;
        for (const Schritt& s : schritte)
            if (s.gemessen && !bezug.count(s.aendert)) bezug[s.aendert] = vergleich(s.aendert);
        const double besuchsbezug = bezug.at({"verlauf"});
        besuchsbezuege.push_back(besuchsbezug);
        for (const auto& [tabellen, sekunden] : bezug) bezuege[tabellen].push_back(sekunden);
        for (size_t i = 0; i < schritte.size(); ++i) {
            zeiten[i].push_back(z[i]);
            if (!schritte[i].gemessen) continue;
            eigene[i].push_back(z[i] / bezug.at(schritte[i].aendert));
            besuchsweise[i].push_back(z[i] / besuchsbezug);
        }
    }
    const auto besuche = xbase::Table::open("daten/verlauf.dbf").record_count();

    std::printf("patients %d, %u visit records, median of %d rounds; reference of verlauf (copy + one index build) %.3f s\n",
                patienten, besuche, runden, median(besuchsbezuege));
    std::printf("%-28s %9s %12s %12s  %s\n", "step", "wall s", "x own ref", "x verlauf", "own reference: copy + index of");
    for (size_t i = 0; i < schritte.size(); ++i) {
        const Schritt& s = schritte[i];
        if (!s.gemessen) continue;
        std::string tabellen;
        for (const auto& t : s.aendert) tabellen += (tabellen.empty() ? "" : " ") + t;
        std::printf("%-28s %9.3f %12.2f %12.2f  %s (%.3f s)\n", s.name, median(zeiten[i]), median(eigene[i]),
                    median(besuchsweise[i]), tabellen.c_str(), median(bezuege.at(s.aendert)));
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
