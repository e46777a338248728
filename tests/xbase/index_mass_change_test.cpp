// Record changes in place by the thousand (a walk that moves nearly every
// key of a tag) against a few: whatever the index set does to keep its
// tags, the orders seen while the table is open and the .cdx left at the
// close are those of a fresh build of the same records, and seeks between
// the changes find every record by its new key and none by its old one.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "xbase/date.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;

constexpr uint32_t kRecords = 3000;

const std::vector<TagDef> kTags = {
    {.name = "VISIT", .expression = "str(nr,6)+dtos(dat)"},
    {.name = "DOPPEL", .expression = "str(nr,6)+dtos(dat)+art"},
    {.name = "LIVEART", .expression = "art", .for_expression = "!deleted()"},
    {.name = "AMB", .expression = "name", .for_expression = "art='A'"},
    {.name = "UNIQ", .expression = "art+name", .unique = true},
    {.name = "NRDESC", .expression = "nr", .descending = true},
};

std::string art_of(uint32_t i) { return std::string(1, "ASMIW"[i % 5]); }
std::string name_of(uint32_t i) { return "n" + std::to_string((i * 37) % 41); }
Date date_of(uint32_t i) { return Date::from_ymd(2010, 1, 1).plus_days(static_cast<int>(i)); }

// kRecords visits of 500 patients on days of their own, every 13th deleted;
// tags built and the table closed.
void visit_table(const fs::path& dbf) {
    Table t = Table::create(dbf, TableDef{{numeric_field("NR", 6), date_field("DAT"), char_field("ART", 1),
                                           char_field("NAME", 8), logical_field("OK"), char_field("INFO", 6)}});
    for (uint32_t i = 1; i <= kRecords; ++i) {
        Record r = t.append({{"NR", Value(static_cast<int>(i % 500 + 1))},
                             {"DAT", Value(date_of(i))},
                             {"ART", Value(art_of(i))},
                             {"NAME", Value(name_of(i))},
                             {"OK", Value(i % 3 == 0)}});
        if (i % 13 == 0) r.remove();
    }
    t.set_tags(kTags);
}

std::map<std::string, std::vector<uint32_t>> orders(Table& t) {
    std::map<std::string, std::vector<uint32_t>> out;
    for (const TagDef& tag : kTags) out[tag.name] = t.order(tag.name).recnos();
    return out;
}

// A copy of the table's records with its tags built from scratch: its
// index file, and the orders on it.
struct FreshBuild {
    std::string cdx;
    std::map<std::string, std::vector<uint32_t>> orders;
};

FreshBuild fresh_build(const fs::path& dbf, const testsupport::TempDir& dir) {
    const fs::path copy = dir / "frisch.dbf";
    fs::remove(copy);
    fs::remove(dir / "frisch.cdx");
    fs::copy_file(dbf, copy);
    FreshBuild fresh;
    {
        Table t = Table::open(copy, {OpenMode::Exclusive, /*without_missing_index=*/true});
        t.set_tags(kTags);
        fresh.orders = orders(t);
    }
    fresh.cdx = testsupport::read_file(dir / "frisch.cdx");
    return fresh;
}

// The key of DOPPEL for a record, as the application writes it.
std::string doppel_key(Table& t, uint32_t recno) { return t.order("DOPPEL").key_of(recno); }

void set_art(Table& t, uint32_t recno, const std::string& art) { t.record(recno).set({{"ART", Value(art)}}); }

// Every record changed from `first` on, each followed by seeks for its new
// and its old key.
void changes_with_seeks(Table& t, uint32_t first, uint32_t last) {
    Order doppel = t.order("DOPPEL");
    for (uint32_t r = first; r <= last; ++r) {
        const std::string old_key = doppel_key(t, r);
        set_art(t, r, "X");
        ASSERT_EQ(doppel.seek(Value(doppel_key(t, r))), std::optional<uint32_t>(r)) << "record " << r;
        ASSERT_EQ(doppel.seek(Value(old_key)), std::nullopt) << "record " << r;
    }
}

TEST(IndexMassChange, OrdersAndIndexFileAreThoseOfAFreshBuild) {
    struct Case {
        const char* what;
        std::function<void(Table&)> change;
    };
    const std::vector<Case> cases = {
        {"a few keys moved", [](Table& t) {
             for (uint32_t r = 1; r <= 50; ++r) set_art(t, r * 7, "X");
         }},
        {"nearly every key moved", [](Table& t) {
             for (uint32_t r = 1; r <= kRecords; ++r)
                 if (r % 10 != 0) set_art(t, r, r % 2 ? "B" : "A");
         }},
        {"many keys moved, an order walked, more moved", [](Table& t) {
             for (uint32_t r = 1; r <= 2000; ++r) set_art(t, r, "Z");
             EXPECT_EQ(t.order("LIVEART").recnos().size(), kRecords - kRecords / 13);
             for (uint32_t r = 1; r <= kRecords; r += 3) set_art(t, r, "A");
         }},
        {"a seek after every change", [](Table& t) { changes_with_seeks(t, 1, 1500); }},
        {"seeks after the first thousand changes", [](Table& t) {
             for (uint32_t r = 1; r <= 1000; ++r) set_art(t, r, "Y");
             changes_with_seeks(t, 1001, 1400);
         }},
        {"FOR clauses flipped on most records", [](Table& t) {
             for (uint32_t r = 1; r <= kRecords; ++r) {
                 if (r % 4 == 0) t.record(r).remove();
                 else if (r % 4 == 1) t.record(r).recall();
                 set_art(t, r, r % 3 ? "A" : "S");
             }
         }},
        {"unique keys merged and parted", [](Table& t) {
             for (uint32_t r = 1; r <= kRecords; ++r)
                 t.record(r).set({{"NAME", Value(r % 2 ? std::string("gleich") : "p" + std::to_string(r))}});
         }},
        {"every field the tags read changed", [](Table& t) {
             for (uint32_t r = 1; r <= kRecords; ++r)
                 t.record(r).set({{"NR", Value(static_cast<int>(kRecords - r))},
                                  {"DAT", Value(date_of(kRecords - r))},
                                  {"ART", Value(art_of(r + 1))},
                                  {"NAME", Value(name_of(r + 3))}});
         }},
        {"many appends, then their keys moved", [](Table& t) {
             for (uint32_t i = 1; i <= 1000; ++i)
                 t.append({{"NR", Value(static_cast<int>(i))}, {"DAT", Value(date_of(5000 + i))}, {"ART", Value("N")}});
             for (uint32_t r = kRecords + 1; r <= kRecords + 1000; r += 2) set_art(t, r, "A");
         }},
        {"fields no tag reads changed on every record", [](Table& t) {
             for (uint32_t r = 1; r <= kRecords; ++r) t.record(r).set({{"INFO", Value("i" + std::to_string(r % 97))}});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const fs::path dbf = dir / "verlauf.dbf", cdx = dir / "verlauf.cdx";
        visit_table(dbf);
        std::map<std::string, std::vector<uint32_t>> seen;
        {
            Table t = Table::open(dbf);
            c.change(t);
            if (testing::Test::HasFatalFailure()) return;
            seen = orders(t);
        }
        const FreshBuild fresh = fresh_build(dbf, dir);
        EXPECT_EQ(testsupport::read_file(cdx), fresh.cdx);
        for (const TagDef& tag : kTags) EXPECT_EQ(seen[tag.name], fresh.orders.at(tag.name)) << tag.name;
    }
}

// Changes that end at the close, with no order used while the table was
// open: the file left holds the keys the independent engine's records give.
TEST(IndexMassChange, IndexAfterAMassChangeOrdersTheRecordsTheIndependentEngineReads) {
    testsupport::TempDir dir;
    const fs::path dbf = dir / "verlauf.dbf";
    visit_table(dbf);
    {
        Table t = Table::open(dbf);
        for (uint32_t r = 1; r <= kRecords; ++r)
            t.record(r).set({{"ART", Value(r % 7 ? "M" : "A")}, {"NR", Value(static_cast<int>(r % 300))}});
    }
    // DOPPEL's order computed from the records as python3-dbf reads them.
    const char* script = R"(
import dbf, sys
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
keys = []
for i, r in enumerate(t):
    d = r['dat'].strftime('%Y%m%d') if r['dat'] else ' ' * 8
    keys.append(('%6d' % int(r['nr']) + d + (r['art'] or ' ').ljust(1), i + 1))
t.close()
print(' '.join(str(n) for _, n in sorted(keys)))
)";
    const auto py = testsupport::python(script, {dbf.string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    Table t = Table::open(dbf);
    std::string ours;
    for (uint32_t r : t.order("DOPPEL").recnos()) ours += (ours.empty() ? "" : " ") + std::to_string(r);
    EXPECT_EQ(ours + "\n", py.out);
}

}  // namespace
