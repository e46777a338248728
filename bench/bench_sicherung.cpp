// Benchmark of the pre-update backup on a demo installation: our archive of
// a data directory (written on several threads, read back from disk,
// flushed, renamed) side by side with a threaded 7-Zip AES-256 archive at
// its fastest level and an Info-ZIP archive at level 6 of the same files
// (index files and the anonym folder left out, as the backup does).
//
//   bench_sicherung [PATIENTS [ROUNDS]]     (default 20000 patients, 3 rounds)
//
// Each round runs the three one after the other; the median of the rounds
// is printed, with the ratios to 7-Zip.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "demo_installation.h"
#include "phasen.h"
#include "platform/process.h"
#include "server/zip_archive.h"

namespace fs = std::filesystem;

namespace {

const std::string kKennwort = "Bench-Sicherung-1";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The largest data directory of the demo.
fs::path groesstesVerzeichnis(const fs::path& root) {
    fs::path beste;
    uint64_t groesste = 0;
    for (const auto& e : fs::directory_iterator(root / "daten")) {
        if (!e.is_directory()) continue;
        const uint64_t g = bench::groesse(e.path());
        if (g > groesste) groesste = g, beste = e.path();
    }
    return beste;
}

// A program found on PATH; exits when there is none.
std::string programm(const std::string& name) {
    const std::string suchpfad = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin";
    for (size_t anfang = 0; anfang <= suchpfad.size();) {
        const size_t ende = std::min(suchpfad.find(':', anfang), suchpfad.size());
        const fs::path p = fs::path(suchpfad.substr(anfang, ende - anfang)) / name;
        if (fs::exists(p)) return p.string();
        anfang = ende + 1;
    }
    std::fprintf(stderr, "%s is not installed\n", name.c_str());
    std::exit(1);
}

double laufe(const std::string& name, const std::vector<std::string>& argumente) {
    const std::string pfad = programm(name);
    return bench::timed(name, [&] {
        if (platform::run_and_wait(pfad, argumente) != 0) {
            std::fprintf(stderr, "%s failed\n", name.c_str());
            std::exit(1);
        }
    }).wall;
}

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_sicherung");
    const int runden = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const fs::path root = bench::demoInstallation("bench_sicherung", patienten);
    const fs::path daten = groesstesVerzeichnis(root);
    const fs::path ziel = root / "archive";
    fs::create_directories(ziel);
    server::Exclusions ausschluss;
    ausschluss.file_masks = {"*.cdx"};
    ausschluss.folder_names = {"anonym"};

    std::vector<double> unsere, sieben, info;
    size_t dateien = 0;
    for (int r = 0; r < runden; ++r) {
        fs::remove_all(ziel);
        fs::create_directories(ziel);
        unsere.push_back(bench::timed("ours", [&] {
            dateien = server::pack_folder(daten, ziel / "ours.zip", ausschluss, kKennwort);
        }).wall);
        fs::current_path(daten);
        sieben.push_back(laufe("7z", {"a", "-bd", "-bso0", "-tzip", "-mem=AES256", "-mx=1", "-p" + kKennwort,
                                      "-xr!*.cdx", "-xr!anonym", (ziel / "7z.zip").string(), "."}));
        info.push_back(laufe("zip", {"-q", "-r", "-6", "-P", kKennwort, (ziel / "zip.zip").string(), ".", "-x",
                                     "*.cdx", "-x", "anonym/*"}));
        fs::current_path(root);
    }

    const double mb = static_cast<double>(bench::groesse(daten)) / 1e6;
    const double bezug = median(sieben);
    std::printf("patients %d, data directory %s: %.1f MB, %zu files packed; %u cores; median of %d rounds\n",
                patienten, daten.filename().c_str(), mb, dateien, std::thread::hardware_concurrency(), runden);
    std::printf("%-44s %8s %10s %10s\n", "backup", "wall s", "x 7z -mx1", "archive MB");
    auto zeile = [&](const char* name, const std::vector<double>& zeiten, const char* archiv) {
        std::printf("%-44s %8.3f %10.2f %10.1f\n", name, median(zeiten), median(zeiten) / bezug,
                    static_cast<double>(fs::file_size(ziel / archiv)) / 1e6);
    };
    zeile("ours (write, read back, fsync, rename)", unsere, "ours.zip");
    zeile("7z a -tzip -mem=AES256 -mx=1 (threaded)", sieben, "7z.zip");
    zeile("zip -r -6 -P", info, "zip.zip");
    fs::remove_all(root);
    return 0;
}
