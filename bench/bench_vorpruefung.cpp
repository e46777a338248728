// Benchmark of the check that reads every table of a data directory before
// the update changes anything in it, against the whole update of the same
// installation in the same run.
//
//   bench_vorpruefung [PATIENTS]      (default 20000)
//
// The demo installation is written by the noxdemo beside this program. The
// check runs in this process for each data directory; the update then runs
// as noxupdate does for the installer (the check included), so the share
// of the check in the whole update is the ratio shown.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/process.h"
#include "demo_installation.h"

namespace fs = std::filesystem;

namespace {

double sekunden(const std::chrono::steady_clock::time_point& seit) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - seit).count();
}


}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_vorpruefung");
    const fs::path root = bench::demoInstallation("bench_vorpruefung", patienten);

    const double mb = bench::groesse("daten") / 1e6;
    double pruefung = 0;
    int verzeichnisse = 0;
    {
        dbupdate treiber;
        for (const auto& e : platform::list("daten", "*", platform::ListKind::Directories)) {
            treiber._signaturbearbeitung = treiber.programmtext(e.name) + "\\";
            const auto start = std::chrono::steady_clock::now();
            treiber.pruefeTabellenVorUpdate();
            pruefung += sekunden(start);
            ++verzeichnisse;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const int ende = platform::run_and_wait((bench::programme() / "noxupdate").string(), {"update", "keineschlange", "de-DE"});
    const double update = sekunden(start);
    if (ende != 0) {
        std::fprintf(stderr, "noxupdate ended with exit status %d\n", ende);
        return 1;
    }

    std::printf("patients %d, %d data directories, %.1f MB\n", patienten, verzeichnisse, mb);
    std::printf("%-36s %8s\n", "phase", "wall s");
    std::printf("%-36s %8.2f\n", "check of every table (all dirs)", pruefung);
    std::printf("%-36s %8.2f\n", "whole update (check included)", update);
    std::printf("ratio check / whole update %.3f\n", pruefung / update);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
