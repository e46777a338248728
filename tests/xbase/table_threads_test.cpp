// Tables changed side by side on several threads, each table by one thread
// only: the buffered changes of one thread's tables are that thread's
// business, and every table comes out as its own thread's work alone gives
// it, however the threads interleave.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "xbase/in_parallel.h"
#include "xbase/os_file.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

constexpr int kThreads = 8;
constexpr uint32_t kRecords = 3000;

std::string name_of(int worker, uint32_t n) { return "w" + std::to_string(worker) + "-" + std::to_string(n); }
std::string text_of(uint32_t n) { return std::string(n % 40, static_cast<char>('a' + n % 26)); }

TableDef table_def() {
    return TableDef{{numeric_field("NR", 6), char_field("NAME", 12), memo_field("TEXT")}};
}

// What a table holds, record by record: "nr|name|text", deleted ones marked.
std::vector<std::string> contents(const fs::path& p) {
    Table t = Table::open(p);
    std::vector<std::string> rows;
    for (uint32_t r = 1; r <= t.record_count(); ++r) {
        auto rec = t.record(r);
        rows.push_back(std::string(rec.deleted() ? "*" : "") + std::to_string(rec.integer("NR")) + "|" +
                       rec.text("NAME") + "|" + rec.memo("TEXT"));
    }
    return rows;
}

// The record count in the file's header, read past the engine.
uint32_t count_on_disk(const fs::path& p) {
    auto f = os::File::open_existing(p, true);
    unsigned char head[8];
    f->read_some(head, sizeof head, 0);
    return os::le32(head + 4);
}

}  // namespace

// A table changed on a thread and handed on while it stays open: a thread
// that ends leaves nothing buffered behind, and a thread that takes the
// table over, while the one before still runs, writes what that one left
// before its own changes.
TEST(TableThreads, ATableHandedOnKeepsTheChangesOfTheThreadBefore) {
    TempDir dir;
    const fs::path p = dir / "t.dbf";
    Table t = Table::create(p, table_def());
    std::thread([&] {
        for (uint32_t n = 1; n <= 10; ++n) t.append({{"NR", n}, {"NAME", name_of(1, n)}, {"TEXT", text_of(n)}});
    }).join();
    EXPECT_EQ(count_on_disk(p), 10u);

    std::latch handed_on(1), done(1);
    std::thread before([&] {
        for (uint32_t n = 11; n <= 20; ++n) t.append({{"NR", n}, {"NAME", name_of(1, n)}, {"TEXT", text_of(n)}});
        handed_on.count_down();
        done.wait();
    });
    handed_on.wait();
    t.append({{"NR", 21}, {"NAME", name_of(1, 21)}, {"TEXT", text_of(21)}});
    commit_open_tables();
    EXPECT_EQ(count_on_disk(p), 21u);
    done.count_down();
    before.join();
    std::vector<std::string> expected;
    for (uint32_t n = 1; n <= 21; ++n) expected.push_back(std::to_string(n) + "|" + name_of(1, n) + "|" + text_of(n));
    t.close();
    EXPECT_EQ(contents(p), expected);
}

// Each thread appends to two tables of its own by turns and changes and
// deletes records already written, so that its tables and those of the
// other threads keep having buffered changes at the same time.
TEST(TableThreads, TablesOfEachThreadComeOutAsTheirThreadWroteThem) {
    TempDir dir;
    in_parallel(kThreads, [&](size_t w) {
        const int worker = static_cast<int>(w);
        Table a = Table::create(dir / ("a" + std::to_string(worker) + ".dbf"), table_def());
        Table b = Table::create(dir / ("b" + std::to_string(worker) + ".dbf"), table_def());
        for (uint32_t n = 1; n <= kRecords; ++n) {
            a.append({{"NR", n}, {"NAME", name_of(worker, n)}, {"TEXT", text_of(n)}});
            b.append({{"NR", kRecords - n}, {"NAME", name_of(worker, n)}});
            if (n % 7 == 0) a.record(n / 2).set({{"NAME", "neu" + std::to_string(n / 2)}});
            if (n % 11 == 0) b.record(n - 3).remove();
        }
    });
    for (int worker = 0; worker < kThreads; ++worker) {
        SCOPED_TRACE("worker " + std::to_string(worker));
        std::vector<std::string> a(kRecords), b(kRecords);
        for (uint32_t n = 1; n <= kRecords; ++n) {
            a[n - 1] = std::to_string(n) + "|" + name_of(worker, n) + "|" + text_of(n);
            b[n - 1] = std::to_string(kRecords - n) + "|" + name_of(worker, n) + "|";
        }
        for (uint32_t n = 1; n <= kRecords; ++n) {
            if (n % 7 == 0) a[n / 2 - 1] = std::to_string(n / 2) + "|neu" + std::to_string(n / 2) + "|" + text_of(n / 2);
            if (n % 11 == 0) b[n - 4] = "*" + b[n - 4];
        }
        EXPECT_EQ(contents(dir / ("a" + std::to_string(worker) + ".dbf")), a);
        EXPECT_EQ(contents(dir / ("b" + std::to_string(worker) + ".dbf")), b);
    }
}

// The rebuild of a table through its template on every thread at once:
// the old records appended into the template (its autoincrement field
// counting on), the template copied over the table and emptied again.
TEST(TableThreads, RebuildsThroughTemplatesSideBySide) {
    TempDir dir;
    constexpr uint32_t kOld = 500;
    for (int worker = 0; worker < kThreads; ++worker) {
        const std::string w = std::to_string(worker);
        Table old = Table::create(dir / ("daten" + w + ".dbf"), TableDef{{numeric_field("NR", 6), char_field("NAME", 8)}});
        for (uint32_t n = 1; n <= kOld; ++n) old.append({{"NR", n}, {"NAME", "n" + std::to_string(n % 50)}});
        auto counter = integer_field("LFD");
        counter.autoinc = true;
        Table::create(dir / ("vorlage" + w + ".dbf"),
                      TableDef{{numeric_field("NR", 6), char_field("NAME", 20), date_field("NEU"), counter}});
    }
    in_parallel(kThreads, [&](size_t w) {
        const std::string worker = std::to_string(w);
        Table vorlage = Table::open(dir / ("vorlage" + worker + ".dbf"), {.mode = OpenMode::Exclusive});
        {
            Table daten = Table::open(dir / ("daten" + worker + ".dbf"), {.mode = OpenMode::Exclusive});
            vorlage.append_from(daten);
        }
        vorlage.copy_to(dir / ("daten" + worker + ".dbf"));
        vorlage.zap();
    });
    std::vector<std::string> expected;
    for (uint32_t n = 1; n <= kOld; ++n) expected.push_back(std::to_string(n) + "|n" + std::to_string(n % 50) + "|" + std::to_string(n));
    for (int worker = 0; worker < kThreads; ++worker) {
        SCOPED_TRACE("worker " + std::to_string(worker));
        Table t = Table::open(dir / ("daten" + std::to_string(worker) + ".dbf"));
        std::vector<std::string> rows;
        for (uint32_t r = 1; r <= t.record_count(); ++r) {
            auto rec = t.record(r);
            rows.push_back(std::to_string(rec.integer("NR")) + "|" + rec.text("NAME") + "|" + std::to_string(rec.integer("LFD")));
        }
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(Table::open(dir / ("vorlage" + std::to_string(worker) + ".dbf")).record_count(), 0u);
    }
}
