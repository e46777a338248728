// Benchmark of the insulin therapy steps on a demo installation: the
// carry-over of the no-insulin flag, the injection counts, the kind
// derivation, the visit summaries, the grams per insulin unit, the
// placeholder dates of the free schema, the recomputation of the insulin
// history, the basal-profile markers and the preparation-name correction,
// each timed, then all of them a second time (the state of every later
// update).
//
//   bench_insulin [PATIENTS] [--rounds N]      (default 20000 patients, 1 round)
//
// The reference, measured in the same run: a plain copy of the tables the
// steps change (verlauf with memo and index, the five therapy-kind tables,
// the basal-rate profiles) followed by one index build of verlauf. No step
// should take longer. With several rounds the data directory is put back
// as it was before the first round (not timed), and every figure is the
// median of the rounds: the times of each phase, and each ratio the median
// of the rounds' ratios.
//
// The demo installation is written by the noxdemo beside this program, as
// one data set directly in daten\; its tables are first given the release
// structure (not timed), as the update has done by the time these steps run.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "demo_installation.h"
#include "phasen.h"
#include "platform/files.h"
#include "platform/process.h"
#include "xbase/table.h"

namespace fs = std::filesystem;

namespace {

using bench::Phase;
using bench::timed;

const char* const geaenderte[] = {"verlauf", "mischins", "ict", "pumpe", "freiins", "minimalins", "basalb", "basale"};

// The tables the steps change, copied with their memo and index files.
void kopiere(const fs::path& daten, const fs::path& ziel) {
    fs::create_directories(ziel);
    for (const char* name : geaenderte)
        for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
            const fs::path datei = daten / (std::string(name) + ext);
            if (fs::exists(datei)) fs::copy_file(datei, ziel / datei.filename());
        }
}

size_t saetze(const fs::path& dbf) { return xbase::Table::open(dbf).record_count(); }

// The release structure for every table, as the rebuild early in the update leaves it.
void strukturAktualisieren(dbupdate& treiber) {
    const std::string daten = treiber.holeVerzeichnisBearbeitungDaten();
    const std::string vorlagen = treiber.pfadVorlage("daten\\");
    for (const auto& e : platform::list(treiber.dateisystempfad(vorlagen), "*.dbf", platform::ListKind::Files)) {
        const std::string name = treiber.programmtext(e.name);
        treiber.aktualisiereTabelle(vorlagen + name, daten + name);
    }
    treiber.indexreorganisation();
}

std::vector<Phase> schritte(dbupdate& d, const std::string& runde) {
    return {timed(runde + "keineinsulinempfehlung (55)", [&] { d.keineinsulinempfehlung(); }),
            timed(runde + "berechneinjektionen (87)", [&] { d.berechneinjektionen(); }),
            timed(runde + "update_artinsulin (88)", [&] { d.update_artinsulin(); }),
            timed(runde + "updateinsulinkumulativ (89)", [&] { d.updateinsulinkumulativ(); }),
            timed(runde + "updatepumpe (91)", [&] { d.updatepumpe(); }),
            timed(runde + "updateict (92)", [&] { d.updateict(); }),
            timed(runde + "updateinsulinfrei (93)", [&] { d.updateinsulinfrei(); }),
            timed(runde + "updateinsulinverlauf (94)", [&] { d.updateinsulinverlauf(); }),
            timed(runde + "check_basal basalb, basale (63, 64)", [&] {
                d.check_basal("basalb");
                d.check_basal("basale");
            }),
            timed(runde + "schreibfehleraid (112)", [&] { d.schreibfehleraid(); })};
}

int runden(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds") return std::max(1, std::atoi(argv[i + 1]));
    return 1;
}

double median(std::vector<double> werte) {
    std::sort(werte.begin(), werte.end());
    const size_t n = werte.size();
    return n % 2 ? werte[n / 2] : (werte[n / 2 - 1] + werte[n / 2]) / 2;
}

// The data directory as before the first round, and back.
void sichere(const fs::path& daten, const fs::path& ziel) {
    fs::remove_all(ziel);
    fs::copy(daten, ziel, fs::copy_options::recursive);
}

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_insulin");
    const fs::path root = bench::demoInstallation("bench_insulin", patienten, {"--legacy"});

    const int anzahl = runden(argc, argv);
    // Per round: the reference, then its parts and the steps.
    std::vector<Phase> referenzen;
    std::vector<std::vector<Phase>> runde;
    {
        dbupdate treiber;
        treiber._signaturbearbeitung = "";
        treiber.importverzeichnisseermitteln(true);
        strukturAktualisieren(treiber);
        if (anzahl > 1) sichere("daten", "daten_vorher");
        for (int r = 0; r < anzahl; ++r) {
            if (r > 0) {
                // The copy's indexes come from before this process: built
                // again, as the rebuild early in the update leaves them.
                sichere("daten_vorher", "daten");
                treiber.indexreorganisation();
            }
            ::sync();
            const Phase kopie = timed("copy of the changed tables", [] { kopiere("daten", "kopie"); });
            const Phase index = timed("index build of verlauf", [] { xbase::Table::open("kopie/verlauf.dbf").reindex(); });
            fs::remove_all("kopie");
            referenzen.push_back({"copy of the changed tables + index build", kopie.wall + index.wall, kopie.cpu + index.cpu});
            std::vector<Phase> phasen = {kopie, index};
            ::sync();

            if (r == 0)
                std::printf("patients %d, visits %zu, free-schema injections %zu, %d round(s), medians\n", patienten,
                            saetze("daten/verlauf.dbf"), saetze("daten/freiins.dbf"), anzahl);
            for (const Phase& p : schritte(treiber, "")) phasen.push_back(p);
            for (const Phase& p : schritte(treiber, "again: ")) phasen.push_back(p);
            runde.push_back(std::move(phasen));
        }
        treiber.loescheBlankoTabellen();
    }

    std::printf("%-44s %8s %8s %14s\n", "phase", "wall s", "cpu s", "x reference");
    auto zeile = [&](const std::string& name, auto wert) {
        std::vector<double> wall, cpu, verhaeltnis;
        for (int r = 0; r < anzahl; ++r) {
            const Phase& p = wert(r);
            wall.push_back(p.wall);
            cpu.push_back(p.cpu);
            verhaeltnis.push_back(p.wall / referenzen[r].wall);
        }
        std::printf("%-44s %8.2f %8.2f %14.2f\n", name.c_str(), median(wall), median(cpu), median(verhaeltnis));
    };
    zeile(referenzen[0].name, [&](int r) -> const Phase& { return referenzen[r]; });
    for (size_t i = 0; i < runde[0].size(); ++i)
        zeile(runde[0][i].name, [&](int r) -> const Phase& { return runde[r][i]; });
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
