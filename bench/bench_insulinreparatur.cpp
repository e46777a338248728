// Benchmark of the insulin therapy repairs on a demo installation: the
// restore of therapy rows from the backups in data_old, the patient-number
// repair and the pump technique fields, each timed once (they are one-time
// steps; a second run only asks the journal).
//
//   bench_insulinreparatur [PATIENTS]      (default 20000)
//
// The reference, measured in the same run: a plain copy of the tables the
// steps read or change (verlauf with memo and index, the therapy-kind
// tables, the change log) followed by one index build of verlauf. No step
// should take longer.
//
// The demo installation is written by the noxdemo beside this program, as
// one data set directly in daten\, with the backups of its first patient and
// the update's own backup of the run (written before the timing);
// its tables are first given the release structure by the driver's rebuild
// (not timed), as the update has done by the time these steps run.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "demo_installation.h"
#include "phasen.h"
#include "xbase/table.h"

namespace fs = std::filesystem;

namespace {

using bench::Phase;
using bench::timed;

const char* const tabellen[] = {"verlauf", "mischins", "ict", "pumpe", "freiins", "minimalins", "aenderng"};

void kopiereTabellen(const fs::path& ziel) {
    fs::create_directories(ziel);
    for (const char* name : tabellen)
        for (const char* endung : {".dbf", ".fpt", ".cdx"})
            if (const fs::path datei = fs::path("daten") / (std::string(name) + endung); fs::exists(datei))
                fs::copy_file(datei, ziel / datei.filename());
}

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_insulinreparatur");
    const fs::path root = bench::demoInstallation("bench_insulinreparatur", patienten, {"--legacy"});

    std::vector<Phase> phasen;
    {
        dbupdate treiber;
        treiber._signaturbearbeitung = "";
        treiber.importverzeichnisseermitteln(true);
        treiber.updfiles();
        treiber.indexreorganisation();
        ::sync();

        phasen.push_back(timed("copy of the tables", [] { kopiereTabellen("kopie"); }));
        phasen.push_back(timed("index build of verlauf", [] { xbase::Table::open("kopie/verlauf.dbf").reindex(); }));
        fs::remove_all("kopie");
        ::sync();
        std::printf("patients %d, visits %zu, change-log entries %zu\n", patienten,
                    static_cast<size_t>(xbase::Table::open("daten/verlauf.dbf").record_count()),
                    static_cast<size_t>(xbase::Table::open("daten/aenderng.dbf").record_count()));
        // The update's own backup of this run, newest of all: the restore
        // unpacks it first and finds nothing lost in it.
        treiber.markiereUpdateBegonnen(treiber.schreibeSicherung("noxbackup", true));
        ::sync();
        phasen.push_back(timed("wiederherstellunginsulintherapie", [&] { treiber.wiederherstellunginsulintherapie(); }));
        phasen.push_back(timed("korrigiereinsulintherapiepatientennummer",
                               [&] { treiber.korrigiereinsulintherapiepatientennummer(); }));
        phasen.push_back(timed("updateinsulintechnikfelder", [&] { treiber.updateinsulintechnikfelder(); }));
        treiber.entferneUpdatemarkierung();
        treiber.loescheBlankoTabellen();
    }

    const Phase referenz{"copy + index build (reference)", phasen[0].wall + phasen[1].wall, phasen[0].cpu + phasen[1].cpu};
    bench::druckeVerhaeltnisse(referenz, phasen);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
