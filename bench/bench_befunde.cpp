// Benchmark of the examination, medication and photo conversions in rounds:
// the steps in the order of the update (the foot-examination flag among
// them) on the legacy demo installation after the structure migration,
// each round from the data as the demo wrote them, every figure the median
// of the rounds.
// The reference is the one the conversions are held to, measured in each
// round beside them: a plain copy of the visit table (the largest table
// they read or change) plus one index build of it, and the same copy
// flushed to disk, the floor for a step that must make its writes durable.
//
//   bench_befunde [PATIENTS [ROUNDS]]      (default 20000 patients, 5 rounds)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "demo_installation.h"
#include "klassen/updatedb/dbupdate.h"
#include "phasen.h"
#include "platform/process.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace fs = std::filesystem;

namespace {

double sekunden(const std::function<void()>& f) { return bench::timed("", f).wall; }

struct Schritt {
    const char* name;
    void (dbupdate::*lauf)();
};

const Schritt schritte[] = {
    {"medikat_2", &dbupdate::medikat_2},
    {"updategehirn", &dbupdate::updategehirn},
    {"aufdat_to_untdat", &dbupdate::aufdat_to_untdat},
    {"copyherzergo", &dbupdate::copyherzergo},
    {"uebernahmefussuntersuchung", &dbupdate::uebernahmefussuntersuchung},
    {"uebernahmegradbehinderung", &dbupdate::uebernahmegradbehinderung},
    {"uebernahmemitbetreuung", &dbupdate::uebernahmemitbetreuung},
    {"medikat_1", &dbupdate::medikat_1},
    {"updatemedikation", &dbupdate::updatemedikation},
    {"updateaugenbefund", &dbupdate::updateaugenbefund},
    {"updateschwangerschaft", &dbupdate::updateschwangerschaft},
    {"updateschulung", &dbupdate::updateschulung},
    {"updateblutdrucklang", &dbupdate::updateblutdrucklang},
    {"updatecoping", &dbupdate::updatecoping},
    {"updateneuropat", &dbupdate::updateneuropat},
    {"updatepsychsoz", &dbupdate::updatepsychsoz},
    {"updatefotodoku", &dbupdate::updatefotodoku},
    {"bereinigeKeineSchulung", &dbupdate::bereinigeKeineSchulung},
};
constexpr size_t anzahl = std::size(schritte);

struct Bezug {
    double kopie = 0, kopie_sync = 0;   // each with the index build
};

// cp of verlauf's files to a folder of their own, then its index built
// from the records of the copy; once plain, once flushed to disk before
// the index build.
Bezug referenz() {
    const std::vector<std::string> dateien = {"daten/verlauf.dbf", "daten/verlauf.fpt", "daten/verlauf.cdx"};
    auto einmal = [&](bool flush) {
        fs::remove_all("vergleich");
        ::sync();
        return sekunden([&] {
            fs::create_directories("vergleich");
            std::vector<std::string> argumente;
            for (const auto& d : dateien)
                if (fs::exists(d)) argumente.push_back(d);
            argumente.push_back("vergleich");
            if (platform::run_and_wait("/bin/cp", argumente) != 0) std::exit(1);
            if (flush) bench::fsyncBaum("vergleich");
            // Built anew from the records: a copy whose index is known to
            // hold its tags already would be passed over.
            auto t = xbase::Table::open("vergleich/verlauf.dbf", {.mode = xbase::OpenMode::Exclusive});
            std::vector<xbase::TagDef> tags;
            for (const auto& tag : t.tags()) tags.push_back(tag.def);
            t.set_tags({});
            t.set_tags(tags);
        });
    };
    Bezug b;
    b.kopie = einmal(false);
    b.kopie_sync = einmal(true);
    fs::remove_all("vergleich");
    return b;
}

// One round on the data as the demo wrote them: the structure migration
// untimed (the driver remembers what it carried over early, as in an
// update), the reference, then the steps.
std::vector<double> runde(Bezug& bezug) {
    std::vector<double> zeiten;
    dbupdate treiber;
    treiber._signaturbearbeitung = "";
    treiber.importverzeichnisseermitteln(true);
    treiber.updfiles();
    bezug = referenz();
    ::sync();
    for (const Schritt& s : schritte) zeiten.push_back(sekunden([&] { (treiber.*s.lauf)(); }));
    treiber.loescheBlankoTabellen();
    return zeiten;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_befunde");
    const int runden = argc > 2 ? std::atoi(argv[2]) : 5;
    if (runden <= 0) {
        std::fprintf(stderr, "usage: bench_befunde [PATIENTS [ROUNDS]]\n");
        return 2;
    }
    const fs::path root = bench::demoInstallation("bench_befunde", patienten, {"--legacy"});
    if (platform::run_and_wait("/bin/cp", {"-a", "daten", "urstand"}) != 0) return 1;

    std::vector<std::vector<double>> zeiten(anzahl);
    std::vector<double> kopie, kopie_sync;
    for (int r = 0; r < runden; ++r) {
        if (r > 0) {
            fs::remove_all("daten");
            if (platform::run_and_wait("/bin/cp", {"-a", "urstand", "daten"}) != 0) return 1;
        }
        Bezug b;
        const std::vector<double> z = runde(b);
        kopie.push_back(b.kopie);
        kopie_sync.push_back(b.kopie_sync);
        for (size_t i = 0; i < anzahl; ++i) zeiten[i].push_back(z[i]);
    }

    const double plain = median(kopie), sicher = median(kopie_sync);
    std::printf("patients %d, %u visit records, median of %d rounds\n", patienten,
                xbase::Table::open("daten/verlauf.dbf").record_count(), runden);
    std::printf("reference: cp of verlauf + index build %.3f s, cp + fsync + index build %.3f s\n", plain, sicher);
    std::printf("%-28s %9s %9s %14s %20s\n", "step", "median s", "max s", "x (cp + index)", "x (cp+fsync + index)");
    for (size_t i = 0; i < anzahl; ++i) {
        const double m = median(zeiten[i]);
        std::printf("%-28s %9.3f %9.3f %14.2f %20.2f\n", schritte[i].name, m,
                    *std::max_element(zeiten[i].begin(), zeiten[i].end()), m / plain, m / sicher);
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
