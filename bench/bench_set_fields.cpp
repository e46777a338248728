// Multi-field write benchmark: a visit-like table of 100,000 records with 30
// fields and the tags a visit table has. Reports setting 25 fields of every
// record in one Record::set call as a ratio to setting one field of every
// record (goal: at most 2x), and, for comparison, the same 25 fields set one
// call each.
//
//   bench_set_fields [FOLDER] [RECORDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "xbase/index.h"
#include "xbase/table.h"

namespace fs = std::filesystem;
using namespace xbase;

namespace {

constexpr int kSetFields = 25;

double seconds(const std::function<void()>& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string field_name(int i) { return "WERT" + std::to_string(i); }

TableDef visit_table() {
    TableDef def;
    def.fields = {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("ARZT", 20), memo_field("NOTIZ"),
                  char_field("TYP", 2)};
    for (int i = 0; i < kSetFields; ++i)
        def.fields.push_back(i % 3 == 0 ? char_field(field_name(i), 12) : numeric_field(field_name(i), 7, 2));
    return def;
}

// One write's worth of values for record n, into a list whose names stay
// (as a step fills the same list for every record); `round` makes every
// pass change them.
void values_for(uint32_t n, int round, NamedValues& v) {
    if (v.empty())
        for (int i = 0; i < kSetFields; ++i) v.emplace_back(field_name(i), Value());
    for (int i = 0; i < kSetFields; ++i) {
        if (i % 3 == 0) v[i].second = "v" + std::to_string((n + round + i) % 1000);
        else v[i].second = ((n + round) % 500 + i) / 10.0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bench_set_fields";
    uint32_t records = argc > 2 ? static_cast<uint32_t>(std::atol(argv[2])) : 100000;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path path = dir / "verlauf.dbf";
    {
        Table t = Table::create(path, visit_table());
        // The visit tags, and one on a field every pass writes, so that both
        // passes keep an index up to date.
        t.set_tags({{"AUF_DAT", "STR(PAT_NR,6)+DTOS(AUF_DAT)"}, {"PAT_NR", "PAT_NR"}, {"WERT0", "WERT0"}});
        for (uint32_t n = 1; n <= records; ++n) {
            NamedValues v;
            values_for(n, 0, v);
            v.emplace_back("PAT_NR", static_cast<int>(n % 5000));
            v.emplace_back("AUF_DAT", Date::from_ymd(2000 + n % 25, 1 + n % 12, 1 + n % 28));
            t.append(v);
        }
    }
    Table t = Table::open(path, OpenOptions{OpenMode::Exclusive});
    const std::string first = field_name(0);
    NamedValues v;
    double one = seconds([&] {
        for (Record r : t.records()) r.set(first, "one" + std::to_string(r.recno() % 1000));
        t.order("WERT0").first();   // the index caught up
    });
    double batch = seconds([&] {
        for (Record r : t.records()) {
            values_for(r.recno(), 1, v);
            r.set(v);
        }
        t.order("WERT0").first();
    });
    double each = seconds([&] {
        for (Record r : t.records()) {
            values_for(r.recno(), 2, v);
            for (const auto& [name, value] : v) r.set(name, value);
        }
        t.order("WERT0").first();
    });
    double close = seconds([&] { t.close(); });
    std::printf("table: %u records, %zu fields\n", records, visit_table().fields.size());
    std::printf("one field per record:          %6.3f s\n", one);
    std::printf("%d fields in one set():        %6.3f s  %5.2fx one field  (goal: at most 2x)\n", kSetFields, batch,
                batch / one);
    std::printf("%d fields, one set() each:     %6.3f s  %5.2fx one field\n", kSetFields, each, each / one);
    std::printf("close (index written):         %6.3f s\n", close);
    fs::remove_all(dir);
    return 0;
}
