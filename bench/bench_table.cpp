// Table engine benchmark: a table of 1,000,000 records of about 300 bytes
// with a memo on every tenth record. Reports, as ratios to a plain copy of
// the same files made in the same run: a full read scan, the rebuild that
// the update does to every table (append_from into a template, then copy_to
// over the original), and pack. Also the peak memory use.
//
//   bench_table [FOLDER] [RECORDS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "xbase/os_file.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using namespace xbase;

namespace {

// Wall time of one call of f, taken from the steady clock so that a change of the system time
// during a run cannot distort it. Main hands in lambdas that capture by reference, which is how a
// phase leaves its files and results to the next.
double seconds(const std::function<void()>& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Linux gives ru_maxrss in kilobytes, hence the division. It is a high-water mark of the whole
// process, so the figure printed at the end also covers generating the table.
long peak_rss_mb() {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

// Copies in blocks of 1 MiB at explicit offsets. The last block is usually short, so n bytes are
// written, not the buffer size; a read of 0 bytes ends the loop. The sync counts towards the time
// that the ratios are divided by.
void plain_copy(const fs::path& from, const fs::path& to) {
    auto in = os::File::open_existing(from, true);
    os::File out = os::File::create(to);
    std::string buf(1 << 20, '\0');
    uint64_t at = 0;
    for (size_t n; (n = in->read_some(buf.data(), buf.size(), at)) > 0; at += n) out.write(buf.data(), n, at);
    out.sync();
}

// Main relies on the order: NAME must stay at index 2, where the rebuild widens it, and the memo
// field must stay last, where the scan leaves it out.
std::vector<FieldDef> fields() {
    std::vector<FieldDef> f = {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("NAME", 40),
                               char_field("VORNAME", 30), char_field("STRASSE", 40), char_field("ORT", 40),
                               numeric_field("GEWICHT", 6, 1), numeric_field("HBA1C", 5, 1), logical_field("AKTIV"),
                               char_field("BEMERK", 100), memo_field("NOTIZ")};
    return f;   // 1 + 6 + 8 + 40 + 30 + 40 + 40 + 6 + 5 + 1 + 100 + 4 = 281 bytes + memo
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bench_table";
    uint32_t records = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 1000000;
    // A FOLDER given on the command line loses whatever it held, here and again at the end.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path table = dir / "besuche.dbf";

    double generate = seconds([&] {
        Table t = Table::create(dir / "gen.dbf", TableDef{fields()});
        std::string bemerk(60, 'b');
        for (uint32_t n = 1; n <= records; ++n) {
            // The remainders keep values within their fields: PAT_NR fits six digits, and days
            // stop at 28 so that every month has them. Record 1000000 gets PAT_NR 1 and the date
            // 2000-05-09. The street literal is split because the e would otherwise be read as
            // part of the hex escape.
            Record r = t.append({{"PAT_NR", static_cast<int>(n % 999999)}, {"AUF_DAT", Date::from_ymd(2000 + n % 25, 1 + n % 12, 1 + n % 28)},
                                 {"NAME", "M\xFCller"}, {"VORNAME", "Anna"}, {"STRASSE", "Hauptstra\xDF" "e 1"},
                                 {"ORT", "Berlin"}, {"GEWICHT", 70.5}, {"HBA1C", 6.1}, {"AKTIV", n % 2 == 0},
                                 {"BEMERK", bemerk}});
            if (n % 10 == 0) r.set("NOTIZ", "Verlauf " + std::to_string(n) + ": " + std::string(200, 'v'));
            if (n % 100 == 0) r.remove();
        }
        t.close();
        Table::open(dir / "gen.dbf").copy_to(table);
    });
    uint64_t bytes = fs::file_size(table) + fs::file_size(dir / "besuche.fpt");
    std::printf("table: %u records, %.0f MB (.dbf + .fpt), generated in %.1f s\n", records, bytes / 1e6, generate);

    double copy = seconds([&] {
        plain_copy(table, dir / "kopie.dbf");
        plain_copy(dir / "besuche.fpt", dir / "kopie.fpt");
    });
    double scan = seconds([&] {
        Table t = Table::open(table);
        double sum = 0;
        size_t memo = 0;
        for (Record r : t.records()) {
            // Stops before the last field, the memo, which is read by name below.
            for (size_t f = 0; f + 1 < t.fields().size(); ++f) sum += r.get(f).number();
            memo += r.memo("NOTIZ").size();
        }
        if (sum < 0 || memo == 0) std::printf("?\n");
    });
    double append_from = 0, copy_over = 0;
    {
        // Records grow from 281 to 301 bytes, 10 for each change, so pack later works on a larger
        // table than the one copied.
        std::vector<FieldDef> tmpl = fields();
        tmpl.push_back(char_field("NEU", 10));   // the release adds a field
        tmpl[2] = char_field("NAME", 50);        // and widens one
        Table target = Table::create(dir / "vorlage.dbf", TableDef{tmpl});
        Table source = Table::open(table);
        append_from = seconds([&] { target.append_from(source); });
        // Closed before copy_to replaces the files it was reading.
        source.close();
        copy_over = seconds([&] { target.copy_to(table); });
    }
    double pack = seconds([&] {
        Table t = Table::open(table, OpenOptions{OpenMode::Exclusive});
        t.pack();
    });
    std::printf("plain copy of the files:    %6.2f s\n", copy);
    std::printf("full read scan:             %6.2f s  %5.2fx copy\n", scan, scan / copy);
    std::printf("rebuild (append_from):      %6.2f s\n", append_from);
    std::printf("rebuild (copy_to over):     %6.2f s\n", copy_over);
    std::printf("rebuild total:              %6.2f s  %5.2fx copy  (goal: at most 3x)\n", append_from + copy_over,
                (append_from + copy_over) / copy);
    std::printf("pack:                       %6.2f s  %5.2fx copy\n", pack, pack / copy);
    std::printf("peak RSS:                   %6ld MB\n", peak_rss_mb());
    fs::remove_all(dir);
    return 0;
}
