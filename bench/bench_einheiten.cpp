// Benchmark of the unit and value steps on a demo installation, each against
// a plain copy of the tables it changes plus one index build of them, and
// against the same copy made durable (every copied file and the folder
// flushed to disk) plus one index build: the floor of a step that must
// leave its tables on disk.
//
//   bench_einheiten [PATIENTS] [--rounds N]      (default 20000 patients, 3 rounds)
//
// The demo builder writes its two data directories; each is brought to the
// release's structures first (decryption, journal, table rebuild), untimed,
// and kept aside. Every round starts from a fresh copy of that state and
// runs the steps in the order of the update: C-peptide, the legacy repair,
// the einheitdef merge, the cholesterol units, the laboratory mapping with
// its hooks, cholesterol, the thrombocyte mask, the carbohydrate unit of
// the visits, urine albumin, and the laboratory transfer with its switch on
// (the shipped program never turns it on; it is timed because it is the one
// step that writes whole new tables). Each figure is the median of the
// rounds, each ratio the median of the rounds' ratios.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The reference of a step: its tables copied with memo and index (and, when
// `dauerhaft`, every copy and the folder flushed to disk), and the copies'
// indexes built once.
double kopieUndIndex(const fs::path& ordner, const std::vector<std::string>& tabellen, bool dauerhaft) {
    const fs::path kopie = ordner / "bench_kopie";
    fs::create_directories(kopie);
    ::sync();
    const double zeit = sekunden([&] {
        for (const std::string& t : tabellen) {
            if (!fs::exists(ordner / (t + ".dbf"))) continue;
            for (const char* endung : {".dbf", ".fpt", ".cdx"}) {
                const fs::path quelle = ordner / (t + endung);
                if (!fs::exists(quelle)) continue;
                const fs::path ziel = kopie / fs::path(t + endung).filename();
                fs::copy_file(quelle, ziel);
                if (dauerhaft) bench::fsyncPfad(ziel);
            }
            if (dauerhaft) bench::fsyncPfad(kopie);
            xbase::Table tabelle = xbase::Table::open(kopie / fs::path(t + ".dbf").filename(),
                                                      {.mode = xbase::OpenMode::Exclusive});
            tabelle.reindex();
        }
    });
    fs::remove_all(kopie);
    return zeit;
}

// Records of the tables a step changes, after it ran.
uint64_t saetze(const fs::path& ordner, const std::vector<std::string>& tabellen) {
    uint64_t n = 0;
    for (const std::string& t : tabellen)
        if (xbase::Table::exists(ordner / (t + ".dbf"))) n += xbase::Table::open(ordner / (t + ".dbf")).record_count();
    return n;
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

// One step's figures over the rounds.
struct Messung {
    std::vector<double> zeit, kopie, dauerhaft;
    uint64_t saetze = 0;
};

void drucke(const char* signatur, const Schritt& s, const Messung& m) {
    std::vector<double> zuKopie, zuDauerhaft;
    for (size_t i = 0; i < m.zeit.size(); ++i) {
        zuKopie.push_back(m.zeit[i] / m.kopie[i]);
        zuDauerhaft.push_back(m.zeit[i] / m.dauerhaft[i]);
    }
    std::printf("%-8s %-38s %9llu %9.3f %9.3f %9.3f %7.2f %7.2f\n", signatur, s.name,
                static_cast<unsigned long long>(m.saetze), 1000 * median(m.zeit), 1000 * median(m.kopie),
                1000 * median(m.dauerhaft), median(zuKopie), median(zuDauerhaft));
}

int runden(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds") return std::max(1, std::atoi(argv[i + 1]));
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_einheiten");
    const int anzahl = runden(argc, argv);
    const fs::path root = bench::demoInstallation("bench_einheiten", patienten);
    fs::create_directories(root / "temp");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const char* const signaturen[] = {"PRAX01", "KLIN02"};
    for (const char* signatur : signaturen) {
        dbupdate d;
        d._signaturbearbeitung = std::string(signatur) + "\\";
        bereite(d);
        d.loescheBlankoTabellen();
        fs::create_directories(root / "bench_stand");
        fs::copy(root / "daten" / signatur, root / "bench_stand" / signatur, fs::copy_options::recursive);
    }

    std::printf("patients %d, median of %d rounds (times in ms)\n", patienten, anzahl);
    std::printf("%-8s %-38s %9s %9s %9s %9s %7s %7s\n", "dir", "step", "records", "step", "copy+idx",
                "+fsync", "x copy", "x fsync");
    for (const char* signatur : signaturen) {
        const fs::path ordner = root / "daten" / signatur;
        std::vector<Messung> messungen(schritte.size());
        for (int runde = 0; runde < anzahl; ++runde) {
            fs::remove_all(ordner);
            fs::copy(root / "bench_stand" / signatur, ordner, fs::copy_options::recursive);
            ::sync();
            dbupdate d;
            d._signaturbearbeitung = std::string(signatur) + "\\";
            d.importverzeichnisseermitteln(true);
            for (size_t i = 0; i < schritte.size(); ++i) {
                const Schritt& s = schritte[i];
                Messung& m = messungen[i];
                m.zeit.push_back(sekunden([&] { s.ausfuehren(d); }));
                m.kopie.push_back(kopieUndIndex(ordner, s.tabellen, false));
                m.dauerhaft.push_back(kopieUndIndex(ordner, s.tabellen, true));
                m.saetze = saetze(ordner, s.tabellen);
            }
            d.loescheBlankoTabellen();
        }
        for (size_t i = 0; i < schritte.size(); ++i) drucke(signatur, schritte[i], messungen[i]);
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
