// Benchmark of the split of the legacy sensor reading table into one table
// per patient (aufspaltungcgmsmesswert) against copying that table and
// building its index once, in the same run; then the two steps that follow
// the split on the new tables: the structure step and the index rebuild of
// cgms\ (both find the tables as they want them).
//
//   bench_aufspaltung [READINGS [PATIENTS]]      (default 1000000 readings of 5000 patients)
//
// The installation is a small demo one (noxdemo beside this program, one
// data set directly in daten\) whose legacy table is replaced by one of
// READINGS readings, every quarter of an hour per patient, the patients'
// readings interleaved as a sensor import writes them. References: the
// engine's copy of the table (copy_to), that copy with one build of its
// index (the limit a conversion step keeps to), and `cp` of its files
// followed by an fsync, the floor for work that is crash-safe; and a plain
// copy of the files the split wrote (one table per patient), the floor of
// creating that many files on this file system.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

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

void schreibeAltbestand(const fs::path& dbf, long lesungen, int patienten) {
    using namespace xbase;
    Table t = Table::create(dbf, TableDef{{numeric_field("pat_nr", 6), date_field("auf_dat"), char_field("signatur", 10),
                                           numeric_field("wert", 5), logical_field("scan"), datetime_field("zeitpunkt"),
                                           char_field("geraet", 30)}});
    const Date tag = Date::from_ymd(2020, 1, 1);
    for (long i = 0; i < lesungen; ++i) {
        const long viertel = i / patienten;
        const Date d = tag.plus_days(static_cast<int>(viertel / 96));
        t.append({{"pat_nr", static_cast<int>(i % patienten) + 1}, {"auf_dat", d}, {"signatur", "BENCH"},
                  {"wert", static_cast<int>(60 + (i * 37) % 300)}, {"scan", false},
                  {"zeitpunkt", DateTime::from(d, static_cast<int>(viertel % 96) / 4, static_cast<int>(viertel % 4) * 15)},
                  {"geraet", "Sensor"}});
    }
    t.set_tags({TagDef{.name = "pat_nr", .expression = "pat_nr"}});
}

}  // namespace

int main(int argc, char** argv) {
    const long lesungen = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int patienten = argc > 2 ? std::atoi(argv[2]) : 5000;
    if (lesungen <= 0 || patienten <= 0) {
        std::fprintf(stderr, "usage: bench_aufspaltung [READINGS [PATIENTS]]\n");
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
    ::sync();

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
    ::sync();

    double teilung = 0, neu_kopie = 0, struktur = 0, index = 0;
    {
        dbupdate treiber;
        treiber._signaturbearbeitung = "";
        teilung = sekunden([&] { treiber.aufspaltungcgmsmesswert(); });
        ::sync();
        neu_kopie = sekunden([&] {
            fs::create_directories("kopie_cgms");
            for (const auto& e : fs::directory_iterator("daten/cgms"))
                fs::copy_file(e.path(), "kopie_cgms" / e.path().filename());
        });
        fs::remove_all("kopie_cgms");
        ::sync();
        struktur = sekunden([&] { treiber.updatecgmsmesswerteinzeltabellen(); });
        ::sync();
        index = sekunden([&] { treiber.indexreorganisation("cgms\\*.dbf", treiber.holeVerzeichnisBearbeitungDaten(), true); });
        treiber.loescheBlankoTabellen();
    }
    const bool erledigt = !fs::exists(alt);
    std::printf("legacy table: %ld readings of %d patients, %.1f MB; split %s\n", lesungen, patienten, mb,
                erledigt ? "complete" : "INCOMPLETE");
    std::printf("%-44s %8s %10s %13s %11s\n", "phase", "wall s", "x copy_to", "x copy+index", "x cp+fsync");
    const auto zeile = [&](const char* phase, double s) {
        std::printf("%-44s %8.2f %10.2f %13.2f %11.2f\n", phase, s, s / kopie, s / kopie_index, s / kopie_sync);
    };
    zeile("copy_to of the table", kopie);
    zeile("copy_to and one index build", kopie_index);
    zeile("cp + fsync of its files", kopie_sync);
    zeile("cp of the new tables' files (no fsync)", neu_kopie);
    zeile("aufspaltungcgmsmesswert", teilung);
    zeile("then updatecgmsmesswerteinzeltabellen", struktur);
    zeile("then index rebuild of cgms\\*.dbf", index);
    // The new tables are many files: their plain creation is a floor that
    // a copy of the legacy table does not show.
    std::printf("split / (cp of the new tables' files + one index build of the legacy table): %.2f\n",
                teilung / (neu_kopie + (kopie_index - kopie)));
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(root);
    return erledigt ? 0 : 1;
}
