// Lookups across tables (seeks by another record's key, key ranges, groups),
// multi-field writes and copies by name, and records and orders that outlive
// moves of their table handle.
#include <gtest/gtest.h>

#include <vector>

#include "support/test_support.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

Date day(int y, int m, int d) { return Date::from_ymd(y, m, d); }

// A therapy-like table: one record per patient and visit day, tagged as the
// application tags it.
Table therapy_table(const fs::path& p) {
    Table t = Table::create(p, TableDef{{numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("PRAEP", 20),
                                         numeric_field("K_A_S2", 5, 1)}});
    // The visit key is text of fixed width: the number right-aligned in six places, then the date
    // as eight digits, so patient 42 on 5 January 2024 gives "    4220240105". The fixed width is
    // what makes text order equal to order by patient, then date.
    t.set_tags({{"AUF_DAT", "STR(PAT_NR,6)+DTOS(AUF_DAT)"}, {"PRAEP", "UPPER(PRAEP)"},
                {"DOSIS", "K_A_S2", "", false, true}});
    // Tests rely on the order of these appends, which fixes the record numbers 1 to 4. By visit
    // key they come out as 3, 4, 1, 2: patient 7 sorts before 42, and records 1 and 2 share one
    // key.
    t.append({{"PAT_NR", 42}, {"AUF_DAT", day(2024, 1, 5)}, {"PRAEP", "Basal"}, {"K_A_S2", 4}});
    t.append({{"PAT_NR", 42}, {"AUF_DAT", day(2024, 1, 5)}, {"PRAEP", "Bolus"}, {"K_A_S2", 6}});
    t.append({{"PAT_NR", 7}, {"AUF_DAT", day(2024, 1, 5)}, {"PRAEP", "Mix"}, {"K_A_S2", 2}});
    t.append({{"PAT_NR", 42}, {"AUF_DAT", day(2023, 12, 1)}, {"PRAEP", "basal"}, {"K_A_S2", 8}});
    return t;
}

// Keeps the range's own order, so a comparison checks sequence as well as membership. The spelling
// tells record 1 ("Basal") from record 4 ("basal").
std::vector<std::string> praeps(const OrderRange& range) {
    std::vector<std::string> out;
    for (Record r : range) out.push_back(r.text("PRAEP"));
    return out;
}

}  // namespace

TEST(TableSeek, FindsByTheTagExpressionOnARecordOfAnotherTableWhateverItsFieldTypes) {
    TempDir dir;
    Table therapy = therapy_table(dir / "therapy.dbf");
    Order by_visit = therapy.order("AUF_DAT");
    // The visit's patient number and date in other widths and types: the key
    // is made from them as append_from would store them in the therapy table.
    struct Case {
        const char* name;
        std::vector<FieldDef> fields;
        NamedValues visit;
    } cases[] = {
        {"wider number", {numeric_field("pat_nr", 10), date_field("auf_dat")}, {{"pat_nr", 42}, {"auf_dat", day(2024, 1, 5)}}},
        {"integer and datetime", {integer_field("Pat_Nr"), datetime_field("AUF_DAT")},
         {{"Pat_Nr", 42}, {"AUF_DAT", DateTime::from(day(2024, 1, 5), 10, 30)}}},
        {"texts", {char_field("PAT_NR", 8), char_field("AUF_DAT", 10), char_field("OTHER", 3)},
         {{"PAT_NR", "  42"}, {"AUF_DAT", "05.01.2024"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table visits = Table::create(dir / "visits.dbf", TableDef{c.fields});
        Record visit = visits.append(c.visit);
        auto found = by_visit.find(visit);
        ASSERT_TRUE(found);
        // Records 1 and 2 both carry this key; find gives the first in tag order, and equal keys
        // are ordered by record number.
        EXPECT_EQ(found->recno(), 1u);
        EXPECT_EQ(praeps(by_visit.equal_range(visit)), (std::vector<std::string>{"Basal", "Bolus"}));
        // Another day of the same patient is another key, not a prefix match.
        visit.set("AUF_DAT", c.fields[1].type == 'C' ? Value("06.01.2024") : Value(day(2024, 1, 6)));
        EXPECT_FALSE(by_visit.find(visit));
        EXPECT_TRUE(by_visit.equal_range(visit).empty());
    }
    // A record without a field the key needs is an error naming the field.
    Table other = Table::create(dir / "other.dbf", TableDef{{numeric_field("PAT_NR", 6)}});
    Record lone = other.append({{"PAT_NR", 42}});
    try {
        by_visit.find(lone);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::NoSuchField);
        EXPECT_NE(std::string(e.what()).find("AUF_DAT"), std::string::npos) << e.what();
    }
}

TEST(TableSeek, FindsByNamedValuesAndByKeyValues) {
    TempDir dir;
    Table therapy = therapy_table(dir / "therapy.dbf");
    Order by_visit = therapy.order("AUF_DAT");
    // The values come in the reverse of the key's order and with a lower-case name: they are
    // matched to the fields by name, without regard to case.
    auto hit = by_visit.find({{"auf_dat", day(2023, 12, 1)}, {"PAT_NR", 42}});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->text("PRAEP"), "basal");
    EXPECT_FALSE(by_visit.find({{"PAT_NR", 43}, {"AUF_DAT", day(2023, 12, 1)}}));
    // Half a key by name is an error, not a prefix search; a search by patient alone has to pass
    // the key text itself, as below.
    EXPECT_THROW(by_visit.find({{"PAT_NR", 42}}), Error);

    // A shorter text key matches by prefix, as seek() does: all of patient 42 in tag order.
    EXPECT_EQ(praeps(by_visit.equal_range_key("    42")), (std::vector<std::string>{"basal", "Basal", "Bolus"}));
    EXPECT_EQ(by_visit.find_key("    42")->text("PRAEP"), "basal");
    EXPECT_FALSE(by_visit.find_key("    43"));
    // Other key types; a unique tag shows one record per key.
    EXPECT_EQ(praeps(therapy.order("PRAEP").equal_range_key("BASAL")), (std::vector<std::string>{"Basal", "basal"}));
    EXPECT_EQ(therapy.order("DOSIS").find_key(6)->text("PRAEP"), "Bolus");
    EXPECT_EQ(therapy.order("DOSIS").equal_range({{"K_A_S2", 4}}).size(), 1u);
}

TEST(TableSeek, ARangeKeepsItsRecordsWhileTheLoopChangesTheirKeys) {
    TempDir dir;
    Table therapy = therapy_table(dir / "therapy.dbf");
    Order by_visit = therapy.order("AUF_DAT");
    int moved = 0;
    // Setting AUF_DAT moves the record within the very tag the range was taken from. Were the
    // range followed live in the index, the first change could make the loop lose its place and
    // miss record 2.
    for (Record r : by_visit.equal_range({{"PAT_NR", 42}, {"AUF_DAT", day(2024, 1, 5)}})) {
        r.set("AUF_DAT", day(2024, 2, 1));
        ++moved;
    }
    EXPECT_EQ(moved, 2);
    EXPECT_TRUE(by_visit.equal_range({{"PAT_NR", 42}, {"AUF_DAT", day(2024, 1, 5)}}).empty());
    EXPECT_EQ(by_visit.equal_range({{"PAT_NR", 42}, {"AUF_DAT", day(2024, 2, 1)}}).size(), 2u);
}

TEST(TableSeek, RecordsAndOrdersOutliveMovesOfTheirHandleAndEndWithIt) {
    TempDir dir;
    std::vector<Table> tables;
    std::vector<Order> orders;
    std::vector<Record> firsts;
    for (int i = 0; i < 6; ++i) {
        // Every push_back may move the handles already in the vector.
        tables.push_back(therapy_table(dir / ("therapy" + std::to_string(i) + ".dbf")));
        orders.push_back(tables.back().order("AUF_DAT"));
        firsts.push_back(tables.back().record(1));
    }
    for (int i = 0; i < 6; ++i) {
        firsts[i].set("PRAEP", "T" + std::to_string(i));
        // This finds record 4, patient 42's earliest visit, not the record just written. What
        // matters is that the order still leads to its own table, which the path shows.
        auto found = orders[i].find_key("    42");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->table().path(), tables[i].path());
        EXPECT_EQ(tables[i].record(1).text("PRAEP"), "T" + std::to_string(i));
    }
    // The move takes the open table along, and only close() ends it: the record works in between
    // and throws afterwards, as does the order.
    Table moved = std::move(tables[0]);
    EXPECT_EQ(firsts[0].text("PRAEP"), "T0");
    moved.close();
    EXPECT_THROW(firsts[0].text("PRAEP"), Error);
    EXPECT_THROW(orders[0].find_key("    42"), Error);
    EXPECT_EQ(firsts[1].text("PRAEP"), "T1");
}

TEST(TableSeek, SettingSeveralFieldsIsOneWriteThatKeepsEveryIndexRight) {
    TempDir dir;
    fs::path p = dir / "therapy.dbf";
    {
        // The inner block closes this handle, and with it writes the index, before the table is
        // opened again below.
        Table therapy = therapy_table(p);
        // Record 3 is patient 7's "Mix" visit; the write below changes its key in all three tags
        // at once and gives it the same visit key as record 4.
        Record r = therapy.record(3);
        r.set({{"PAT_NR", 42}, {"AUF_DAT", day(2023, 12, 1)}, {"PRAEP", "Zulu"}, {"K_A_S2", 9.5}});
        EXPECT_EQ(praeps(therapy.order("AUF_DAT").equal_range_key("    42")),
                  (std::vector<std::string>{"Zulu", "basal", "Basal", "Bolus"}));   // equal keys by record number
        EXPECT_FALSE(therapy.order("PRAEP").find_key("MIX"));
        EXPECT_EQ(therapy.order("DOSIS").find_key(9.5)->recno(), 3u);
        // A value that cannot be stored leaves the whole record as it was.
        std::string before = r.raw();
        // PRAEP comes first and could be stored, the second value fails; the unchanged raw bytes
        // afterwards show that the good value was not written either.
        EXPECT_THROW(r.set({{"PRAEP", "Yankee"}, {"AUF_DAT", "no date"}}), Error);
        EXPECT_THROW(r.set(NamedValues{{"PRAEP", "Yankee"}, {"NO_FIELD", 1}}), Error);
        EXPECT_EQ(r.raw(), before);
    }
    // The index file written on close holds the new keys.
    Table again = Table::open(p);
    EXPECT_EQ(again.order("PRAEP").find_key("ZULU")->recno(), 3u);
    EXPECT_EQ(again.order("AUF_DAT").find({{"PAT_NR", 42}, {"AUF_DAT", day(2023, 12, 1)}})->recno(), 3u);
}

TEST(TableSeek, CopyFromConvertsByNameAndNamesWhatItCouldNotConvert) {
    TempDir dir;
    // Between them the two tables cover text to number and date, a number too large, a type with
    // no conversion, a memo cut to a short field, and one field on each side that the other lacks.
    Table source = Table::create(dir / "old.dbf", TableDef{{char_field("PAT_NR", 6), char_field("DATUM", 10),
                                                            numeric_field("DOSIS", 8, 2), logical_field("SPRITZE"),
                                                            memo_field("NOTIZ"), char_field("NUR_ALT", 4)}});
    Record from = source.append({{"PAT_NR", "17"}, {"DATUM", "2024-03-02"}, {"DOSIS", 12345.5},
                                 {"SPRITZE", true}, {"NOTIZ", "long note"}, {"NUR_ALT", "x"}});
    Table target = Table::create(dir / "new.dbf", TableDef{{numeric_field("PAT_NR", 6), date_field("DATUM"),
                                                            numeric_field("DOSIS", 4, 1), date_field("SPRITZE"),
                                                            char_field("NOTIZ", 4), char_field("NUR_NEU", 4)}});
    // The fields that will fail are filled beforehand, so that keeping the old value can be told
    // from blanking it.
    Record to = target.append({{"DOSIS", 1.5}, {"SPRITZE", day(2020, 1, 1)}, {"NUR_NEU", "keep"}});

    std::vector<std::string> failed = to.copy_from(from);
    // 12345.5 does not fit N(4,1); a logical has no form in a date field.
    EXPECT_EQ(failed, (std::vector<std::string>{"DOSIS", "SPRITZE"}));
    EXPECT_EQ(to.number("PAT_NR"), 17);
    EXPECT_EQ(to.date("DATUM"), day(2024, 3, 2));
    // "long note" is cut to the four characters of the field, which does not count as a failure.
    EXPECT_EQ(to.text("NOTIZ"), "long");
    EXPECT_EQ(to.number("DOSIS"), 1.5);               // kept
    EXPECT_EQ(to.date("SPRITZE"), day(2020, 1, 1));   // kept
    EXPECT_EQ(to.text("NUR_NEU"), "keep");

    Record other = target.append_blank();
    // The filter lets only DATUM through, so DOSIS and SPRITZE are not tried and the list of
    // failures stays empty.
    EXPECT_TRUE(other.copy_from(from, [](std::string_view name) { return name == "DATUM"; }).empty());
    EXPECT_EQ(other.date("DATUM"), day(2024, 3, 2));
    EXPECT_TRUE(other.is_blank("PAT_NR"));
}

TEST(TableSeek, GroupsRecordsByAnExpressionInKeyOrderWithoutDeletedRecords) {
    TempDir dir;
    Table therapy = therapy_table(dir / "therapy.dbf");
    // The first deleted record has the visit key of record 3 and would make that group two records
    // strong; the second would form a group of its own ahead of patient 7.
    therapy.append({{"PAT_NR", 7}, {"AUF_DAT", day(2024, 1, 5)}, {"PRAEP", "Gone"}}).remove();
    therapy.append({{"PAT_NR", 3}, {"AUF_DAT", day(2025, 1, 1)}, {"PRAEP", "Gone too"}}).remove();
    std::vector<Group> groups = group_by(therapy, "STR(PAT_NR,6)+DTOS(AUF_DAT)");
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].key, Value("     720240105"));
    EXPECT_EQ(groups[1].key, Value("    4220231201"));
    EXPECT_EQ(groups[2].key, Value("    4220240105"));
    ASSERT_EQ(groups[2].records.size(), 2u);
    EXPECT_EQ(groups[2].records[0].recno(), 1u);
    EXPECT_EQ(groups[2].records[1].recno(), 2u);
    EXPECT_EQ(groups[0].records.size(), 1u);

    // Grouping by the bare field gives dates as keys, not text. Records 1, 2 and 3 fall on 5
    // January 2024 across two patients, record 4 stands alone.
    std::vector<Group> by_day = group_by(therapy, "AUF_DAT");
    ASSERT_EQ(by_day.size(), 2u);
    EXPECT_EQ(by_day[0].key, Value(day(2023, 12, 1)));
    EXPECT_EQ(by_day[1].records.size(), 3u);
    EXPECT_THROW(group_by(therapy, "NO_FIELD + 1"), Error);
}
