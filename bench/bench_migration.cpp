// Benchmark of the table structure migration on a demo installation: the
// rebuild of every table from its template (updfiles), the pack of every
// table (packdbf) and the index rebuild that follows, against copying the
// data directory in the same run.
//
//   bench_migration [PATIENTS]      (default 20000)
//
// Two references: `cp -r` of the data directory as it stands, and the same
// copy followed by an fsync of every copied file and folder. The migration
// flushes what it writes, so that a crash leaves the old table or the new
// one; the second reference is the floor for work that is crash-safe.
//
// updfiles is timed step by step in the order it runs them (the date
// fields, the index rebuild before the tables, the tables, the index
// rebuild after them, the import folders), so that the breakdown adds up to
// the whole. Wall and processor time are shown per phase; the difference is
// mostly waiting for the disk.
//
// After the migration and before the pack, the conversions of the master
// and visit records run one by one on the migrated tables, each against a
// copy of the visit table's files plus one index build of that table (the
// most any of them may take).
//
// At the end, how often the large tables were written in the run: file-set
// replacements (the table written anew with memo and index) and index files
// written on their own, from the engine's counts.
//
// The demo installation is written by the noxdemo beside this program, as
// one data set directly in daten\.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "phasen.h"
#include "platform/files.h"
#include "platform/process.h"
#include "demo_installation.h"
#include "xbase/change_counts.h"

namespace fs = std::filesystem;

namespace {

using bench::Phase;
using bench::timed;

void kopiere(const char* ziel) {
    if (platform::run_and_wait("/bin/cp", {"-r", "daten", ziel}) != 0) std::exit(1);
}

// The steps of dbupdate::updfiles and the pack after them, one phase each.
std::vector<Phase> migriere(dbupdate& treiber) {
    const std::string daten = treiber.holeVerzeichnisBearbeitungDaten();
    const std::string vorlagen = treiber.pfadVorlage("daten\\");
    std::vector<Phase> phasen;
    phasen.push_back(timed("updfiles: date fields", [&] { treiber.datumsfelder(); }));
    phasen.push_back(timed("updfiles: index rebuild before", [&] { treiber.indexreorganisation(); }));
    phasen.push_back(timed("updfiles: tables from templates", [&] {
        for (const auto& e : platform::list(treiber.dateisystempfad(vorlagen), "*.dbf", platform::ListKind::Files)) {
            const std::string name = treiber.programmtext(e.name);
            treiber.aktualisiereTabelle(vorlagen + name, daten + name);
        }
    }));
    phasen.push_back(timed("updfiles: index rebuild after", [&] { treiber.indexreorganisation(); }));
    phasen.push_back(timed("updfiles: import folders", [&] { treiber.updateimport(); }));
    return phasen;
}

std::vector<Phase> packe(dbupdate& treiber) {
    return {timed("packdbf", [&] { treiber.packdbf(); }),
            timed("index rebuild after pack", [&] { treiber.indexreorganisation(); })};
}

// A copy of verlauf's files and one index build of verlauf.
Phase besuchsreferenz(dbupdate& treiber) {
    return timed("verlauf: cp + index build", [&] {
        for (const char* endung : {".dbf", ".fpt", ".cdx"})
            if (fs::exists(std::string("daten/verlauf") + endung))
                fs::copy_file(std::string("daten/verlauf") + endung, std::string("verlauf_kopie") + endung,
                              fs::copy_options::overwrite_existing);
        treiber.indexreorganisation("verlauf.dbf");
    });
}

// The conversions of master and visit records, in the order of the update.
std::vector<Phase> konvertiere(dbupdate& treiber) {
    using Schritt = std::pair<const char*, void (dbupdate::*)()>;
    static const Schritt schritte[] = {
        {"updatediabetik", &dbupdate::updatediabetik},
        {"check_stat3", &dbupdate::check_stat3},
        {"check_wbf", &dbupdate::check_wbf},
        {"amb2stat", &dbupdate::amb2stat},
        {"statgrund", &dbupdate::statgrund},
        {"verl2toverl", &dbupdate::verl2toverl},
        {"verlauf_weitereunters", &dbupdate::verlauf_weitereunters},
        {"uebernahmefussuntersuchung", &dbupdate::uebernahmefussuntersuchung},
        {"updateverlauf", &dbupdate::updateverlauf},
        {"updatekostentraeger", &dbupdate::updatekostentraeger},
        {"ueberahmefreiefelder", &dbupdate::ueberahmefreiefelder},
    };
    std::vector<Phase> phasen;
    for (const auto& [name, schritt] : schritte) phasen.push_back(timed(name, [&] { (treiber.*schritt)(); }));
    return phasen;
}

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_migration");
    const fs::path root = bench::demoInstallation("bench_migration", patienten, {"--legacy"});

    const Phase kopie = timed("cp -r", [] { kopiere("daten_kopie"); });
    fs::remove_all("daten_kopie");
    ::sync();
    const Phase kopie_sync = timed("cp -r + fsync", [] {
        kopiere("daten_kopie");
        bench::fsyncBaum("daten_kopie");
    });
    fs::remove_all("daten_kopie");
    ::sync();

    const double mb = bench::groesse("daten") / 1e6;
    std::vector<Phase> phasen, konvertierung;
    Phase referenz;
    {
        dbupdate treiber;
        treiber._signaturbearbeitung = "";
        treiber.importverzeichnisseermitteln(true);
        phasen = migriere(treiber);
        referenz = besuchsreferenz(treiber);
        konvertierung = konvertiere(treiber);
        for (const auto& p : packe(treiber)) phasen.push_back(p);
        treiber.loescheBlankoTabellen();
    }
    Phase summe{"migration", 0, 0};
    for (const auto& p : phasen) {
        summe.wall += p.wall;
        summe.cpu += p.cpu;
    }

    std::printf("patients %d, data directory %.1f MB\n", patienten, mb);
    std::printf("%-34s %8s %8s %10s %12s\n", "phase", "wall s", "cpu s", "x cp -r", "x cp+fsync");
    auto zeile = [&](const Phase& p) {
        std::printf("%-34s %8.2f %8.2f %10.2f %12.2f\n", p.name.c_str(), p.wall, p.cpu, p.wall / kopie.wall,
                    p.wall / kopie_sync.wall);
    };
    zeile(kopie);
    zeile(kopie_sync);
    for (const auto& p : phasen) zeile(p);
    zeile(summe);
    std::printf("ratio to cp -r %.2f (goal at most 4), to cp -r + fsync %.2f\n", summe.wall / kopie.wall,
                summe.wall / kopie_sync.wall);

    std::printf("\n%-34s %8s %8s %12s\n", "conversion", "wall s", "cpu s", "x reference");
    auto schritt = [&](const Phase& p) {
        std::printf("%-34s %8.2f %8.2f %12.2f\n", p.name.c_str(), p.wall, p.cpu, p.wall / referenz.wall);
    };
    schritt(referenz);
    for (const auto& p : konvertierung) schritt(p);

    std::printf("\n%-34s %12s %12s\n", "written in the run", "replacements", "index writes");
    auto geschrieben = [](const char* name, const xbase::TableWrites& w) {
        std::printf("%-34s %12ju %12ju\n", name, static_cast<uintmax_t>(w.replacements),
                    static_cast<uintmax_t>(w.index_writes));
    };
    for (const char* name : {"verlauf.dbf", "diabetik.dbf"}) geschrieben(name, xbase::table_writes(fs::path("daten") / name));
    xbase::TableWrites alle;
    for (const auto& [pfad, w] : xbase::all_table_writes()) {
        alle.replacements += w.replacements;
        alle.index_writes += w.index_writes;
    }
    geschrieben("all tables", alle);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
