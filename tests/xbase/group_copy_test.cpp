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

    EXPECT_EQ(fertig, std::vector<size_t>{3});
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
