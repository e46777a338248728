// The split of one table into many new tables in another structure, each
// with its index.
#include <gtest/gtest.h>

#include "support/tabellen.h"
#include "support/test_support.h"
#include "xbase/group_copy.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

TEST(GroupCopy, NewTablesInAnotherStructureWithTheirIndex) {
    TempDir dir;
    {
        Table src = Table::create(dir / "alle.dbf", TableDef{{numeric_field("NR", 4), char_field("NAME", 8),
                                                               memo_field("NOTIZ")}});
        const char* namen[] = {"emil", "anna", "dora", "berta", "carl", "fritz"};
        for (int i = 0; i < 6; ++i)
            src.append({{"NR", 10 - i}, {"NAME", namen[i]}, {"NOTIZ", std::string(100 + i, 'a' + i)}});
        src.record(3).remove();
    }
    // The new structure: another field order, a field the source lacks.
    Table::create(dir / "form.dbf", TableDef{{char_field("NAME", 8), char_field("EXTRA", 5), numeric_field("NR", 4),
                                              memo_field("NOTIZ")}});
    fs::create_directories(dir / "ziel");
    write_file(dir / "ziel" / "b.dbt", "left from an older table");
    const std::vector<TagDef> tags = {{.name = "name", .expression = "NAME"},
                                      {.name = "nr_ab", .expression = "NR", .for_expression = "NR > 6", .descending = true}};

    Table form = Table::open(dir / "form.dbf");
    Table src = Table::open(dir / "alle.dbf");
    std::vector<size_t> fertig;
    copy_groups(src, {{dir / "ziel" / "a.dbf", {1, 2, 3}}, {dir / "ziel" / "b.dbf", {}}, {dir / "ziel" / "c.dbf", {4, 5, 6}}},
                {&form, tags}, [&](size_t n) { fertig.push_back(n); });
    Table::sync_folder(dir / "ziel");

    EXPECT_EQ(fertig, (std::vector<size_t>{1, 2, 3}));
    EXPECT_FALSE(fs::exists(dir / "ziel" / "b.dbt"));
    Table a = Table::open(dir / "ziel" / "a.dbf");
    EXPECT_EQ(a.fields(), form.fields());
    EXPECT_EQ(a.record(2).text("NAME"), "anna");
    EXPECT_EQ(a.record(2).memo("NOTIZ"), std::string(101, 'b'));
    EXPECT_TRUE(a.record(3).deleted());
    EXPECT_EQ(a.order("NAME").recnos(), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(a.order("NR_AB").recnos(), (std::vector<uint32_t>{1, 2, 3}));
    Table c = Table::open(dir / "ziel" / "c.dbf");
    EXPECT_EQ(c.order("NAME").recnos(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(c.order("NR_AB").recnos(), (std::vector<uint32_t>{1}));   // 7 only: 6 and 5 fall outside the FOR clause
    EXPECT_EQ(Table::open(dir / "ziel" / "b.dbf").record_count(), 0u);
    // The independent engine reads what was written, memos included.
    EXPECT_EQ(fixture::pythonLiest(dir / "ziel" / "c.dbf").size(), 3u);

    // A tag that does not compute on the new structure is left out; with none left, no index file.
    copy_groups(src, {{dir / "ziel" / "d.dbf", {1}}}, {&form, {{.name = "x", .expression = "WERT"}}});
    EXPECT_FALSE(Table::open(dir / "ziel" / "d.dbf").index_path());
    EXPECT_FALSE(fs::exists(dir / "ziel" / "d.cdx"));
}

// The caller brings each table's records to their final form before it is
// written (on several threads at once) and may turn a table down: the
// index holds the final records, a table turned down leaves no file, and a
// table that cannot be written fails the copy on the calling thread.
TEST(GroupCopy, RecordsInTheirFinalFormAndTablesTurnedDown) {
    TempDir dir;
    {
        Table src = Table::create(dir / "alle.dbf", TableDef{{numeric_field("NR", 4), char_field("NAME", 8)}});
        for (int i = 1; i <= 20; ++i) src.append({{"NR", i}, {"NAME", "n" + std::to_string(i)}});
    }
    Table::create(dir / "form.dbf", TableDef{{numeric_field("NR", 4), char_field("NAME", 8), memo_field("NOTIZ")}});
    fs::create_directories(dir / "ziel");
    Table form = Table::open(dir / "form.dbf");
    Table src = Table::open(dir / "alle.dbf");
    Table::RecordGroups gruppen;
    for (uint32_t g = 0; g < 10; ++g) gruppen.push_back({dir / "ziel" / ("t" + std::to_string(g) + ".dbf"), {2 * g + 1, 2 * g + 2}});

    GroupTables neu{&form, {{.name = "name", .expression = "NAME"}}, {}, {}};
    const size_t nr = form.field_index("NR"), name = form.field_index("NAME");
    neu.finish = [&](size_t g, GroupRecords& r) {
        r.set(0, name, Value("z" + r.str(0, name)));   // the first record now sorts last
        if (g == 3) r.keep({1});
        EXPECT_EQ(r.get(0, nr).number(), g == 3 ? 2.0 * g + 2 : 2.0 * g + 1);
    };
    std::vector<std::pair<size_t, size_t>> gefragt;
    neu.keep = [&](size_t g, size_t n) {
        gefragt.push_back({g, n});
        return g != 5;
    };
    copy_groups(src, gruppen, neu);
    Table::sync_folder(dir / "ziel");

    ASSERT_EQ(gefragt.size(), 10u);
    for (size_t g = 0; g < 10; ++g) EXPECT_EQ(gefragt[g], (std::pair<size_t, size_t>{g, g == 3 ? 1 : 2}));
    EXPECT_FALSE(fs::exists(dir / "ziel" / "t5.dbf"));
    EXPECT_FALSE(fs::exists(dir / "ziel" / "t5.fpt"));
    EXPECT_FALSE(fs::exists(dir / "ziel" / "t5.cdx"));
    Table t0 = Table::open(dir / "ziel" / "t0.dbf");
    EXPECT_EQ(t0.record(1).text("NAME"), "zn1");
    EXPECT_EQ(t0.order("NAME").recnos(), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(Table::open(dir / "ziel" / "t3.dbf").record(1).integer("NR"), 8);
    EXPECT_EQ(fixture::pythonLiest(dir / "ziel" / "t9.dbf").size(), 2u);

    gruppen[6].first = dir / "fehlt" / "t6.dbf";
    EXPECT_THROW(copy_groups(src, gruppen, {&form, {}, {}, {}}), std::exception);
}

// Many more tables than threads: the progress counts come in order, each
// step once, and a decision that fails stops the copy on the calling
// thread without waiting for ever.
TEST(GroupCopy, ProgressInOrderAndAFailingDecision) {
    TempDir dir;
    {
        Table src = Table::create(dir / "alle.dbf", TableDef{{numeric_field("NR", 4)}});
        for (int i = 1; i <= 500; ++i) src.append({{"NR", i}});
    }
    fs::create_directories(dir / "ziel");
    Table src = Table::open(dir / "alle.dbf");
    Table::RecordGroups gruppen;
    for (uint32_t g = 0; g < 250; ++g) gruppen.push_back({dir / "ziel" / ("t" + std::to_string(g) + ".dbf"), {2 * g + 1, 2 * g + 2}});

    std::vector<size_t> fertig;
    copy_groups(src, gruppen, {}, [&](size_t n) { fertig.push_back(n); });
    std::vector<size_t> erwartet;
    for (size_t n = 2; n <= 250; n += 2) erwartet.push_back(n);
    EXPECT_EQ(fertig, erwartet);
    EXPECT_EQ(Table::open(dir / "ziel" / "t249.dbf").record(2).integer("NR"), 500);

    GroupTables neu;
    neu.keep = [](size_t g, size_t) {
        if (g == 100) throw std::runtime_error("decision failed");
        return true;
    };
    fs::remove_all(dir / "ziel");
    fs::create_directories(dir / "ziel");
    EXPECT_THROW(copy_groups(src, gruppen, neu), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir / "ziel" / "t100.dbf"));
}

// The live records by a number field, as Record::integer reads it.
TEST(GroupCopy, LiveRecordsByTheirNumber) {
    TempDir dir;
    Table src = Table::create(dir / "alle.dbf", TableDef{{numeric_field("NR", 5, 1), char_field("X", 1)}});
    struct Fall {
        Value nr;
        bool geloescht;
    };
    const Fall faelle[] = {{Value(7.0), false}, {Value(2.5), false},  {Value(), false},     {Value(7.0), true},
                           {Value(3.0), false}, {Value(-1.4), false}, {Value(7.0), false}, {Value(2.4), false}};
    for (const Fall& f : faelle) {
        src.append({{"NR", f.nr}, {"X", "a"}});
        if (f.geloescht) src.record(src.record_count()).remove();
    }
    std::map<int64_t, std::vector<uint32_t>> erwartet;
    for (uint32_t r = 1; r <= src.record_count(); ++r)
        if (!src.record(r).deleted()) erwartet[src.record(r).integer("NR")].push_back(r);
    EXPECT_EQ(live_records_by_integer(src, src.field_index("NR")), erwartet);
    EXPECT_EQ(erwartet[3], (std::vector<uint32_t>{2, 5}));   // 2.5 rounds up, 3 is 3
    EXPECT_EQ(erwartet[7], (std::vector<uint32_t>{1, 7}));
}
