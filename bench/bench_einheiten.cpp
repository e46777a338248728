// Benchmark of the unit and value steps on a demo installation, each against
// a plain copy of the tables it changes plus one index build of them.
//
//   bench_einheiten [PATIENTS]      (default 20000)
//
// The demo builder writes its two data directories; each is brought to the
// release's structures first (decryption, journal, table rebuild), untimed.
// Then the steps run in the order of the update: C-peptide, the legacy
// repair, the einheitdef merge, the cholesterol units, the laboratory
// mapping with its hooks, cholesterol, the thrombocyte mask, the
// carbohydrate unit of the visits, urine albumin, and the laboratory
// transfer with its switch on (the shipped program never turns it on; it
// is timed because it is the one step that writes whole new tables).
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "basis/einstellungen.h"
#include "demo_installation.h"
#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwerteuebernahme.h"
#include "klassen/updatedb/dbupdate.h"
#include "phasen.h"
#include "prozeduren/dbfcrypt.h"
#include "xbase/table.h"

namespace fs = std::filesystem;

namespace {

double sekunden(const std::function<void()>& f) { return bench::timed("", f).wall; }

// The reference of a step: its tables copied with memo and index, and the
// copies' indexes built once.
double kopieUndIndex(const fs::path& ordner, const std::vector<std::string>& tabellen) {
    const fs::path kopie = ordner / "bench_kopie";
    fs::create_directories(kopie);
    const double zeit = sekunden([&] {
        for (const std::string& t : tabellen) {
            if (!fs::exists(ordner / (t + ".dbf"))) continue;
            for (const char* endung : {".dbf", ".fpt", ".cdx"}) {
                const fs::path quelle = ordner / (t + endung);
                if (fs::exists(quelle)) fs::copy_file(quelle, kopie / fs::path(t + endung).filename());
            }
            xbase::Table tabelle = xbase::Table::open(kopie / fs::path(t + ".dbf").filename(),
                                                      {.mode = xbase::OpenMode::Exclusive});
            tabelle.reindex();
        }
    });
    fs::remove_all(kopie);
    return zeit;
}

struct Schritt {
    const char* name;
    std::vector<std::string> tabellen;   // the tables it changes, relative to the data directory
    std::function<void(dbupdate&)> ausfuehren;
};

void bereite(dbupdate& d) {
    d.importverzeichnisseermitteln(true);
    dbfcrypt(d.holeVerzeichnisBearbeitungDatenFuerDLL(), d.holeSchluessel(schluesselname::tabelle));
    d.systemtabellen("update_schritte");
    d.uebernahme_updateschritte();
    d.felderumbenennen();
    d.updfiles();
}

void laborMitSchalter(dbupdate& d) {
    laborwerteuebernahme u(d.holeVerzeichnisBearbeitungDaten(), "temp\\_bench_labor.dbf", true);
    d.uebernehmelaborwerte(u);
}

const std::vector<Schritt> schritte = {
    {"c_pep", {"verlauf"}, [](dbupdate& d) { d.c_pep(); }},
    {"korrigieredoppelteeinheiten", {"system/einheit", "system/sdshba1c"},
     [](dbupdate& d) { d.korrigieredoppelteeinheiten(); }},
    {"systemtabellen einheitdef", {"system/einheitdef"}, [](dbupdate& d) { d.systemtabellen("einheitdef"); }},
    {"korrigiereeinheitencholesterin", {"system/einheitdef"},
     [](dbupdate& d) { d.korrigiereeinheitencholesterin(); }},
    {"systemtabellen hl7ident", {"system/hl7ident"}, [](dbupdate& d) { d.systemtabellen("hl7ident"); }},
    {"cholest", {"verlauf"}, [](dbupdate& d) { d.cholest(); }},
    {"cholest, second run", {"verlauf"}, [](dbupdate& d) { d.cholest(); }},
    {"korrigiere_stellen_thrombo_einheitdef", {"system/einheitdef"},
     [](dbupdate& d) { d.korrigiere_stellen_thrombo_einheitdef(); }},
    {"befuelleverlauf_einheitbe", {"verlauf"},
     [](dbupdate& d) { d.befuelleverlauf_einheitbe(d.holeVerzeichnisBearbeitungDaten() + "verlauf.dbf"); }},
    {"updateualbumin", {"ualbumin", "system/einheitdef"}, [](dbupdate& d) { d.updateualbumin(); }},
    {"uebernehmelaborwerte (switch on)", {"laborunt", "laborwerte"}, laborMitSchalter},
};

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_einheiten");
    const fs::path root = bench::demoInstallation("bench_einheiten", patienten);
    fs::create_directories(root / "temp");

    std::printf("patients %d\n", patienten);
    std::printf("%-8s %-40s %8s %12s %8s\n", "dir", "step", "wall s", "copy+index s", "ratio");
    for (const char* signatur : {"PRAX01", "KLIN02"}) {
        dbupdate d;
        d._signaturbearbeitung = std::string(signatur) + "\\";
        bereite(d);
        ::sync();
        const fs::path ordner = root / "daten" / signatur;
        for (const Schritt& s : schritte) {
            const double zeit = sekunden([&] { s.ausfuehren(d); });
            const double bezug = kopieUndIndex(ordner, s.tabellen);
            std::printf("%-8s %-40s %8.3f %12.3f %8.2f\n", signatur, s.name, zeit, bezug, zeit / bezug);
        }
        d.loescheBlankoTabellen();
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
