// BulkAppend: many records appended with the index built once. The table
// and index files it leaves are those of the same records appended one by
// one through append_with, whatever else happens to the table meanwhile
// (existing records changed, an order read between two appends); fields
// that are not stored alike are refused before anything is written.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/bulk_append.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

const Date kTag = Date::from_ymd(2023, 5, 17);

const std::vector<FieldDef> besuchsfelder = {numeric_field("pat_nr", 6), date_field("auf_dat"),
                                             char_field("name", 20), char_field("art", 1)};
const std::vector<FieldDef> tagesfelder = {char_field("code", 1), numeric_field("pat_nr", 6), date_field("auf_dat"),
                                           char_field("name", 20), char_field("art", 3)};
const std::vector<TagDef> tags = {
    TagDef{.name = "auf_dat", .expression = "str(pat_nr,6)+dtos(auf_dat)"},
    TagDef{.name = "code", .expression = "code", .for_expression = "!deleted()"},
    TagDef{.name = "name", .expression = "upper(name)", .descending = true},
};

// A target table with a few records of its own and its index, beside the
// visit records the new records come from.
Table zielMitSaetzen(const fs::path& dbf) {
    Table t = Table::create(dbf, {.fields = tagesfelder});
    t.set_tags(tags);
    for (int i = 0; i < 3; ++i) t.append({{"code", "x"}, {"pat_nr", 100 - i}, {"auf_dat", kTag.plus_days(i)}});
    return t;
}

// What happens to the target between the appends: a key of an old record
// moves, a field no tag reads changes, an old record is marked deleted.
void zwischendurch(Table& ziel, int schritt) {
    if (schritt == 5) ziel.record(1).set("pat_nr", Value(7));
    if (schritt == 10) ziel.record(2).set("art", Value("neu"));
    if (schritt == 15) ziel.record(3).remove();
}

}  // namespace

TEST(BulkAppend, LeavesTheFilesOfTheSameAppendsMadeOneByOne) {
    TempDir dir;
    {
        Table besuche = Table::create(dir / "besuche.dbf", {.fields = besuchsfelder});
        for (int i = 0; i < 20; ++i)
            besuche.append({{"pat_nr", i % 7}, {"auf_dat", kTag.plus_days(i)}, {"name", "Name " + std::to_string(19 - i)}});
        Table einzeln = zielMitSaetzen(dir / "einzeln.dbf");
        Table gesammelt = zielMitSaetzen(dir / "gesammelt.dbf");
        BulkAppend neue(gesammelt, besuche, {"pat_nr", "auf_dat", "name", "fehlt"});
        ASSERT_TRUE(neue.bytes_carry());
        for (uint32_t r = 1; r <= besuche.record_count(); ++r) {
            const Value code(r % 2 ? "j" : "n");
            einzeln.append_with(besuche.record(r), {{0, 1}, {1, 2}, {2, 3}}, {{"code", code}});
            EXPECT_EQ(neue.append(besuche.record(r), {{0, code}}), r + 3);
            zwischendurch(einzeln, static_cast<int>(r));
            zwischendurch(gesammelt, static_cast<int>(r));
        }
        neue.finish();
        EXPECT_EQ(gesammelt.record(9).raw(), einzeln.record(9).raw());
    }
    EXPECT_EQ(read_file(dir / "gesammelt.dbf"), read_file(dir / "einzeln.dbf"));
    EXPECT_EQ(read_file(dir / "gesammelt.cdx"), read_file(dir / "einzeln.cdx"));
    Table gesammelt = Table::open(dir / "gesammelt.dbf");
    const auto gefunden = gesammelt.order("auf_dat").find(NamedValues{{"pat_nr", Value(5)}, {"auf_dat", Value(kTag.plus_days(19))}});
    ASSERT_TRUE(gefunden);
    EXPECT_EQ(gefunden->recno(), 23u);
}

// An order read while the appender is busy sees the records up to then;
// once the appender is done the index holds them all, in the file too.
TEST(BulkAppend, AnOrderReadBetweenAppendsDoesNotStayBehind) {
    TempDir dir;
    {
        Table besuche = Table::create(dir / "besuche.dbf", {.fields = besuchsfelder});
        besuche.append({{"pat_nr", 1}, {"auf_dat", kTag}});
        besuche.append({{"pat_nr", 2}, {"auf_dat", kTag}});
        Table ziel = zielMitSaetzen(dir / "ziel.dbf");
        {
            BulkAppend neue(ziel, besuche, {"pat_nr", "auf_dat"});
            neue.append(besuche.record(1), {});
            EXPECT_EQ(ziel.order("auf_dat").recnos().size(), 4u);
            neue.append(besuche.record(2), {});
        }
        EXPECT_EQ(ziel.order("auf_dat").recnos(), (std::vector<uint32_t>{4, 5, 3, 2, 1}));
    }
    Table ziel = Table::open(dir / "ziel.dbf");
    EXPECT_EQ(ziel.order("auf_dat").recnos(), (std::vector<uint32_t>{4, 5, 3, 2, 1}));
}

TEST(BulkAppend, RefusesFieldsStoredDifferently) {
    struct Fall {
        const char* was;
        FieldDef quelle;
    };
    const Fall faelle[] = {
        {"C(1) into C(3)", char_field("art", 1)},
        {"a number into a text", numeric_field("art", 3)},
        {"another width", numeric_field("pat_nr", 8)},
        {"a memo", memo_field("name")},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        TempDir dir;
        Table besuche = Table::create(dir / "besuche.dbf", {.fields = {date_field("auf_dat"), f.quelle}});
        Record besuch = besuche.append({{"auf_dat", kTag}});
        Table ziel = Table::create(dir / "ziel.dbf", {.fields = tagesfelder});
        BulkAppend neue(ziel, besuche, {"auf_dat", f.quelle.name});
        EXPECT_FALSE(neue.bytes_carry());
        EXPECT_THROW(neue.append(besuch, {}), Error);
        EXPECT_EQ(ziel.record_count(), 0u);
    }
}
