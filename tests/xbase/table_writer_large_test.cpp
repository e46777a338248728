// A table of more than a megabyte written anew several times in a row
// through one handle (its replaced files are let go on a thread of their
// own): after each rewrite the handle reads every record, memo and index
// entry as it must, and so do a new handle, dbftool and the independent
// engine afterwards, whatever the case of the file names.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/tabellen.h"
#include "support/test_support.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

constexpr uint32_t kRecords = 25000;   // about 1.3 MB of records plus memos

std::string name_of(uint32_t n) { return "name " + std::to_string(n) + std::string(n % 23, 'x'); }
std::string memo_of(uint32_t n) { return n % 5 ? "" : "memo of record " + std::to_string(n); }

void make_table(const fs::path& dbf) {
    Table t = Table::create(dbf, TableDef{{numeric_field("NR", 6), char_field("NAME", 40), memo_field("NOTIZ")}, 0x30});
    for (uint32_t n = 1; n <= kRecords; ++n)
        t.append({{"NR", static_cast<int>(n)}, {"NAME", name_of(n)}, {"NOTIZ", memo_of(n)}});
    t.set_tags({{"NR", "nr"}});
    for (uint32_t n = 7; n <= kRecords; n += 7) t.record(n).remove();
}

// The live records as they must read: every record not a multiple of 7.
void expect_records(Table& t, const char* who) {
    SCOPED_TRACE(who);
    std::vector<uint32_t> live;
    for (uint32_t n = 1; n <= kRecords; ++n)
        if (n % 7) live.push_back(n);
    ASSERT_EQ(t.record_count(), live.size());
    uint32_t bad = 0;
    for (uint32_t r = 1; r <= live.size(); ++r) {
        const Record rec = t.record(r);
        const uint32_t n = live[r - 1];
        if (rec.number("NR") != n || rec.text("NAME") != name_of(n) || rec.text("NOTIZ") != memo_of(n)) ++bad;
    }
    EXPECT_EQ(bad, 0u);
    for (uint32_t n : {1u, 6u, 8u, 12345u, kRecords - 1}) {
        auto found = t.order("NR").find(NamedValues{{"NR", static_cast<int>(n)}});
        ASSERT_TRUE(found) << n;
        EXPECT_EQ(found->text("NAME"), name_of(n));
    }
    EXPECT_FALSE(t.order("NR").find(NamedValues{{"NR", 7}}));
}

}  // namespace

TEST(TableWriterLarge, RewritesInARowLeaveTheTableWholeForEveryReader) {
    for (const char* file : {"gross.dbf", "GROSS.DBF"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        const fs::path dbf = dir / file;
        make_table(dbf);
        Table t = Table::open(dbf, {.mode = OpenMode::Exclusive});
        const std::vector<std::pair<const char*, std::function<void()>>> rewrites = {
            {"pack", [&] { t.pack(); }},
            {"field widened", [&] { t.alter_field("NAME", char_field("NAME", 48)); }},
            {"field added", [&] { t.add_field(char_field("NEU", 3)); }},
            {"pack again", [&] { t.pack(); }},
        };
        for (const auto& [what, rewrite] : rewrites) {
            SCOPED_TRACE(what);
            rewrite();
            expect_records(t, "the handle that rewrote");
        }
        t.close();
        Table other = Table::open(dbf);
        expect_records(other, "a new handle");
        other.close();
        EXPECT_EQ(fixture::pruefe(dbf), "");
        const auto python = fixture::pythonSaetze(dbf);
        ASSERT_EQ(python.size(), kRecords - kRecords / 7);
        EXPECT_EQ(python[5].at("name"), name_of(6));
        EXPECT_EQ(python[4].at("notiz"), memo_of(5));
    }
}
