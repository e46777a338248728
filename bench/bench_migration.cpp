// Benchmark of the table structure migration on a demo installation: the
// rebuild of every table from its template (updfiles), the pack of every
// table (packdbf) and the index rebuild that follows, against copying the
// data directory with cp -r in the same run.
//
//   bench_migration [PATIENTS]      (default 20000)
//
// The demo installation is written by the noxdemo beside this program, as
// one data set directly in daten\. Prints the times and their ratio.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

double sekunden(const std::chrono::steady_clock::time_point& seit) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - seit).count();
}

uint64_t groesse(const fs::path& ordner) {
    uint64_t summe = 0;
    for (const auto& e : fs::recursive_directory_iterator(ordner))
        if (e.is_regular_file()) summe += e.file_size();
    return summe;
}

}  // namespace

int main(int argc, char** argv) {
    const int patienten = argc > 1 ? std::atoi(argv[1]) : 20000;
    const fs::path programme = fs::canonical("/proc/self/exe").parent_path();
    const fs::path root = fs::temp_directory_path() / ("bench_migration_" + std::to_string(::getpid()));
    fs::remove_all(root);
    if (platform::run_and_wait((programme / "noxdemo").string(),
                               {root.string(), "--legacy", "--patients", std::to_string(patienten)}) != 0) {
        std::fprintf(stderr, "noxdemo failed\n");
        return 1;
    }
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    fs::current_path(root);

    auto start = std::chrono::steady_clock::now();
    if (platform::run_and_wait("/bin/cp", {"-r", "daten", "daten_kopie"}) != 0) return 1;
    const double kopie = sekunden(start);
    fs::remove_all("daten_kopie");

    double schritte = 0;
    {
        dbupdate treiber;
        treiber._signaturbearbeitung = "";
        treiber.importverzeichnisseermitteln(true);
        start = std::chrono::steady_clock::now();
        treiber.updfiles();
        const double aufbau = sekunden(start);
        auto mitte = std::chrono::steady_clock::now();
        treiber.packdbf();
        const double packen = sekunden(mitte);
        mitte = std::chrono::steady_clock::now();
        treiber.indexreorganisation();
        const double index = sekunden(mitte);
        schritte = sekunden(start);
        std::printf("updfiles %.2f s, packdbf %.2f s, index rebuild %.2f s\n", aufbau, packen, index);
        treiber.loescheBlankoTabellen();
    }
    std::printf("patients %d, data directory %.1f MB\n", patienten, groesse("daten") / 1e6);
    std::printf("cp -r %.2f s, migration %.2f s, ratio %.2f (goal at most 4)\n", kopie, schritte,
                schritte / kopie);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
