// Benchmark of the user-defined forms and the structure-quality merge on a
// demo installation: every step of the forms in the order of the update
// (files moved, the three definition merges with their conversions, the
// index definitions, the index rebuilds, the signatures) and the merge of
// strukerw, each against the reference the conversions are held to: a
// plain copy of the form tables plus one build of their index. The steps
// that rewrite a table flush it to disk, so the copy is also shown with an
// fsync of the copied files, the floor for crash-safe work.
//
//   bench_masken [PATIENTS [ROUNDS]]      (default 20000 patients, 3 rounds)
//
// Each round starts from the data directory as the demo builder wrote it;
// every figure is the median of the rounds. The rewrite of the calculated
// fields changes the nutrition form alone, so it is also shown against the
// reference of that table alone.
// The demo builder writes the data directories daten\<signature>\ of an
// older release; the first is updated, with the driver steps the forms
// need before them (system files, folders, journal, counters) run untimed.
// The nutrition form holds a record per patient, the sports log one per
// third patient.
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

const std::vector<std::string> formtabellen = {"ernaehr", "sportpro"};
const std::vector<std::string> ernaehrung = {"ernaehr"};
const char* const umbau = "42 systemtabellen em_element";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Bezug {
    double kopie = 0, kopie_sync = 0, index = 0;
};

// The reference: the tables copied with their memo and index files (once
// plain, once flushed to disk), then their patient-and-date index built
// once on the copies.
Bezug referenz(const fs::path& daten, const fs::path& ziel, const std::vector<std::string>& tabellen) {
    std::vector<std::string> argumente;
    for (const std::string& name : tabellen)
        for (const char* endung : {".dbf", ".fpt", ".cdx"})
            if (fs::exists(daten / (std::string(name) + endung)))
                argumente.push_back((daten / (std::string(name) + endung)).string());
    argumente.push_back(ziel.string());
    auto kopiere = [&] {
        fs::create_directories(ziel);
        if (platform::run_and_wait("/bin/cp", argumente) != 0) std::exit(1);
    };
    Bezug b;
    b.kopie = sekunden(kopiere);
    fs::remove_all(ziel);
    ::sync();
    b.kopie_sync = sekunden([&] {
        kopiere();
        bench::fsyncBaum(ziel);
    });
    ::sync();
    b.index = sekunden([&] {
        for (const std::string& name : tabellen) {
            auto t = xbase::Table::open(ziel / (name + ".dbf"), {.mode = xbase::OpenMode::Exclusive});
            t.set_tags({xbase::TagDef{.name = "auf_dat", .expression = "str(pat_nr,6)+dtos(auf_dat)"}});
        }
    });
    fs::remove_all(ziel);
    return b;
}

using Phasen = std::vector<std::pair<std::string, double>>;

// The steps of the forms and of the structure quality on one data
// directory, in the order of the update, each timed.
Phasen schritte(const std::string& signatur) {
    Phasen phasen;
    dbupdate d;
    d._signaturbearbeitung = signatur + "\\";
    d.importverzeichnisseermitteln(true);
    d.systemdateienkopieren();
    d.verzeichnisseAnlegen();
    d.systemtabellen("update_schritte");
    d.uebernahme_updateschritte();
    d.systemtabellen("maxpat");
    ::sync();
    auto schritt = [&](const std::string& name, const std::function<void()>& f) {
        phasen.emplace_back(name, sekunden(f));
    };
    schritt("23 verarbeiteeigenemasken", [&] { d.verarbeiteeigenemasken(); });
    schritt("38 systemtabellen em_tabdef", [&] { d.systemtabellen("em_tabdef"); });
    schritt("39 erstelleIndexFuerEigeneMaske", [&] { d.erstelleIndexFuerEigeneMaske(); });
    schritt("40 indexreorganisationeigenemasken", [&] { d.indexreorganisationeigenemasken(); });
    schritt("41 systemtabellen em_reiterdef", [&] { d.systemtabellen("em_reiterdef"); });
    schritt("42 systemtabellen em_element", [&] { d.systemtabellen("em_element"); });
    schritt("71 indexreorganisationeigenemasken", [&] { d.indexreorganisationeigenemasken(); });
    schritt("117 uebernahmestrukturqualitaet..", [&] { d.uebernahmestrukturqualitaetinternistisch(); });
    schritt("121 erstellesignatureigenemasken", [&] { d.erstellesignatureigenemasken(); });
    d.loescheBlankoTabellen();
    return phasen;
}

size_t saetze(const fs::path& dbf) { return xbase::Table::open(dbf).record_count(); }

}  // namespace

int main(int argc, char** argv) {
    const int patienten = bench::patienten(argc, argv, "bench_masken");
    const int runden = argc > 2 ? std::atoi(argv[2]) : 3;
    if (runden <= 0) {
        std::fprintf(stderr, "usage: bench_masken [PATIENTS [ROUNDS]]\n");
        return 2;
    }
    const fs::path root = bench::demoInstallation("bench_masken", patienten);
    std::string signatur;
    for (const auto& e : fs::directory_iterator(root / "daten"))
        if (fs::exists(e.path() / "em_formpara.dbf") && (signatur.empty() || e.path().filename() < signatur))
            signatur = e.path().filename().string();
    if (signatur.empty()) {
        std::fprintf(stderr, "no data directory with user-defined forms\n");
        return 1;
    }
    const fs::path daten = fs::path("daten") / signatur;
    const size_t ernaehr = saetze(daten / "ernaehr.dbf"), sport = saetze(daten / "sportpro.dbf");
    if (platform::run_and_wait("/bin/cp", {"-a", daten.string(), "urstand"}) != 0) return 1;

    std::vector<Bezug> bezuege, bezuege_ernaehr;
    std::vector<Phasen> runden_phasen;
    for (int runde = 0; runde < runden; ++runde) {
        if (runde > 0) {
            fs::remove_all(daten);
            if (platform::run_and_wait("/bin/cp", {"-a", "urstand", daten.string()}) != 0) return 1;
        }
        ::sync();
        bezuege.push_back(referenz(daten, "kopie", formtabellen));
        bezuege_ernaehr.push_back(referenz(daten, "kopie", ernaehrung));
        runden_phasen.push_back(schritte(signatur));
    }
    struct Nenner {
        double plain, sicher;
    };
    auto nenner = [](const std::vector<Bezug>& v) {
        std::vector<double> plain, sicher;
        for (const Bezug& b : v) {
            plain.push_back(b.kopie + b.index);
            sicher.push_back(b.kopie_sync + b.index);
        }
        return Nenner{median(plain), median(sicher)};
    };
    auto spalte = [](const std::vector<Bezug>& v, double Bezug::*was) {
        std::vector<double> w;
        for (const Bezug& b : v) w.push_back(b.*was);
        return median(w);
    };
    const Nenner alle = nenner(bezuege), nur_ernaehr = nenner(bezuege_ernaehr);
    std::printf("patients %d, form tables %zu + %zu records (data directory daten\\%s\\), median of %d rounds\n",
                patienten, ernaehr, sport, signatur.c_str(), runden);
    std::printf("%-38s %8s %14s %20s\n", "phase", "wall s", "x (cp + index)", "x (cp+fsync + index)");
    auto zeile = [](const std::string& name, double s, const Nenner& n) {
        std::printf("%-38s %8.3f %14.2f %20.2f\n", name.c_str(), s, s / n.plain, s / n.sicher);
    };
    zeile("cp of the form tables", spalte(bezuege, &Bezug::kopie), alle);
    zeile("cp + fsync of the form tables", spalte(bezuege, &Bezug::kopie_sync), alle);
    zeile("index build of the copies", spalte(bezuege, &Bezug::index), alle);
    double summe = 0, laengster = 0;
    for (size_t i = 0; i < runden_phasen.front().size(); ++i) {
        std::vector<double> zeiten;
        for (const Phasen& p : runden_phasen) zeiten.push_back(p[i].second);
        const std::string& name = runden_phasen.front()[i].first;
        const double s = median(zeiten);
        zeile(name, s, alle);
        summe += s;
        laengster = std::max(laengster, s);
        if (name == umbau) zeile("  against the nutrition form alone", s, nur_ernaehr);
    }
    zeile("all steps", summe, alle);
    std::printf("longest step %.2f x (cp + index), %.2f x (cp+fsync + index) (goal at most 1)\n", laengster / alle.plain,
                laengster / alle.sicher);
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return 0;
}
