// append_with: a new record takes fields of another table's record as they
// are stored, over the values given, and is found by the index at once;
// fields that are not stored alike are refused before anything is written.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

const Date kTag = Date::from_ymd(2023, 5, 17);

struct Tabellen {
    TempDir dir;
    Table besuche = Table::create(dir / "besuche.dbf",
                                  {.fields = {numeric_field("pat_nr", 6), date_field("auf_dat"),
                                              char_field("name", 20), char_field("art", 1), memo_field("notiz")}});
    Table tage = Table::create(dir / "tage.dbf", {.fields = {char_field("code", 1), numeric_field("pat_nr", 6),
                                                             date_field("auf_dat"), char_field("name", 20),
                                                             char_field("art", 3), memo_field("notiz")}});
};

}  // namespace

TEST(TableAppendWith, CopiesTheStoredFieldsOverTheValuesAndKeepsTheIndexCurrent) {
    Tabellen t;
    t.tage.set_tags({TagDef{.name = "auf_dat", .expression = "str(pat_nr,6)+dtos(auf_dat)"}});
    Record besuch = t.besuche.append({{"pat_nr", 42}, {"auf_dat", kTag}, {"name", "Müller"}, {"art", "A"}});
    // pat_nr, auf_dat, name of the visit (the given pat_nr is overwritten); code from the values.
    Record neu = t.tage.append_with(besuch, {{0, 1}, {1, 2}, {2, 3}}, {{"code", "j"}, {"pat_nr", 7}});
    EXPECT_EQ(neu.recno(), 1u);
    EXPECT_EQ(neu.raw().substr(2, 6 + 8 + 20), besuch.raw().substr(1, 6 + 8 + 20));   // byte for byte
    EXPECT_EQ(neu.number("pat_nr"), 42);
    EXPECT_EQ(neu.date("auf_dat"), kTag);
    EXPECT_EQ(neu.text("name"), "Müller");
    EXPECT_EQ(neu.text("code"), "j");
    EXPECT_TRUE(neu.is_blank("art"));
    auto gefunden = t.tage.order("auf_dat").find(NamedValues{{"pat_nr", Value(42)}, {"auf_dat", Value(kTag)}});
    ASSERT_TRUE(gefunden);
    EXPECT_EQ(gefunden->recno(), 1u);
}

TEST(TableAppendWith, RefusesFieldsStoredDifferently) {
    Tabellen t;
    Record besuch = t.besuche.append({{"pat_nr", 42}, {"art", "A"}, {"notiz", "Text"}});
    const std::vector<std::vector<std::pair<size_t, size_t>>> falsch = {
        {{3, 4}},           // C(1) into C(3)
        {{0, 2}},           // a number into a date
        {{4, 5}},           // memos are not copied as references
        {{0, 1}, {9, 1}},   // no such source field
    };
    for (const auto& felder : falsch) {
        SCOPED_TRACE(felder.back().first);
        EXPECT_THROW(t.tage.append_with(besuch, felder, {{"code", "j"}}), Error);
        EXPECT_EQ(t.tage.record_count(), 0u);
    }
}
