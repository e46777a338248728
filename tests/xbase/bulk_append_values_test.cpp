// BulkAppend by field positions: writes the bytes Table::append writes for
// the same values, counts autoincrement fields on as it does, and leaves the
// index to one rebuild when it finishes.
#include <gtest/gtest.h>

#include "support/tabellen.h"
#include "support/test_support.h"
#include "xbase/bulk_append.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

TableDef werteDef() {
    FieldDef id = integer_field("id");
    id.autoinc = true;
    id.autoinc_next = 7;
    return {.fields = {id, numeric_field("lab_id", 8), char_field("laborwert", 10), numeric_field("wert_n", 12, 3),
                       date_field("datum"), logical_field("ok"), memo_field("notiz")}};
}

}  // namespace

TEST(BulkAppend, WritesTheBytesOfAppendAndBuildsTheIndexOnce) {
    TempDir dir;
    Table einzeln = Table::create(dir / "einzeln.dbf", werteDef());
    Table gesammelt = Table::create(dir / "gesammelt.dbf", werteDef());
    for (Table* t : {&einzeln, &gesammelt}) t->set_tags({TagDef{"lab_id", "lab_id", "", false, false, false}});
    // Rows by field position; the first names the autoincrement field itself.
    const std::vector<std::vector<std::pair<size_t, Value>>> zeilen = {
        {{0, 100}, {1, 3}, {2, "HBA1C"}, {3, 7.25}, {4, Date()}},
        {{1, 1}, {2, "Kalium"}, {3, 4.1234}, {4, Date::from_ymd(2024, 2, 29)}, {5, true}},
        {{1, 2}, {4, Date::from_ymd(812, 3, 4)}, {6, "ein Vermerk"}},
        {},
    };
    BulkAppend anhaengen(gesammelt);
    for (const auto& zeile : zeilen) {
        NamedValues werte;
        for (const auto& [feld, wert] : zeile) {
            werte.emplace_back(einzeln.fields()[feld].name, wert);
            anhaengen.set(feld, wert);
        }
        einzeln.append(werte);
        anhaengen.append();
    }
    anhaengen.finish();
    ASSERT_EQ(gesammelt.record_count(), zeilen.size());
    for (uint32_t r = 1; r <= zeilen.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(gesammelt.record(r).raw(), einzeln.record(r).raw());
        EXPECT_EQ(gesammelt.record(r).memo("notiz"), einzeln.record(r).memo("notiz"));
    }
    // The counter went on as with append: the next record gets the same number in both.
    EXPECT_EQ(gesammelt.append({}).integer("id"), einzeln.append({}).integer("id"));
    // After finish the index holds the rows (in key order).
    std::vector<uint32_t> folge;
    const Order lab = gesammelt.order("lab_id");
    for (auto r = lab.first(); r; r = lab.next(*r)) folge.push_back(*r);
    EXPECT_EQ(folge, (std::vector<uint32_t>{4, 5, 2, 3, 1}));
    gesammelt.close();
    einzeln.close();
    EXPECT_EQ(fixture::pythonLiest(dir / "gesammelt.dbf"), fixture::pythonLiest(dir / "einzeln.dbf"));
}

TEST(BulkAppend, AValueThatDoesNotFitIsRefusedAndNothingIsAppended) {
    TempDir dir;
    Table t = Table::create(dir / "werte.dbf", werteDef());
    BulkAppend anhaengen(t);
    const std::vector<std::pair<size_t, Value>> falsch = {
        {4, "kein Datum"},   // text into a date
        {9, 1},              // no such field
    };
    for (const auto& [feld, wert] : falsch) {
        SCOPED_TRACE(feld);
        EXPECT_THROW(anhaengen.set(feld, wert), Error);
    }
    anhaengen.finish();
    EXPECT_EQ(t.record_count(), 0u);
    EXPECT_THROW(anhaengen.append(), Error);   // finished
}
