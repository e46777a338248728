// Field renames in the header: records, memos and field order stay, tags
// follow the new names, and another xBase engine reads the result.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

// A visit-like table: the tag on the date and patient number names a field
// that is renamed, the one on the name does not.
Table besuche(const fs::path& p) {
    Table t = Table::create(p, TableDef{{numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("GROESSE", 10),
                                         memo_field("NOTIZ"), char_field("NAME", 20)}});
    t.append({{"PAT_NR", 7}, {"AUF_DAT", Date::from_ymd(2021, 3, 4)}, {"GROESSE", "170"}, {"NOTIZ", "erste"}, {"NAME", "B\xE4r"}});
    t.append({{"PAT_NR", 3}, {"AUF_DAT", Date::from_ymd(2020, 1, 2)}, {"GROESSE", "181"}, {"NOTIZ", "zweite"}, {"NAME", "Abel"}});
    t.record(2).remove();
    t.set_tags({TagDef{"VISIT", "STR(pat_nr,6)+DTOS(auf_dat)", "!DELETED() .AND. pat_nr > 0"}, TagDef{"NAME", "name"}});
    commit_open_tables();   // the tests compare the files themselves
    return t;
}

}  // namespace

TEST(TableRename, HeaderRenameKeepsRecordsMemosAndFollowsTheTags) {
    TempDir dir;
    const fs::path p = dir / "verlauf.dbf";
    Table t = besuche(p);
    const std::string records_before = read_file(p).substr(t.spec().fields.size() * 32 + 32 + 1 + 263);
    const std::string memo_before = read_file(dir / "verlauf.fpt");
    t.rename_fields({{"pat_nr", "PATNR"}, {"GROESSE", "laenge"}, {"LAENGE", "KOERPER"}});

    EXPECT_EQ(read_file(p).substr(t.spec().fields.size() * 32 + 32 + 1 + 263), records_before);
    EXPECT_EQ(read_file(dir / "verlauf.fpt"), memo_before);
    std::vector<std::string> names;
    for (const FieldDef& f : t.fields()) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"PATNR", "AUF_DAT", "KOERPER", "NOTIZ", "NAME"}));
    const auto tags = t.tags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].def.expression, "STR(PATNR,6)+DTOS(auf_dat)");
    EXPECT_EQ(tags[0].def.for_expression, "!DELETED() .AND. PATNR > 0");
    EXPECT_EQ(tags[1].def.expression, "name");
    auto found = t.order("VISIT").find(NamedValues{{"PATNR", 7}, {"AUF_DAT", Date::from_ymd(2021, 3, 4)}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->memo("NOTIZ"), "erste");
    t.close();

    // What another engine makes of it: the new names, the same values, the
    // deleted record still deleted.
    const auto r = python(
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1]); t.open()\n"
        "print(','.join(t.field_names))\n"
        "for r in t: print(dbf.is_deleted(r), r.patnr, r.koerper.strip(), r.notiz.strip(), r.name.strip())\n",
        {p.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "patnr,auf_dat,koerper,notiz,name\nFalse 7 170 erste Bär\nTrue 3 181 zweite Abel\n");
}

TEST(TableRename, WrongNamesAreRefusedAndChangeNothing) {
    TempDir dir;
    const fs::path p = dir / "verlauf.dbf";
    Table t = besuche(p);
    const std::string before = read_file(p);
    struct Case {
        std::string old_name, new_name;
        ErrorKind kind;
    } cases[] = {
        {"GROESSE", "NAME", ErrorKind::InvalidArgument},          // taken
        {"GROESSE", "ZU_LANGER_NAME", ErrorKind::InvalidArgument},
        {"GROESSE", "MIT BLANK", ErrorKind::InvalidArgument},
        {"GROESSE", "", ErrorKind::InvalidArgument},
        {"FEHLT", "NEU", ErrorKind::NoSuchField},
    };
    for (const auto& c : cases) {
        try {
            t.rename_fields({{"PAT_NR", "PATNR"}, {c.old_name, c.new_name}});
            ADD_FAILURE() << c.old_name << " -> " << c.new_name << " was taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.new_name;
        }
        EXPECT_TRUE(t.has_field("PAT_NR"));
    }
    t.close();
    EXPECT_EQ(read_file(p), before);
}
