// The reads of RecordFields from a record's stored bytes give what the
// Record accessors of the same name give, for every field type, blank,
// filled, zero and null; its write by positions and its field copy store
// what Record::set and Record::copy_from store.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/record_fields.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

FieldDef feld(const char* name, char typ, uint16_t breite = 0, uint8_t stellen = 0, bool nullwerte = false) {
    FieldDef f;
    f.name = name;
    f.type = typ;
    f.length = breite;
    f.decimals = stellen;
    f.nullable = nullwerte;
    return f;
}

// Every kind of field the steps read, two of them nullable.
std::vector<FieldDef> felder() {
    return {feld("NAME", ftype::Character, 10), feld("DOSIS", ftype::Numeric, 8, 2), feld("F", ftype::Float, 10, 3),
            feld("DATUM", ftype::Date, 8),      feld("PEN", ftype::Logical, 1),      memo_field("NOTIZ"),
            integer_field("NR"),                feld("OFFEN", ftype::Character, 6, 0, true),
            feld("ODATUM", ftype::Date, 8, 0, true), feld("K", ftype::Character, 1), datetime_field("ZEIT")};
}

// Each row: values by field position; fields not named stay blank.
const std::vector<NamedValues> zeilen = {
    {},
    {{"NAME", "  Insulin "}, {"DOSIS", 12.25}, {"F", -1.5}, {"DATUM", Date::from_ymd(2024, 2, 29)}, {"PEN", true},
     {"NOTIZ", "zwei\nZeilen  "}, {"NR", 42}, {"OFFEN", "ja"}, {"ODATUM", Date::from_ymd(1, 1, 1)}, {"K", "j"},
     {"ZEIT", DateTime{Date::from_ymd(2024, 2, 29).julian, 5 * 3600 * 1000 - 1}}},
    {{"NAME", ""}, {"DOSIS", 0}, {"F", 0.0}, {"PEN", false}, {"NOTIZ", " "}, {"NR", 0}, {"OFFEN", Value::null()},
     {"ODATUM", Value::null()}, {"K", " "}, {"ZEIT", DateTime{}}},
    {{"NAME", "\t"}, {"DOSIS", -0.5}, {"OFFEN", ""}, {"K", "y"}},
};

}  // namespace

TEST(RecordFields, ReadsGiveWhatTheRecordAccessorsGive) {
    TempDir dir;
    Table t = Table::create(dir / "t.dbf", TableDef{felder()});
    for (const NamedValues& z : zeilen) t.append(z);
    t.record(4).remove();
    const RecordFields felder(t);
    for (uint32_t recno = 1; recno <= t.record_count(); ++recno) {
        const Record r = t.record(recno);
        EXPECT_EQ(RecordFields::deleted(felder.bytes(recno)), r.deleted()) << recno;
        for (size_t f = 0; f < t.fields().size(); ++f) {
            SCOPED_TRACE("record " + std::to_string(recno) + ", field " + t.fields()[f].name);
            const std::string_view b = felder.bytes(recno);
            EXPECT_EQ(felder.is_blank(b, f), r.is_blank(f));
            EXPECT_EQ(felder.is_empty(b, f), r.is_empty(f));
            EXPECT_EQ(std::string(felder.text(b, f)), r.text(f));
            EXPECT_EQ(felder.number(b, f), r.number(f));
            EXPECT_EQ(felder.integer(b, f), r.integer(f));
            if (t.fields()[f].type != ftype::Memo) {
                EXPECT_EQ(felder.date(b, f).julian, r.date(f).julian);
                EXPECT_EQ(felder.datetime(b, f), r.datetime(f));
                EXPECT_EQ(felder.logical(b, f), r.logical(f));
            }
        }
    }
    EXPECT_THROW(felder.is_blank(felder.bytes(1), t.fields().size()), Error);
}

TEST(RecordFields, WritesStoreWhatTheRecordWritesStore) {
    TempDir dir;
    Table a = Table::create(dir / "a.dbf", TableDef{felder()});
    Table b = Table::create(dir / "b.dbf", TableDef{felder()});
    Table quelle = Table::create(dir / "q.dbf", TableDef{{char_field("NAME", 20), char_field("DOSIS", 8),
                                                          numeric_field("NR", 12), char_field("K", 3)}});
    quelle.append({{"NAME", "ein langer Name"}, {"DOSIS", "7,5"}, {"NR", 123456789012.0}, {"K", "abc"}});
    for (const NamedValues& z : zeilen) {
        a.append(z);
        b.append(z);
    }
    RecordFields felder(a);
    // (field of quelle, field of a): NAME is cut to its width and fits, DOSIS
    // as text converts, NR does not fit the integer field and ends the copy,
    // so K stays as it was.
    const RecordFields::Pairs paare = {{0, 0}, {1, 1}, {2, 6}, {3, 9}};
    for (uint32_t recno = 1; recno <= a.record_count(); ++recno) {
        felder.set(recno, {{1, 3.5}, {4, true}, {7, Value::null()}, {5, "neu"}});
        b.record(recno).set({{"DOSIS", 3.5}, {"PEN", true}, {"OFFEN", Value::null()}, {"NOTIZ", "neu"}});
        const size_t kopiert = felder.copy(recno, quelle.record(1), paare);
        Record ziel = b.record(recno);
        size_t erwartet = 0;
        for (const auto& [i, j] : paare) {
            const std::string name = a.fields()[j].name;
            if (!ziel.copy_from(quelle.record(1), [&](std::string_view f) { return f == name; })
                     .empty())
                break;
            ++erwartet;
        }
        EXPECT_EQ(kopiert, erwartet) << recno;
    }
    for (uint32_t recno = 1; recno <= a.record_count(); ++recno)
        for (size_t f = 0; f < a.fields().size(); ++f)
            EXPECT_EQ(a.record(recno).str(f), b.record(recno).str(f)) << recno << " " << a.fields()[f].name;
    EXPECT_THROW(felder.set(1, {{0, 1.0}, {a.fields().size(), 1.0}}), Error);
}
