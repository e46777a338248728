// Index benchmark: builds the tag STR(pat_nr,6)+DTOS(auf_dat) over 1,000,000
// records and compares the time with a plain std::sort of the same keys made
// in the same run; then 100,000 random seeks, the first order load from the
// written file, and record changes between seeks. Last, a structure change
// of the indexed table (a field added: table and index written anew as one
// set) against a flushed copy of the table file plus the tag build, and the
// same tags asked for again on the unchanged records. Then one tag build of
// each kind the application's indexes use (a number, a text, a compound of
// STR and DTOS, UPPER of two texts, a FOR clause, a long compound key, a
// unique tag) on a second table of the same record count, each against a
// std::sort of that many keys.
//
//   bench_index [records] [folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "xbase/index.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Row {
    int pat_nr;
    int y, m, d;
};

void put16(std::string& b, size_t at, unsigned v) { b[at] = char(v & 0xFF); b[at + 1] = char(v >> 8); }
void put32(std::string& b, size_t at, unsigned v) { for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF); }

// A Visual FoxPro table with PAT_NR N(6) and AUF_DAT D, written directly.
void write_table(const fs::path& dbf, const std::vector<Row>& rows) {
    const unsigned header = 32 + 2 * 32 + 1 + 263, reclen = 1 + 6 + 8;
    std::string h(header, '\0');
    h[0] = 0x30;
    put32(h, 4, static_cast<unsigned>(rows.size()));
    put16(h, 8, header);
    put16(h, 10, reclen);
    h[29] = 0x03;
    auto field = [&](int i, const char* name, char type, unsigned off, unsigned len) {
        size_t at = 32 + 32 * static_cast<size_t>(i);
        std::memcpy(&h[at], name, std::strlen(name));
        h[at + 11] = type;
        put32(h, at + 12, off);
        h[at + 16] = static_cast<char>(len);
    };
    field(0, "PAT_NR", 'N', 1, 6);
    field(1, "AUF_DAT", 'D', 7, 8);
    h[32 + 64] = 0x0D;
    std::ofstream out(dbf, std::ios::binary);
    out << h;
    std::string rec(reclen, ' ');
    char buf[32];
    for (const Row& r : rows) {
        std::snprintf(buf, sizeof buf, " %6d%04d%02d%02d", r.pat_nr, r.y, r.m, r.d);
        out.write(buf, reclen);
    }
    out.put(0x1A);
}

// A second table for the tag kinds: PAT_NR N(6), AUF_DAT D, NAME C(20),
// VORNAME C(20), ART C(1), ZEIT T, written directly.
void write_kinds_table(const fs::path& dbf, size_t count, std::mt19937& rng) {
    struct F { const char* name; char type; unsigned len; };
    const F fields[] = {{"PAT_NR", 'N', 6}, {"AUF_DAT", 'D', 8}, {"NAME", 'C', 20}, {"VORNAME", 'C', 20},
                        {"ART", 'C', 1}, {"ZEIT", 'T', 8}};
    const unsigned n = sizeof fields / sizeof fields[0];
    const unsigned header = 32 + 32 * n + 1 + 263;
    unsigned reclen = 1;
    for (const F& f : fields) reclen += f.len;
    std::string h(header, '\0');
    h[0] = 0x30;
    put32(h, 4, static_cast<unsigned>(count));
    put16(h, 8, header);
    put16(h, 10, reclen);
    h[29] = 0x03;
    unsigned off = 1;
    for (unsigned i = 0; i < n; ++i) {
        size_t at = 32 + 32 * static_cast<size_t>(i);
        std::memcpy(&h[at], fields[i].name, std::strlen(fields[i].name));
        h[at + 11] = fields[i].type;
        put32(h, at + 12, off);
        h[at + 16] = static_cast<char>(fields[i].len);
        off += fields[i].len;
    }
    h[32 + 32 * n] = 0x0D;
    std::ofstream out(dbf, std::ios::binary);
    out << h;
    const char* names[] = {"Meier", "Schmidt", "Mueller", "Schneider", "Fischer", "Weber", "Wagner", "Becker"};
    std::string rec(reclen, ' ');
    char buf[64];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, " %6u%04u%02u%02u", static_cast<unsigned>(rng() % 200000),
                      1990 + static_cast<unsigned>(rng() % 35), 1 + static_cast<unsigned>(rng() % 12),
                      1 + static_cast<unsigned>(rng() % 28));
        std::memcpy(rec.data(), buf, 15);
        const std::string vorname = names[rng() % 8] + std::to_string(rng() % 1000);
        std::snprintf(buf, sizeof buf, "%-20s%-20s", names[rng() % 8], vorname.c_str());
        std::memcpy(rec.data() + 15, buf, 40);
        rec[55] = "ABWK"[rng() % 4];
        put32(rec, 56, 2450000 + static_cast<unsigned>(rng() % 10000));
        put32(rec, 60, static_cast<unsigned>(rng() % 86400000));
        out.write(rec.data(), reclen);
    }
    out.put(0x1A);
}

// One tag of each kind built alone on the kinds table; the time of
// set_tags (scan, keys, sort, the .cdx written and flushed).
void bench_tag_kinds(const fs::path& dir, size_t count, std::mt19937& rng) {
    const fs::path dbf = dir / "arten.dbf";
    fs::remove(dir / "arten.cdx");
    write_kinds_table(dbf, count, rng);
    std::vector<std::string> keys(count);
    for (auto& k : keys) k = std::to_string(rng());
    auto t0 = Clock::now();
    std::sort(keys.begin(), keys.end());
    const double sort_s = seconds_since(t0);
    struct Kind { const char* what; xbase::TagDef tag; };
    const std::vector<Kind> kinds = {
        {"number      pat_nr", {"PAT_NR", "pat_nr"}},
        {"text        name", {"NAME", "name"}},
        {"STR+DTOS    str(pat_nr,6)+dtos(auf_dat)", {"AUF_DAT", "str(pat_nr,6)+dtos(auf_dat)"}},
        {"UPPER       upper(name+vorname)", {"NAME2", "upper(name+vorname)"}},
        {"FOR         ... for art='A'", {"NUR_A", "str(pat_nr,6)+dtos(auf_dat)", "art='A'"}},
        {"long        ...+art+ttoc(zeit,1)", {"DOPPEL", "str(pat_nr,6)+dtos(auf_dat)+art+ttoc(zeit,1)"}},
        {"unique      pat_nr", {"PATU", "pat_nr", "", false, true}},
    };
    std::printf("tag build per kind (%zu records; std::sort of as many keys %.3f s):\n", count, sort_s);
    for (const Kind& k : kinds) {
        fs::remove(dir / "arten.cdx");
        xbase::Table t = xbase::Table::open(dbf, {xbase::OpenMode::Exclusive, /*without_missing_index=*/true});
        t0 = Clock::now();
        t.set_tags({k.tag});
        const double s = seconds_since(t0);
        std::printf("  %-42s %.3f s  = %.2f x the sort\n", k.what, s, s / sort_s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const size_t count = argc > 1 ? std::stoul(argv[1]) : 1000000;
    fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "bench_index";
    fs::create_directories(dir);
    const fs::path dbf = dir / "besuche.dbf";
    fs::remove(dir / "besuche.cdx");

    std::mt19937 rng(42);
    std::vector<Row> rows(count);
    for (Row& r : rows) r = {static_cast<int>(rng() % 200000), 1990 + static_cast<int>(rng() % 35),
                             1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28)};
    write_table(dbf, rows);

    // The reference: the same keys as strings, sorted in memory.
    std::vector<std::string> keys(count);
    char buf[32];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%6d%04d%02d%02d", rows[i].pat_nr, rows[i].y, rows[i].m, rows[i].d);
        keys[i] = buf;
    }
    auto t0 = Clock::now();
    std::sort(keys.begin(), keys.end());
    const double sort_s = seconds_since(t0);

    xbase::TagDef tag;
    tag.name = "PATAUF";
    tag.expression = "STR(pat_nr,6)+DTOS(auf_dat)";
    double build_s = 0, load_s = 0, seek_s = 0, single_s = 0, mass_s = 0, change_only_s = 0;
    size_t found = 0;
    const int seeks = 100000, singles = 1000;
    {
        xbase::Table t = xbase::Table::open(dbf, {xbase::OpenMode::Exclusive});
        t0 = Clock::now();
        t.set_tags({tag});   // scan, evaluate, sort, write the .cdx (flushed to disk)
        build_s = seconds_since(t0);
    }
    {
        xbase::Table t = xbase::Table::open(dbf);
        auto order = t.order("PATAUF");
        t0 = Clock::now();
        order.seek(xbase::Value(keys[0]));   // loads the order from the file
        load_s = seconds_since(t0);
        std::vector<std::string> wanted(seeks);
        for (auto& w : wanted) w = keys[rng() % count];
        t0 = Clock::now();
        for (const auto& w : wanted) found += order.seek(xbase::Value(w)).has_value();
        seek_s = seconds_since(t0);
    }
    {
        xbase::Table t = xbase::Table::open(dbf, {xbase::OpenMode::Exclusive});
        auto order = t.order("PATAUF");
        t0 = Clock::now();
        for (int i = 0; i < singles; ++i) {
            uint32_t recno = 1 + static_cast<uint32_t>(rng() % count);
            t.record(recno).set("PAT_NR", xbase::Value(static_cast<int>(rng() % 200000)));
        }
        order.seek(xbase::Value(keys[0]));
        change_only_s = seconds_since(t0);
        t0 = Clock::now();
        for (int i = 0; i < singles; ++i) {
            uint32_t recno = 1 + static_cast<uint32_t>(rng() % count);
            t.record(recno).set("PAT_NR", xbase::Value(static_cast<int>(rng() % 200000)));
            order.seek(xbase::Value(keys[rng() % count]));
        }
        single_s = seconds_since(t0);
        t0 = Clock::now();
        for (uint32_t recno = 1; recno <= count / 10; ++recno)
            t.record(recno).set("PAT_NR", xbase::Value(static_cast<int>(rng() % 200000)));
        order.seek(xbase::Value(keys[0]));
        mass_s = seconds_since(t0);
    }
    // A flushed copy of the table file: the floor of writing it anew.
    t0 = Clock::now();
    {
        auto in = std::ifstream(dbf, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto out = std::ofstream(dir / "kopie.dbf", std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    xbase::os::File::open_existing(dir / "kopie.dbf")->sync();
    const double copy_s = seconds_since(t0);
    double restructure_s = 0, again_s = 0;
    {
        xbase::Table t = xbase::Table::open(dbf, {xbase::OpenMode::Exclusive});
        t0 = Clock::now();
        t.add_field(xbase::char_field("NEU", 4));
        restructure_s = seconds_since(t0);
    }
    {
        xbase::Table t = xbase::Table::open(dbf, {xbase::OpenMode::Exclusive});
        t0 = Clock::now();
        t.set_tags({tag});
        again_s = seconds_since(t0);
    }
    std::printf("records                       %zu\n", count);
    std::printf("std::sort of the keys         %.3f s\n", sort_s);
    std::printf("tag build (scan..fsync)       %.3f s  = %.2f x the sort\n", build_s, build_s / sort_s);
    std::printf("first order load from .cdx    %.3f s\n", load_s);
    std::printf("%d random seeks           %.3f s  = %.2f us per seek (%zu found)\n", seeks, seek_s,
                seek_s / seeks * 1e6, found);
    std::printf("%d changes, then one seek    %.3f s\n", singles, change_only_s);
    std::printf("%d change+seek pairs       %.3f s  = %.1f us per pair\n", singles, single_s, single_s / singles * 1e6);
    std::printf("%zu changes, then one seek  %.3f s\n", count / 10, mass_s);
    std::printf(".cdx size                     %ju bytes\n", static_cast<uintmax_t>(fs::file_size(dir / "besuche.cdx")));
    std::printf("flushed copy of the table     %.3f s\n", copy_s);
    std::printf("field added (table + index)   %.3f s  = %.2f x (copy + tag build)\n", restructure_s,
                restructure_s / (copy_s + build_s));
    std::printf("same tags again, unchanged    %.3f s  = %.3f x the tag build\n", again_s, again_s / build_s);
    bench_tag_kinds(dir, count, rng);
    return found == static_cast<size_t>(seeks) ? 0 : 1;
}
