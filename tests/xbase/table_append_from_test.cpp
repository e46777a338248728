// append_from: fields matched by name without regard to case and converted
// between types and widths as xBase's APPEND FROM converts them. All the
// conversion rules in one table of cases, run through one append.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/codepage.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

FieldDef def(char type, uint16_t len = 0, uint8_t dec = 0, bool nullable = false) {
    FieldDef f;
    f.type = type;
    f.length = len;
    f.decimals = dec;
    f.nullable = nullable;
    return f;
}

// A leap day exists only in leap years, so a conversion that miscounts days shows up as another
// date.
const Date kLeap = Date::from_ymd(2024, 2, 29);
// The same day with a time other than midnight, so the datetime-to-date case shows the time being
// dropped and the text case shows all 14 digits.
const DateTime kStamp = DateTime::from(kLeap, 13, 45, 30);

// One row becomes one source field and one target field at the same position, so a rule is added
// by adding a row.
struct Case {
    const char* rule;
    FieldDef from;
    Value value;   // what the source field holds (Value() = never filled)
    FieldDef to;
    // nullptr stands for the text of `value` itself, which spares the memo case from spelling out
    // its 3000 characters.
    const char* expected;   // the target's str(), or "<blank>" / "<null>"
};

}  // namespace

TEST(TableAppendFrom, ConvertsBetweenTypesAndWidthsAsXbaseDoes) {
    // Widths are chosen to hit the limits: 123456.7 fills N(8,1) exactly, but rounds to 123457,
    // six digits for N(5), hence five asterisks. An integer field has no such mark, so 5e9, above
    // 2147483647, leaves it blank.
    const std::vector<Case> cases = {
        {"text cut to width", def('C', 12), "Langer Text", def('C', 5), "Lange"},
        {"text padded", def('C', 5), "ab", def('C', 8), "ab      "},
        {"number re-formatted to decimals", def('N', 6, 2), 12.5, def('N', 8, 3), "  12.500"},
        {"number rounded to fewer decimals", def('N', 8, 3), 2.345, def('N', 5, 1), "  2.3"},
        {"number too wide: overflow mark", def('N', 8, 1), 123456.7, def('N', 5), "*****"},
        {"number to text: its digits", def('N', 6), 42, def('C', 6), "42    "},
        {"number with decimals to text", def('N', 7, 2), -3.5, def('C', 8), "-3.50   "},
        {"text to number: VAL()", def('C', 10), " 17.25", def('N', 6, 2), " 17.25"},
        {"text without a number: 0", def('C', 10), "abc", def('N', 4), "   0"},
        {"date to text: DTOS", def('D'), kLeap, def('C', 8), "20240229"},
        {"German date text to date", def('C', 10), "29.02.2024", def('D'), "20240229"},
        {"DTOS text to date", def('C', 8), "20240229", def('D'), "20240229"},
        {"text that is no date", def('C', 5), "xyz", def('D'), "<blank>"},
        {"date to datetime: midnight", def('D'), kLeap, def('T'), "20240229000000"},
        {"datetime to date: its day", def('T'), kStamp, def('D'), "20240229"},
        {"datetime to text", def('T'), kStamp, def('C', 14), "20240229134530"},
        {"logical to text", def('L'), true, def('C', 1), "T"},
        {"text to logical (J)", def('C', 3), "Ja", def('L'), "T"},
        {"text to logical (n)", def('C', 4), "nein", def('L'), "F"},
        {"logical to number: incompatible", def('L'), true, def('N', 3), "<blank>"},
        {"number to logical: incompatible", def('N', 3), 1, def('L'), "<blank>"},
        {"date to number: incompatible", def('D'), kLeap, def('N', 8), "<blank>"},
        {"memo to text: cut", def('M'), "memo text", def('C', 4), "memo"},
        {"text to memo: trailing blanks cut", def('C', 10), "kurz", def('M'), "kurz"},
        {"memo to memo", def('M'), std::string(3000, 'm'), def('M'), nullptr},
        {"blank text stays blank in a number", def('C', 5), Value(), def('N', 4), "<blank>"},
        {"blank number stays blank in text", def('N', 4), Value(), def('C', 4), "<blank>"},
        {"blank date stays blank", def('D'), Value(), def('D'), "<blank>"},
        {"null stays null", def('N', 4, 0, true), Value::null(), def('N', 4, 0, true), "<null>"},
        {"null into a field without nulls: blank", def('N', 4, 0, true), Value::null(), def('N', 4), "<blank>"},
        {"null text into text without nulls", def('C', 4, 0, true), Value::null(), def('C', 4), "<blank>"},
        {"value into a nullable field", def('N', 4), 7, def('N', 4, 0, true), "   7"},
        {"integer too wide for N", def('I'), 70000, def('N', 4), "****"},
        {"number to integer: rounded", def('N', 10, 2), 1234567.89, def('I'), "1234568"},
        {"number beyond an integer: blank", def('N', 12), 5e9, def('I'), "<blank>"},
        {"double to numeric", def('B', 8, 2), 2.5, def('N', 5, 1), "  2.5"},
        {"currency to numeric", def('Y'), 19.99, def('N', 6, 2), " 19.99"},
        {"numeric to currency", def('N', 6, 2), 19.99, def('Y'), "19.99"},
        {"varchar to char", def('V', 10), "abc", def('C', 5), "abc  "},
        {"char to varchar: trailing blanks kept up to width", def('C', 3), "abc", def('V', 10), "abc"},
        {"same field: raw copy", def('N', 5, 2), 1.25, def('N', 5, 2), " 1.25"},
    };
    TempDir dir;
    std::vector<FieldDef> from, to;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Copies, since the cases are const and the fields still need their names.
        FieldDef f = cases[i].from, t = cases[i].to;
        f.name = "F" + std::to_string(i);
        // Case 3 gives F3 in the source and f3 in the target; the number keeps every pair unique
        // within its table.
        t.name = "f" + std::to_string(i);   // matched without regard to case
        from.push_back(f);
        to.push_back(t);
    }
    // Has no counterpart in the source. It comes last so that target position i still belongs to
    // case i.
    to.push_back(char_field("NUR_ZIEL", 4));
    Table src = Table::create(dir / "quelle.dbf", TableDef{from});
    Record r = src.append_blank();
    // Setting by position relies on the fields having been pushed in case order. Blank values are
    // skipped, so those fields keep the state append_blank gave them.
    for (size_t i = 0; i < cases.size(); ++i)
        if (!cases[i].value.is_blank()) r.set(i, cases[i].value);
    src.append_blank().remove();   // deleted records come along, deleted
    Table dst = Table::create(dir / "ziel.dbf", TableDef{to});
    // A row already present shows that the append adds behind it: record 1 is this one, 2 the
    // converted cases, 3 the deleted record.
    dst.append({{"NUR_ZIEL", "alt"}});
    dst.append_from(src);
    // Stops the test here on a wrong count, since records 2 and 3 are read below.
    ASSERT_EQ(dst.record_count(), 3u);
    EXPECT_TRUE(dst.record(3).deleted());
    Record out = dst.record(2);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].rule);
        std::string expected = cases[i].expected ? cases[i].expected : cases[i].value.text();
        // The two markers are tested before the target's type, because a null or blank result may
        // be expected of any type.
        if (expected == "<null>") {
            EXPECT_TRUE(out.is_null(i));
        } else if (expected == "<blank>") {
            // Null and blank are kept apart: a null carried into a field without nulls must end up
            // blank and no longer null.
            EXPECT_FALSE(out.is_null(i));
            EXPECT_TRUE(out.is_blank(i)) << "'" << out.str(i) << "'";
        } else if (cases[i].to.type == ftype::DateTime) {
            EXPECT_EQ(out.datetime(i).ttoc1(), expected);
        } else if (cases[i].to.type == ftype::Logical) {
            EXPECT_EQ(out.logical(i) ? "T" : "F", expected);
            // Makes an expected "F" mean a stored false and not a field left unfilled.
            EXPECT_FALSE(out.is_blank(i));
        } else if (cases[i].to.type == ftype::Date) {
            EXPECT_EQ(out.date(i).dtos(), expected);
        } else {
            // Compares the full stored width, padding included: 12.5 in N(8,3) must read as two
            // blanks and 12.500.
            EXPECT_EQ(out.str(i), expected);
        }
    }
    // The new record gets nothing for the unmatched field, and the row that was there before keeps
    // its value.
    EXPECT_TRUE(out.is_blank("NUR_ZIEL"));
    EXPECT_EQ(dst.record(1).text("NUR_ZIEL"), "alt");
}

TEST(TableAppendFrom, TextIsRecodedBetweenCodePagesAndAutoincrementCountsOn) {
    TempDir dir;
    Table dos = Table::create(dir / "dos.dbf", TableDef{{char_field("NAME", 10), memo_field("NOTIZ")}, 0x30, 0x02});
    // Umlauts and ß have other byte values in code page 850 than in the Windows code pages, so a
    // plain byte copy would fail the comparisons below.
    dos.append({{"NAME", from_utf8("Grüße", 850)}, {"NOTIZ", from_utf8("Maßnahme", 850)}});
    FieldDef id = integer_field("ID");
    id.autoinc = true;
    // The source has no ID field, so the numbers can come only from this counter.
    id.autoinc_next = 100;
    Table win = Table::create(dir / "win.dbf", TableDef{{id, char_field("NAME", 10), memo_field("NOTIZ")}});
    win.append_from(dos);
    // A second call shows that the counter carries on between appends: the first record gets 100,
    // this one 101, and the blank record appended at the end 102.
    win.append_from(dos);
    EXPECT_EQ(win.record(1).text("NAME"), from_utf8("Grüße"));
    EXPECT_EQ(win.record(1).memo("NOTIZ"), from_utf8("Maßnahme"));
    EXPECT_EQ(win.record(1).integer("ID"), 100);
    EXPECT_EQ(win.record(2).integer("ID"), 101);
    EXPECT_EQ(win.append_blank().integer("ID"), 102);
}
