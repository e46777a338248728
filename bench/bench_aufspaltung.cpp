// Benchmark of the split of the legacy sensor reading table into one table
// per patient (aufspaltungcgmsmesswert) and of the three steps after it on
// the new tables (structure, range markers, duplicates), against copying
// the tables they change and building one index, in the same run.
//
//   bench_aufspaltung [READINGS [PATIENTS [ROUNDS]]]   (default 1000000 readings of 5000 patients, 3 rounds)
//
// The installation is a small demo one (noxdemo beside this program, one
// data set directly in daten\) whose legacy table is replaced by one of
// READINGS readings, every quarter of an hour per patient, the patients'
// readings interleaved as a sensor import writes them, with range markers
// and readings imported twice among them. Each round runs both forms of
// the split on a fresh copy of that data set: the split alone with the
// three steps doing their own work after it ("split alone"), and the split
// as the update's step list runs it, doing their work on the tables it
// writes ("steps in the split"); then the index rebuild of cgms\.
// References: the engine's copy of the legacy table (copy_to), that copy
// with one build of its index, `cp` of its files with an fsync, and the
// copy of everything the steps write: that copy of the legacy table with
// one index build plus a plain copy of the files of cgms\ (one table per
// patient: .dbf, .fpt, .cdx), the floor of creating that many files; and
// that copy made durable with one sync, as the split makes its tables.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "platform/process.h"
#include "xbase/table.h"
#include "xbase/table_files.h"

namespace fs = std::filesystem;

namespace {

double sekunden(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void fsync_pfad(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Every 40th reading holds a range marker (1 or 2001), every 50th is
// stored twice, as a sensor import stores a reading imported twice.
void schreibeAltbestand(const fs::path& dbf, long lesungen, int patienten) {
    using namespace xbase;
    Table t = Table::create(dbf, TableDef{{numeric_field("pat_nr", 6), date_field("auf_dat"), char_field("signatur", 10),
                                           numeric_field("wert", 5), logical_field("scan"), datetime_field("zeitpunkt"),
                                           char_field("geraet", 30)}});
    const Date tag = Date::from_ymd(2020, 1, 1);
    for (long i = 0; i < lesungen; ++i) {
        const long viertel = i / patienten;
        const Date d = tag.plus_days(static_cast<int>(viertel / 96));
        const int wert = i % 40 == 7 ? (i % 80 == 7 ? 1 : 2001) : static_cast<int>(60 + (i * 37) % 300);
        const NamedValues lesung = {{"pat_nr", static_cast<int>(i % patienten) + 1}, {"auf_dat", d}, {"signatur", "BENCH"},
                                    {"wert", wert}, {"scan", false},
                                    {"zeitpunkt", DateTime::from(d, static_cast<int>(viertel % 96) / 4, static_cast<int>(viertel % 4) * 15)},
                                    {"geraet", "Sensor"}};
        t.append(lesung);
        if (i % 50 == 3) t.append(lesung);
    }
    t.set_tags({TagDef{.name = "pat_nr", .expression = "pat_nr"}});
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The times of one round of one form of the split.
struct Runde {
    double teilung = 0, struktur = 0, grenzen = 0, duplikate = 0, index = 0, neu_kopie = 0, neu_sync = 0;
    size_t lesungen = 0;   // in the tables of cgms\ afterwards
    bool erledigt = false;
    double schritte() const { return teilung + struktur + grenzen + duplikate; }
};

void kopiereOrdner(const fs::path& von, const fs::path& nach) {
    fs::remove_all(nach);
    fs::copy(von, nach, fs::copy_options::recursive);
    ::sync();
}

size_t lesungenInCgms() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("daten/cgms"))
        if (e.path().extension() == ".dbf") n += xbase::Table::open(e.path()).record_count();
    return n;
}

// One round on a fresh copy of the data set `vorher`.
Runde runde(const fs::path& vorher, dbupdate::Sensornacharbeit form, const fs::path& alt) {
    kopiereOrdner(vorher, "daten");
    Runde r;
    dbupdate treiber;
    treiber._signaturbearbeitung = "";
    r.teilung = sekunden([&] { treiber.aufspaltungcgmsmesswert(form); });
    ::sync();
    r.neu_kopie = sekunden([&] {
        fs::create_directories("kopie_cgms");
        for (const auto& e : fs::directory_iterator("daten/cgms")) fs::copy_file(e.path(), "kopie_cgms" / e.path().filename());
    });
    r.neu_sync = sekunden([&] { xbase::Table::sync_folder("kopie_cgms"); });
    fs::remove_all("kopie_cgms");
    ::sync();
    r.struktur = sekunden([&] { treiber.updatecgmsmesswerteinzeltabellen(); });
    r.grenzen = sekunden([&] { treiber.cgmstabellenwertnachweisgrenze(); });
    r.duplikate = sekunden([&] { treiber.cgmstabellenduplikateentfernen(); });
    ::sync();
    r.index = sekunden([&] { treiber.indexreorganisation("cgms\\*.dbf", treiber.holeVerzeichnisBearbeitungDaten(), true); });
    treiber.loescheBlankoTabellen();
    r.erledigt = !fs::exists(alt);
    r.lesungen = lesungenInCgms();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const long lesungen = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int patienten = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int runden = argc > 3 ? std::atoi(argv[3]) : 3;
    if (lesungen <= 0 || patienten <= 0 || runden <= 0) {
        std::fprintf(stderr, "usage: bench_aufspaltung [READINGS [PATIENTS [ROUNDS]]]\n");
        return 2;
    }
    const fs::path programme = fs::canonical("/proc/self/exe").parent_path();
    const fs::path root = fs::temp_directory_path() / ("bench_aufspaltung_" + std::to_string(::getpid()));
    fs::remove_all(root);
    if (platform::run_and_wait((programme / "noxdemo").string(), {root.string(), "--legacy", "--patients", "4"}) != 0) {
        std::fprintf(stderr, "noxdemo failed\n");
        return 1;
    }
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    fs::current_path(root);
    const fs::path alt = "daten/cgmsmesswert.dbf";
    schreibeAltbestand(alt, lesungen, patienten);
    fs::remove_all("daten/cgms");
    kopiereOrdner("daten", "daten_vorher");

    const double kopie = sekunden([&] { xbase::Table::open(alt).copy_to("kopie.dbf"); });
    for (const auto& f : xbase::table_files("kopie.dbf")) fs::remove(f);
    ::sync();
    const double kopie_index = sekunden([&] {
        xbase::Table::open(alt).copy_to("kopie.dbf");
        xbase::Table::open("kopie.dbf", {.mode = xbase::OpenMode::Exclusive}).reindex();
    });
    for (const auto& f : xbase::table_files("kopie.dbf")) fs::remove(f);
    ::sync();
    const double kopie_sync = sekunden([&] {
        for (const auto& f : xbase::table_files(alt)) {
            const fs::path ziel = "kopie" + f.extension().string();
            fs::copy_file(f, ziel);
            fsync_pfad(ziel);
        }
    });
    const double mb = fs::file_size(alt) / 1e6;
    const size_t saetze = xbase::Table::open(alt).record_count();
    ::sync();

    using N = dbupdate::Sensornacharbeit;
    std::vector<Runde> allein, vorgezogen;
    for (int i = 0; i < runden; ++i) {
        allein.push_back(runde("daten_vorher", N::folgt, alt));
        vorgezogen.push_back(runde("daten_vorher", N::vorgezogen, alt));
    }
    const auto mitte = [](const std::vector<Runde>& rs, double Runde::*feld) {
        std::vector<double> v;
        for (const Runde& r : rs) v.push_back(r.*feld);
        return median(v);
    };
    const auto mitteSchritte = [](const std::vector<Runde>& rs) {
        std::vector<double> v;
        for (const Runde& r : rs) v.push_back(r.schritte());
        return median(v);
    };
    bool gut = true;
    for (size_t i = 0; i < allein.size(); ++i)
        gut = gut && allein[i].erledigt && vorgezogen[i].erledigt && allein[i].lesungen == vorgezogen[i].lesungen;

    const double neu_kopie = mitte(vorgezogen, &Runde::neu_kopie);
    const double alles_kopie = kopie_index + neu_kopie;   // legacy table and the new tables copied, one index build
    const double neu_sync = mitte(vorgezogen, &Runde::neu_sync);
    std::printf("legacy table: %zu readings of %d patients, %.1f MB; %d rounds, medians; readings in cgms\\ afterwards: %zu "
                "(split alone) / %zu (steps in the split)%s\n",
                saetze, patienten, mb, runden, allein.front().lesungen, vorgezogen.front().lesungen,
                gut ? "" : "; SPLIT INCOMPLETE OR RESULTS DIFFER");
    std::printf("%-46s %8s %10s %13s %11s %14s\n", "phase", "wall s", "x copy_to", "x copy+index", "x cp+fsync",
                "x copy all+idx");
    const auto zeile = [&](const std::string& phase, double s) {
        std::printf("%-46s %8.2f %10.2f %13.2f %11.2f %14.2f\n", phase.c_str(), s, s / kopie, s / kopie_index,
                    s / kopie_sync, s / alles_kopie);
    };
    zeile("copy_to of the legacy table", kopie);
    zeile("copy_to and one index build", kopie_index);
    zeile("cp + fsync of its files", kopie_sync);
    zeile("cp of the new tables' files (no fsync)", neu_kopie);
    zeile("copy_to + index + cp of the new tables", alles_kopie);
    zeile("the same, then one sync of the file system", alles_kopie + neu_sync);
    for (const auto& [name, rs] : {std::pair{"split alone", &allein}, {"steps in the split", &vorgezogen}}) {
        const std::string n = name;
        zeile(n + ": aufspaltungcgmsmesswert", mitte(*rs, &Runde::teilung));
        zeile(n + ": updatecgmsmesswerteinzeltabellen", mitte(*rs, &Runde::struktur));
        zeile(n + ": cgmstabellenwertnachweisgrenze", mitte(*rs, &Runde::grenzen));
        zeile(n + ": cgmstabellenduplikateentfernen", mitte(*rs, &Runde::duplikate));
        zeile(n + ": the four steps", mitteSchritte(*rs));
        zeile(n + ": then index rebuild of cgms\\*.dbf", mitte(*rs, &Runde::index));
    }
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return gut ? 0 : 1;
}
