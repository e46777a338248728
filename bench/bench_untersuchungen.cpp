// Benchmark of the examination, medication and photo conversions on a demo
// installation: each step timed on its own after the structure migration,
// against a plain copy of the visit table (the largest table they read or
// change) with one index build of it, measured in the same run.
//
//   bench_untersuchungen [PATIENTS]      (default 20000)
//
// The demo installation is written by the noxdemo beside this program, as
// one data set directly in daten\.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "demo_installation.h"
#include "phasen.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace fs = std::filesystem;

namespace {

double sekunden(const std::function<void()>& f) { return bench::timed("", f).wall; }

// cp of verlauf's files, then an index build of the copy.
double vergleich() {
    return sekunden([] {
        for (const char* endung : {".dbf", ".fpt", ".cdx"})
            if (fs::exists(std::string("daten/verlauf") + endung))
                fs::copy_file(std::string("daten/verlauf") + endung, std::string("daten/vergleich") + endung,
                              fs::copy_options::overwrite_existing);
        auto t = xbase::Table::open("daten/vergleich.dbf", {.mode = xbase::OpenMode::Exclusive});
        t.reindex();
    });
}

struct Schritt {
    const char* name;
    std::function<void(dbupdate&)> lauf;
};

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_untersuchungen");
    const fs::path root = bench::demoInstallation("bench_untersuchungen", patienten, {"--legacy"});

    const std::vector<Schritt> schritte = {
        {"medikat_2", [](dbupdate& d) { d.medikat_2(); }},
        {"updategehirn", [](dbupdate& d) { d.updategehirn(); }},
        {"aufdat_to_untdat", [](dbupdate& d) { d.aufdat_to_untdat(); }},
        {"copyherzergo", [](dbupdate& d) { d.copyherzergo(); }},
        {"uebernahmegradbehinderung", [](dbupdate& d) { d.uebernahmegradbehinderung(); }},
        {"uebernahmemitbetreuung", [](dbupdate& d) { d.uebernahmemitbetreuung(); }},
        {"medikat_1", [](dbupdate& d) { d.medikat_1(); }},
        {"updatemedikation", [](dbupdate& d) { d.updatemedikation(); }},
        {"updateaugenbefund", [](dbupdate& d) { d.updateaugenbefund(); }},
        {"updateschwangerschaft", [](dbupdate& d) { d.updateschwangerschaft(); }},
        {"updateschulung", [](dbupdate& d) { d.updateschulung(); }},
        {"updateblutdrucklang", [](dbupdate& d) { d.updateblutdrucklang(); }},
        {"updatecoping", [](dbupdate& d) { d.updatecoping(); }},
        {"updateneuropat", [](dbupdate& d) { d.updateneuropat(); }},
        {"updatepsychsoz", [](dbupdate& d) { d.updatepsychsoz(); }},
        {"updatefotodoku", [](dbupdate& d) { d.updatefotodoku(); }},
        {"bereinigeKeineSchulung", [](dbupdate& d) { d.bereinigeKeineSchulung(); }},
    };
    std::vector<double> zeiten;
    {
        dbupdate treiber;
        treiber._signaturbearbeitung = "";
        treiber.importverzeichnisseermitteln(true);
        // The structures of the release first, as the update brings them.
        treiber.updfiles();
        for (const Schritt& s : schritte) zeiten.push_back(sekunden([&] { s.lauf(treiber); }));
        treiber.loescheBlankoTabellen();
    }
    const double bezug = vergleich();
    const auto besuche = xbase::Table::open("daten/verlauf.dbf").record_count();

    std::printf("patients %d, %u visit records; reference (copy of verlauf + one index build) %.3f s\n", patienten,
                besuche, bezug);
    std::printf("%-28s %9s %12s\n", "step", "wall s", "x reference");
    for (size_t i = 0; i < schritte.size(); ++i)
        std::printf("%-28s %9.3f %12.2f\n", schritte[i].name, zeiten[i], zeiten[i] / bezug);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
