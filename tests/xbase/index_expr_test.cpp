// Key and FOR expressions: what each operator and function gives for one
// record, the key width it declares, and clear errors for what it cannot read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "index_fake_table.h"
#include "index_manifest.h"
#include "xbase/cdx_key.h"
#include "xbase/error.h"
#include "xbase/expr_compiler.h"

namespace {

using indextest::FakeTable;
using xbase::expr::Expression;

// Compiles index expressions against a small table layout and evaluates them on a record built in
// memory. The layout has one field for each storage form the tests need, and the record's values
// are given in the same order. Results are compared in two forms: as readable text through eval,
// and as the bytes that Expression::key writes into a buffer of key_length() bytes. A further test
// expects compilation itself to fail, and the last one checks the number encoding on its own,
// without a table.
std::vector<xbase::FieldDef> fields() {
    using namespace xbase;
    FieldDef betrag = numeric_field("BETRAG", 8, 2);
    FieldDef id{"ID", 'I', 4};
    FieldDef zeit{"ZEIT", 'T', 8};
    FieldDef doppelt{"DOPPELT", 'B', 8, 3};
    FieldDef preis{"PREIS", 'Y', 8, 4};
    return {char_field("NAME", 10), numeric_field("PAT_NR", 6), date_field("AUF_DAT"), betrag,
            logical_field("AKTIV"), id, zeit, doppelt, preis};
}

// Low byte first whatever the host's byte order: 42 becomes 2A 00 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The framework builds a new fixture for each test, so a test may replace record without touching
// the others. The table is initialised first because the constructor uses it to lay out the
// record.
class ExprTest : public ::testing::Test {
protected:
    ExprTest() : table("/tmp/exprtest.dbf", fields()) {
        // 12:34:56 on 2024-02-29 is Julian day 2460370.
        double d = -2.718;
        std::string dbl(8, '\0');
        std::memcpy(dbl.data(), &d, 8);
        // The currency field is an integer with four implied decimals: 199900 / 10000 = 19.99.
        int64_t cents = 199900;   // 19.99
        std::string cur(8, '\0');
        std::memcpy(cur.data(), &cents, 8);
        // The values follow the order of fields(). ZEIT takes two 4-byte numbers, the day and the
        // milliseconds since midnight: 12 * 3600 + 34 * 60 + 56 = 45296 seconds.
        record = table.make({"M\xFCller", "   123", "20240229", "  -12.50", "T", le32(42), le32(2460370) + le32(45296000),
                             dbl, cur});
    }
    Expression compile(const std::string& text) {
        // Code page 1252 decides how letters beyond ASCII change case: \xFC becomes \xDC under
        // UPPER.
        return Expression::compile(text, xbase::expr::Schema{&table.layout(), 1252, table.path()});
    }
    // The result as text: C as is, N with %g, L as .T./.F., D as DTOS.
    std::string eval(const std::string& text) {
        Expression e = compile(text);
        xbase::expr::Val v = e.eval(xbase::expr::Context{record, &table});
        char buf[64];
        switch (v.type) {
        case 'C': return std::string(v.s);
        // %g keeps six significant digits, so 42 * 1000000 + 123 = 42000123 is compared as
        // 4.20001e+07. Larger results are not checked to the last digit here.
        case 'N': std::snprintf(buf, sizeof buf, "%g", v.n); return buf;
        case 'L': return v.b ? ".T." : ".F.";
        default: {
            int y, m, d;
            // A date value is held as a Julian day number and has to be turned back into year,
            // month and day.
            xbase::cdx::civil_of(v.jd, y, m, d);
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
            return buf;
        }
        }
    }
    FakeTable table;
    std::string record;
};

// Each row gives the result and, for text, the declared width, which can exceed the result's
// length: RTRIM(NAME) yields 6 characters but declares 10, since an index needs one key length for
// all records. NAME - 'X' moves the trailing blanks behind the X, while + leaves them in place.
// With =, a shorter right side matches as a prefix; == does not accept that. INT cuts towards
// zero, so -12.5 gives -12.
TEST_F(ExprTest, OperatorsAndFunctionsGiveXbaseResults) {
    struct Case { const char* expr; const char* want; char type; int width; };
    const Case cases[] = {
        {"STR(PAT_NR,6)+DTOS(AUF_DAT)", "   12320240229", 'C', 14},
        {"UPPER(NAME)", "M\xDCLLER    ", 'C', 10},
        {"lower(name)", "m\xFCller    ", 'C', 10},
        {"pat_nr", "123", 'N', 0},
        {"x.pat_nr", "123", 'N', 0},
        {"x->PAT_NR", "123", 'N', 0},
        {"NAME - 'X'", "M\xFCllerX    ", 'C', 11},
        {"NAME + 'X'", "M\xFCller    X", 'C', 11},
        {"PAT_NR*2+1", "247", 'N', 0},
        {"(PAT_NR-3)/4", "30", 'N', 0},
        {"-BETRAG", "12.5", 'N', 0},
        {"STR(BETRAG,8,2)", "  -12.50", 'C', 8},
        {"STR(PAT_NR)", "       123", 'C', 10},
        {"STR(2.5,1)", "3", 'C', 1},
        {"STR(123456,3)", "***", 'C', 3},
        {"LEFT(NAME,3)", "M\xFCl", 'C', 3},
        {"RIGHT(NAME,4)", "    ", 'C', 4},
        {"SUBSTR(NAME,2,3)", "\xFCll", 'C', 3},
        {"SUBSTR(NAME,5)", "er    ", 'C', 6},
        {"ALLTRIM(NAME)+'|'", "M\xFCller|", 'C', 11},
        {"RTRIM(NAME)", "M\xFCller", 'C', 10},
        {"TRIM(' a ')", " a", 'C', 3},
        {"LTRIM(' a ')", "a ", 'C', 3},
        {"PADL(ALLTRIM(NAME),8,'*')", "**M\xFCller", 'C', 8},
        {"PADR('ab',4)", "ab  ", 'C', 4},
        {"IIF(AKTIV,'1','0')", "1", 'C', 1},
        {"IIF(PAT_NR > 200, 1, 2)", "2", 'N', 0},
        {"DELETED()", ".F.", 'L', 0},
        {"!DELETED() .AND. PAT_NR > 100", ".T.", 'L', 0},
        {"PAT_NR = 123 .OR. .F.", ".T.", 'L', 0},
        {".NOT. AKTIV", ".F.", 'L', 0},
        {"!aktiv.or.pat_nr#123", ".F.", 'L', 0},
        {"EMPTY(NAME)", ".F.", 'L', 0},
        {"VAL('12.5')+1", "13.5", 'N', 0},
        {"TTOC(ZEIT,1)", "20240229123456", 'C', 14},
        {"TTOC(AUF_DAT,1)", "20240229000000", 'C', 14},
        {"DTOC(AUF_DAT)", "02/29/24", 'C', 8},
        {"DTOC(AUF_DAT,1)", "20240229", 'C', 8},
        {"DTOS(ZEIT)", "20240229", 'C', 8},
        {"NAME = 'M\xFC'", ".T.", 'L', 0},
        {"NAME == 'M\xFC'", ".F.", 'L', 0},
        {"'\xFC' $ NAME", ".T.", 'L', 0},
        {"NAME <> 'X' .AND. NAME != 'Y'", ".T.", 'L', 0},
        {"AUF_DAT + 1", "20240301", 'D', 0},
        {"AUF_DAT - 29", "20240131", 'D', 0},
        {"ID * 1000000 + PAT_NR", "4.20001e+07", 'N', 0},
        {"DTOS(AUF_DAT) >= \"2024\"", ".T.", 'L', 0},
        {"[a]+'b'+\"c\"", "abc", 'C', 3},
        {"YEAR(AUF_DAT)*100+MONTH(AUF_DAT)", "202402", 'N', 0},
        {"INT(BETRAG)", "-12", 'N', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(eval(c.expr), c.want);
        Expression e = compile(c.expr);
        EXPECT_EQ(e.type(), c.type);
        // Width is compared for text only; the 0 in the other rows is a filler.
        if (c.type == 'C') EXPECT_EQ(e.width(), c.width);
    }
}

// Numbers, dates and date-times share the 8-byte number encoding; a date-time is the day plus the
// elapsed fraction, here 45296000 of 86400000 milliseconds. Text is filled with blanks up to the
// declared width, so ALLTRIM(NAME) still gives 10 bytes. BINTOC stores the high byte first with
// the sign bit flipped, so that negative values sort first: 42 gives 80 00 00 2A, and -1 in two
// bytes goes from FF FF to 7F FF.
TEST_F(ExprTest, KeysHaveTheWidthAndEncodingOfTheirType) {
    struct Case { const char* expr; std::string key; };
    const Case cases[] = {
        {"PAT_NR", xbase::cdx::encode_number(123)},
        {"ID", xbase::cdx::encode_number(42)},
        {"DOPPELT", xbase::cdx::encode_number(-2.718)},
        {"PREIS", xbase::cdx::encode_number(19.99)},
        {"PREIS * 2 + DOPPELT", xbase::cdx::encode_number(19.99 * 2 - 2.718)},
        {"AUF_DAT", xbase::cdx::encode_number(2460370)},
        {"ZEIT", xbase::cdx::encode_number(2460370 + 45296000 / 86400000.0)},
        {"AKTIV", "T"},
        {"ALLTRIM(NAME)", "M\xFCller    "},
        {"BINTOC(ID)", std::string("\x80\x00\x00\x2A", 4)},
        {"BINTOC(-1,2)", std::string("\x7F\xFF", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        Expression e = compile(c.expr);
        // The '?' filler makes any byte that key() leaves unwritten show up in the comparison.
        std::string k(e.key_length(), '?');
        e.key(xbase::expr::Context{record, &table}, k.data());
        EXPECT_EQ(indextest::to_hex(k), indextest::to_hex(c.key));
    }
}

// Keys of STR, DTOS and UPPER are written from the field bytes where those
// already are the result; every other content is evaluated. Either way the
// key is what the evaluation gives, for texts as STR and DTOS write them and
// for texts they rewrite (leading zeros, a sign, blanks, impossible dates).
TEST_F(ExprTest, KeysFromFieldBytesAreTheEvaluatedKeys) {
    // pat_nr and auf_dat are the raw field contents, 6 and 8 characters with their blanks. STR
    // rounds, so "  12.5" comes out as 13 in six places, and a number too wide for its places
    // becomes asterisks. A day past the end of its month runs on, as 20230229 does to 20230301,
    // but month 13 or year 0 gives a blank date.
    struct Case { const char* pat_nr; const char* auf_dat; const char* expr; const char* key; };
    const Case cases[] = {
        {"   123", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "   12320240229"},
        {"  -123", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "  -12320240229"},
        {"000123", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "   12320240229"},
        {"    -0", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "     020240229"},
        {"     0", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "     020240229"},
        {"      ", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "     020240229"},
        {"  +123", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "   12320240229"},
        {"  12  ", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "    1220240229"},
        {"  12.5", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "    1320240229"},
        {"123456", "20240229", "STR(PAT_NR,6)+DTOS(AUF_DAT)", "12345620240229"},
        {"123456", "20240229", "STR(PAT_NR,4)", "****"},
        {"   123", "20240229", "STR(PAT_NR,4)", " 123"},
        {"    12", "20240229", "STR(PAT_NR,2)", "12"},
        {"   123", "20240229", "STR(PAT_NR,8)+DTOS(AUF_DAT)", "     12320240229"},
        {"   123", "20240229", "STR(PAT_NR)", "       123"},
        {"   123", "20230229", "DTOS(AUF_DAT)", "20230301"},
        {"   123", "20240431", "DTOS(AUF_DAT)", "20240501"},
        {"   123", "20241301", "DTOS(AUF_DAT)", "        "},
        {"   123", "00000101", "DTOS(AUF_DAT)", "        "},
        {"   123", "2024  01", "DTOS(AUF_DAT)", "        "},
        {"   123", "        ", "DTOS(AUF_DAT)", "        "},
        {"   123", "19991231", "DTOS(AUF_DAT)+STR(PAT_NR,6)", "19991231   123"},
        {"   123", "20240229", "UPPER(NAME+STR(PAT_NR,6))", "M\xDCLLER       123"},
        {"   123", "20240229", "UPPER(ALLTRIM(NAME))+DTOS(AUF_DAT)", "M\xDCLLER20240229    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.expr) + " of \"" + c.pat_nr + "\", \"" + c.auf_dat + "\"");
        // The last two fields are zero bytes because no expression in this table reads them.
        record = table.make({"M\xFCller", c.pat_nr, c.auf_dat, "  -12.50", "T", le32(42), le32(2460370) + le32(45296000),
                             std::string(8, '\0'), std::string(8, '\0')});
        Expression e = compile(c.expr);
        std::string k(e.key_length(), '?');
        e.key(xbase::expr::Context{record, &table}, k.data());
        EXPECT_EQ(k, c.key);
        std::string evaluated = eval(c.expr);
        // The evaluated text may be shorter than the key and is filled with blanks before
        // comparing. UPPER(ALLTRIM(NAME))+DTOS(AUF_DAT) gives 6 + 8 = 14 characters for a key of
        // 10 + 8 = 18.
        evaluated.resize(e.key_length(), ' ');
        EXPECT_EQ(k, evaluated);
    }
}

// The errors must come from compile, before any record is evaluated. The list covers unknown
// names, broken syntax, the empty text, wrong operand types, a STR width that is not constant and
// IIF branches of different types.
TEST_F(ExprTest, UnreadableExpressionsNameTheExpressionAndTheTable) {
    const char* bad[] = {"FOO(NAME)", "STR(PAT_NR", "NAME + 1", "NOSUCH", "", "PAT_NR +", "'abc",
                         "STR(PAT_NR, PAT_NR)", "IIF(AKTIV, 'a', 1)", "UPPER()", "!NAME", "NAME .AND. AKTIV", "3 $ 4"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        try {
            compile(text);
            ADD_FAILURE() << "compiled";
        } catch (const xbase::Error& e) {
            EXPECT_EQ(e.kind(), xbase::ErrorKind::BadExpression);
            // The expression is looked for with its quotes, so even the empty one must appear, as
            // a pair of quotes.
            EXPECT_NE(e.detail().find(std::string("\"") + text + "\""), std::string::npos) << e.detail();
            EXPECT_EQ(e.file(), table.path());
        }
    }
}

TEST(ExprKeys, NumberEncodingSortsLikeTheNumbers) {
    // Keep this list strictly ascending: only neighbours are compared, and the order of the whole
    // list follows from that.
    const double values[] = {-1e300, -123456.5, -1, -0.001, 0, 0.001, 1, 2, 123456.5, 1e300};
    for (size_t i = 0; i + 1 < std::size(values); ++i)
        EXPECT_LT(xbase::cdx::encode_number(values[i]), xbase::cdx::encode_number(values[i + 1])) << values[i];
    // The two zeros differ in their sign bit but are equal as numbers, so they must share one key.
    EXPECT_EQ(xbase::cdx::encode_number(-0.0), xbase::cdx::encode_number(0.0));
    // For a positive number only the sign bit is flipped: 3FF0... for 1 becomes BFF0....
    EXPECT_EQ(indextest::to_hex(xbase::cdx::encode_number(1)), "bff0000000000000");
    // For a negative number all bits are inverted, BFF0... to 400F..., so that larger magnitudes
    // sort lower.
    EXPECT_EQ(indextest::to_hex(xbase::cdx::encode_number(-1)), "400fffffffffffff");
    EXPECT_EQ(xbase::cdx::decode_number(xbase::cdx::encode_number(-12.25)), -12.25);
}

}  // namespace
