// Interop with the independent engine (python3-dbf): tables it writes read
// correctly here, tables written here read correctly there. Texts with
// German letters, memos of one and of many blocks, deleted records, nulls.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/codepage.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

// Prints every record: deleted flag, then each value (None -> NULL, numbers
// with 4 decimals, dates ISO), separated by '|', as UTF-8.
const char* kReadScript = R"(
import dbf, sys, datetime, decimal
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print(t.codepage.name if hasattr(t.codepage, 'name') else t.codepage, len(t))
def show(v):
    if v is None or v is dbf.Null: return 'NULL'
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, (int, float, decimal.Decimal)) and not isinstance(v, bool): return '%.4f' % float(v)
    if isinstance(v, datetime.datetime): return v.isoformat()
    if isinstance(v, datetime.date): return v.isoformat()
    if isinstance(v, bytes): return v.hex()
    return str(v).rstrip().replace('\r', '~r').replace('\n', '~n')
for r in t:
    print('D' if dbf.is_deleted(r) else '-', '|'.join(show(r[i]) for i in range(len(t.field_names))))
t.close()
)";

// Takes only text that ends in a line feed: "a\nb\n" gives a and b, "a\nb" gives only a. Python's
// print ends each line with one, so no output is lost.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    size_t b = 0;
    for (size_t e; (e = s.find('\n', b)) != std::string::npos; b = e + 1) out.push_back(s.substr(b, e - b));
    return out;
}

// The literals here are UTF-8, while fields and memos hold bytes in the table's code page, so
// expected and written texts are converted first.
std::string cp(const char* utf8) { return from_utf8(utf8); }

// Must stay the same text as memo in the Python script below, since the two are compared. Ten
// lines of 46 bytes and thirty of 47 make 1870 bytes in a single-byte code page, which is more
// than one 512-byte memo block.
std::string long_memo() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += cp("Zeile ") + std::to_string(i) + cp(": Maßnahme geändert, Übung fällt aus.\r\n");
    return s;
}

}  // namespace

TEST(TableInterop, TablesWrittenByPythonDbfReadCorrectly) {
    TempDir dir;
    // A raw string, so \r\n reaches Python as an escape and is turned into a line end there.
    // Python counts from 0, so t[1] is the record that record(2) reads here. The same three kinds
    // of row go into each format: a short memo, a long one and an empty one.
    const char* script = R"(
import dbf, sys, datetime
folder = sys.argv[1]
memo = ''.join('Zeile %d: Maßnahme geändert, Übung fällt aus.\r\n' % i for i in range(40))
specs = {
  'vfp': ('name C(20); betrag N(10,2); faktor F(12,4); geb D; zeit T; ok L; notiz M; anz I; dop B; preis Y',
          [('Müller-Lüdenscheidt', 1234.5, 3.25, datetime.date(1961,4,12), datetime.datetime(2024,2,29,13,45,30), True, 'Größe', 42, 2.5, 19.5),
           ('Weiß', -0.25, -12.5, datetime.date(1999,12,31), datetime.datetime(2000,1,1,0,0,0), False, memo, -7, -1234567.125, -12.25),
           ('Öztürk', 0, 0, None, None, None, '', 0, 0, 0)]),
  'fp':  ('name C(20); wert N(7,2); geb D; ok L; notiz M',
          [('Größe', 12.5, datetime.date(1998,3,15), True, 'FoxPro Memo äöü'),
           ('Übel', -3.75, None, False, memo),
           ('Abel', 0, datetime.date(2024,1,1), None, '')]),
  'db3': ('name C(15); nr N(4,0); geb D; ok L; notiz M',
          [('Älter', 1, datetime.date(1950,5,6), True, 'dBase-Memo mit Umlauten: äöüß'),
           ('Beta', 2, None, False, memo),
           ('Gamma', 3, datetime.date(2001,2,3), True, '')]),
}
for kind, (fields, rows) in specs.items():
    t = dbf.Table(folder + '/' + kind + '.dbf', fields, dbf_type=kind, codepage='cp1252')
    t.open(dbf.READ_WRITE)
    for row in rows: t.append(row)
    dbf.delete(t[1])
    t.close()
)";
    auto r = python(script, {dir.path().string()});
    // Without the files the opens below would only add misleading errors, so the test stops and
    // shows what Python reported.
    ASSERT_EQ(r.exit_code, 0) << r.err;

    {
        Table t = Table::open(dir / "vfp.dbf");
        EXPECT_TRUE(t.is_vfp());
        EXPECT_EQ(t.code_page(), 1252);
        ASSERT_EQ(t.record_count(), 3u);
        // Record a carries ordinary values, b negative ones and the long memo, and c the None and
        // empty ones.
        Record a = t.record(1), b = t.record(2), c = t.record(3);
        EXPECT_EQ(a.text("NAME"), cp("Müller-Lüdenscheidt"));
        EXPECT_DOUBLE_EQ(a.number("BETRAG"), 1234.5);
        EXPECT_DOUBLE_EQ(a.number("FAKTOR"), 3.25);
        EXPECT_EQ(a.date("GEB").iso(), "1961-04-12");
        EXPECT_EQ(a.datetime("ZEIT").iso(), "2024-02-29T13:45:30.000");
        EXPECT_TRUE(a.logical("OK"));
        EXPECT_EQ(a.memo("NOTIZ"), cp("Größe"));
        EXPECT_EQ(a.integer("ANZ"), 42);
        EXPECT_DOUBLE_EQ(a.number("DOP"), 2.5);
        EXPECT_DOUBLE_EQ(a.number("PREIS"), 19.5);
        EXPECT_TRUE(b.deleted());
        EXPECT_FALSE(a.deleted());
        EXPECT_EQ(b.memo("NOTIZ"), long_memo());
        // The value ends in .125 and so has an exact binary form; a difference means wrong bytes,
        // not rounding.
        EXPECT_DOUBLE_EQ(b.number("DOP"), -1234567.125);
        EXPECT_DOUBLE_EQ(b.number("PREIS"), -12.25);
        EXPECT_EQ(b.integer("ANZ"), -7);
        // Python's None comes back as an empty date, not as an error.
        EXPECT_TRUE(c.date("GEB").empty());
        EXPECT_TRUE(c.is_empty("NOTIZ"));
        // A logical field left undecided reads as false, so logical() alone cannot tell it from a
        // stored false.
        EXPECT_FALSE(c.logical("OK"));
    }
    for (const char* kind : {"fp", "db3"}) {
        SCOPED_TRACE(kind);
        Table t = Table::open(dir / (std::string(kind) + ".dbf"));
        EXPECT_FALSE(t.is_vfp());
        // 0xF5 marks a FoxPro 2 table with an .fpt memo, 0x83 a dBASE III table with a .dbt memo.
        EXPECT_EQ(t.type_byte(), std::string(kind) == "fp" ? 0xF5 : 0x83);
        ASSERT_EQ(t.record_count(), 3u);
        EXPECT_EQ(t.record(1).text("NAME"), std::string(kind) == "fp" ? cp("Größe") : cp("Älter"));
        // The same long text has to come out of both memo formats, although they mark the end of a
        // memo differently: .fpt stores a length, .dbt an end character.
        EXPECT_EQ(t.record(2).memo("NOTIZ"), long_memo());
        EXPECT_TRUE(t.record(2).deleted());
        EXPECT_TRUE(t.record(3).is_empty("NOTIZ"));
        EXPECT_FALSE(t.record(3).deleted());
    }
    {
        Table t = Table::open(dir / "fp.dbf");
        EXPECT_EQ(t.record(1).memo("NOTIZ"), cp("FoxPro Memo äöü"));
        EXPECT_TRUE(t.record(2).date("GEB").empty());
        EXPECT_DOUBLE_EQ(t.record(2).number("WERT"), -3.75);
    }
}

TEST(TableInterop, TablesWrittenHereReadCorrectlyByPythonDbf) {
    TempDir dir;
    struct Case {
        const char* name;
        // With 0 no format is asked for. The code below then needs a table for which is_vfp() is
        // true, because only vfp_fields has BETRAG.
        uint8_t type;
        std::vector<FieldDef> fields;
    };
    // Takes the list by value, so vfp_fields itself stays without nullable fields for the first
    // case.
    auto all_nullable = [](std::vector<FieldDef> f) {
        for (auto& d : f) d.nullable = true;
        return f;
    };
    // Fields without a helper function are built in place: FAKTOR is a numeric field changed to
    // type F, DOP and PREIS are filled in by hand.
    std::vector<FieldDef> vfp_fields = {char_field("NAME", 20), numeric_field("BETRAG", 10, 2),
                                        [] { FieldDef f = numeric_field("FAKTOR", 12, 4); f.type = 'F'; return f; }(),
                                        date_field("GEB"),    datetime_field("ZEIT"), logical_field("OK"),
                                        memo_field("NOTIZ"),  integer_field("ANZ"),
                                        [] { FieldDef f; f.name = "DOP"; f.type = 'B'; f.decimals = 3; return f; }(),
                                        [] { FieldDef f; f.name = "PREIS"; f.type = 'Y'; return f; }()};
    std::vector<FieldDef> old_fields = {char_field("NAME", 20), numeric_field("WERT", 7, 2), date_field("GEB"),
                                        logical_field("OK"), memo_field("NOTIZ")};
    // python3-dbf numbers null bits by field position; with every field
    // nullable that agrees with the VFP layout.
    std::vector<Case> cases = {{"vfp", 0, vfp_fields},
                               {"vfpnull", 0, all_nullable(vfp_fields)},
                               {"fox", 0xF5, old_fields},
                               {"dbase", 0x03, old_fields}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path p = dir / (std::string(c.name) + ".dbf");
        {
            // Lives in a block of its own so that the table is closed, and its contents are on
            // disk, before Python opens it.
            Table t = Table::create(p, TableDef{c.fields, c.type});
            bool vfp = t.is_vfp();
            // The amount field has a different name in the two layouts, hence the choice by
            // format.
            t.append({{"NAME", cp("Müller-Lüdenscheidt")}, {vfp ? "BETRAG" : "WERT", 1234.5},
                      {"GEB", Date::from_ymd(1961, 4, 12)}, {"OK", true}, {"NOTIZ", cp("Größe")}});
            Record b = t.append({{"NAME", cp("Weiß")}, {vfp ? "BETRAG" : "WERT", -0.25}, {"OK", false},
                                 {"NOTIZ", long_memo()}});
            // Only marks the record as deleted; Python must still count three records and print
            // this one with a D.
            b.remove();
            // Nothing but NAME is set, which shows what each format stores for a field never
            // written.
            Record c3 = t.append_blank();
            c3.set("NAME", cp("Straße"));
            if (vfp) {
                // These fields exist only in the VFP layout. Record 2 gets no ZEIT, DOP or FAKTOR,
                // so the output also shows unset fields beside set ones.
                t.record(1).set("ZEIT", DateTime::from(Date::from_ymd(2024, 2, 29), 13, 45, 30));
                t.record(1).set("ANZ", 42);
                t.record(1).set("DOP", 2.5);
                t.record(1).set("PREIS", 19.5);
                t.record(1).set("FAKTOR", 3.25);
                t.record(2).set("ANZ", -7);
                t.record(2).set("PREIS", -12.25);
            }
            // A memo rewritten shorter stays in its blocks, a longer one moves.
            t.record(1).set("NOTIZ", cp("Größe!"));
        }
        auto r = python(kReadScript, {p.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        auto out = lines(r.out);
        // One line for code page and count plus one for each of the three records. The fixed size
        // also makes the indexes below valid, and it would fail if a line break in a memo were
        // printed as it is.
        ASSERT_EQ(out.size(), 4u) << r.out;
        EXPECT_EQ(out[0], "cp1252 3");
        std::string memo_utf8;
        // Makes the same replacements as show() in the reading script, which writes line breaks as
        // ~r and ~n to keep each record on one line.
        for (char ch : to_utf8(long_memo())) memo_utf8 += ch == '\r' ? std::string("~r") : ch == '\n' ? std::string("~n") : std::string(1, ch);
        // The script strips the end of the text before replacing, so the last line break never
        // appears there; here it has become the four characters ~r~n.
        memo_utf8.resize(memo_utf8.size() - 4);   // trailing line end, cut by rstrip
        if (std::string(c.name) == "vfp") {
            EXPECT_EQ(out[1], "- Müller-Lüdenscheidt|1234.5000|3.2500|1961-04-12|2024-02-29T13:45:30|T|Größe!|42.0000|2.5000|19.5000");
            // The length counts bytes, not letters: ß takes two in UTF-8, which makes this prefix
            // 36 long. FAKTOR was never set, and a blank numeric field reads as null.
            EXPECT_EQ(out[2].substr(0, 36), "D Weiß|-0.2500|NULL|NULL|NULL|F|Zei");
            // DOP between the two was never set either, but it is a binary field with no blank
            // form, so it reads as 0 and not as null.
            EXPECT_NE(out[2].find("-7.0000|0.0000|-12.2500"), std::string::npos) << out[2];
            EXPECT_EQ(out[3].substr(0, 10), "- Straße|");
        } else if (std::string(c.name) == "vfpnull") {
            // Unset nullable fields of an appended record are null.
            EXPECT_EQ(out[1], "- Müller-Lüdenscheidt|1234.5000|3.2500|1961-04-12|2024-02-29T13:45:30|T|Größe!|42.0000|2.5000|19.5000");
            // All nine fields after NAME were left alone by append_blank, and binary ones are null
            // here too, unlike in the case above.
            EXPECT_EQ(out[3], "- Straße|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL");
        } else {
            EXPECT_EQ(out[1], "- Müller-Lüdenscheidt|1234.5000|1961-04-12|T|Größe!");
            EXPECT_EQ(out[2], "D Weiß|-0.2500|NULL|F|" + memo_utf8);
            // The line ends with the bar because an empty memo prints as empty text, while the
            // blank number, date and logical print as NULL.
            EXPECT_EQ(out[3], "- Straße|NULL|NULL|NULL|");
        }
    }
}
