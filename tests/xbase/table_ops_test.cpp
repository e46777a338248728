// Creating, appending, replacing, deleting, zap, pack, copy_to, structure
// changes, autoincrement, memo block reuse, number storage.
#include <gtest/gtest.h>

#include "support/tabellen.h"
#include "support/test_support.h"
#include "xbase/change_counts.h"
#include "xbase/codepage.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

// Offset 0 of the raw record is the deletion mark, so the first field starts at offset 1 and each
// later one follows the summed lengths before it.
std::string raw_field(Record r, size_t offset, size_t len) { return r.raw().substr(offset, len); }

// Needs at least four bytes. Reading them as unsigned keeps values from 0x80 up from turning
// negative, and the top byte is widened to uint32_t first because shifting it by 24 as an int
// could reach the sign bit.
uint32_t le32(const std::string& s) {
    auto u = reinterpret_cast<const unsigned char*>(s.data());
    return u[0] | (u[1] << 8) | (u[2] << 16) | (uint32_t{u[3]} << 24);
}

// A length of 0 leaves the width to Table::create, which suits types of fixed size: Y and T are
// passed this way below and take eight bytes each.
FieldDef typed(const char* name, char type, uint16_t len = 0, uint8_t dec = 0) {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.length = len;
    f.decimals = dec;
    return f;
}

}  // namespace

// Each case compares the type byte the handle reports with the one on disk, then works out the
// header length from the field count.
TEST(TableOps, CreateChoosesTheTypeAsVisualFoxProDoes) {
    TempDir dir;
    FieldDef id = integer_field("ID");
    id.autoinc = true;
    id.autoinc_next = 10;
    id.autoinc_step = 5;
    struct Case {
        std::vector<FieldDef> fields;
        // Zero leaves the choice to create. Plain fields then give 0x30, an autoincrement field
        // 0x31 and a varchar 0x32, even beside an autoincrement field. A requested 0x03 becomes
        // 0x83 once there is a memo, while 0xF5 stays as asked.
        uint8_t requested;
        uint8_t expected;
    } cases[] = {
        {{char_field("A", 5)}, 0, 0x30},
        {{id, char_field("A", 5)}, 0, 0x31},
        {{typed("V", 'V', 10), id}, 0, 0x32},
        {{char_field("A", 5), memo_field("M")}, 0x03, 0x83},
        {{char_field("A", 5), memo_field("M")}, 0xF5, 0xF5},
        {{char_field("A", 5)}, 0x03, 0x03},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each case a file of its own, so no case replaces the table of the one
        // before.
        fs::path p = dir / ("t" + std::to_string(n++) + ".dbf");
        Table t = Table::create(p, TableDef{c.fields, c.requested});
        EXPECT_EQ(t.type_byte(), c.expected);
        std::string head = read_file(p);
        EXPECT_EQ(static_cast<unsigned char>(head[0]), c.expected);
        EXPECT_EQ(head[29], 0x03);   // code page 1252
        // Type 0x32 carries one descriptor more than the fields defined: the hidden system field
        // that holds the varchar flags.
        size_t slots = c.fields.size() + (c.expected == 0x32 ? 1 : 0);
        // The sum is a 32-byte head, 32 bytes per descriptor, one terminator byte and, for Visual
        // FoxPro types, 263 bytes for the database link. The first case gives 32 + 32 + 1 + 263 =
        // 328.
        size_t header = 32 + 32 * slots + 1 + (t.is_vfp() ? 263 : 0);
        // Bytes 8 and 9 hold the header length, low byte first. Without the casts a byte from 0x80
        // up would be sign-extended and spoil the sum.
        EXPECT_EQ(static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8), header);
        EXPECT_EQ(head.size(), header + 1);   // empty table: header and end mark
    }
    // Field names are compared without regard to case, so A and a collide. The next two refusals
    // are a varchar in a type 0x03 table and a name of 11 characters, one over the limit of 10.
    EXPECT_THROW(Table::create(dir / "bad.dbf", TableDef{{char_field("A", 5), char_field("a", 3)}}), Error);
    EXPECT_THROW(Table::create(dir / "bad.dbf", TableDef{{typed("V", 'V', 10)}, 0x03}), Error);
    EXPECT_THROW(Table::create(dir / "bad.dbf", TableDef{{char_field("ELFZEICHENX", 5)}}), Error);
}

TEST(TableOps, AutoincrementFillsAndAdvancesAndPersists) {
    TempDir dir;
    fs::path p = dir / "auto.dbf";
    FieldDef id = integer_field("ID");
    id.autoinc = true;
    id.autoinc_next = 10;
    id.autoinc_step = 5;
    {
        // The block closes the handle, so the counter checked afterwards comes from the file and
        // not from memory.
        Table t = Table::create(p, TableDef{{id, char_field("NAME", 10)}});
        EXPECT_EQ(t.append_blank().integer("ID"), 10);
        EXPECT_EQ(t.append({{"NAME", "x"}}).integer("ID"), 15);
    }
    Table t = Table::open(p);
    // The header keeps the next value to hand out, not the last one used: after 10 and 15 with a
    // step of 5 that is 20.
    EXPECT_EQ(t.fields()[0].autoinc_next, 20u);
    EXPECT_EQ(t.fields()[0].autoinc_step, 5);
    EXPECT_EQ(t.append_blank().integer("ID"), 20);
    commit_open_tables();   // before another program reads the table
    auto py = python("import dbf,sys\nt=dbf.Table(sys.argv[1]);t.open()\nprint([r['id'] for r in t])", {p.string()});
    EXPECT_EQ(py.out, "[10, 15, 20]\n") << py.err;
}

TEST(TableOps, ValuesAreStoredAsXbaseStoresThem) {
    TempDir dir;
    // The raw offsets below follow from this field order: N at 1, C at 8, D at 13, L at 21, Y at
    // 22, T at 30 and V at 38. Inserting a field or changing a width moves all those after it.
    Table t = Table::create(dir / "werte.dbf",
                            TableDef{{numeric_field("N", 7, 2), char_field("C", 5), date_field("D"), logical_field("L"),
                                       typed("Y", 'Y'), typed("T", 'T'), typed("V", 'V', 6), numeric_field("I3", 3)}});
    Record r = t.append_blank();
    // Blank and empty differ: a blank number field holds only spaces, while a stored zero is empty
    // but no longer blank, as the checks after -0.004 show.
    EXPECT_TRUE(r.is_blank("N"));
    EXPECT_TRUE(r.is_blank("C"));
    EXPECT_TRUE(r.is_empty("L"));
    EXPECT_EQ(raw_field(r, 1, 7), "       ");
    r.set("N", 12.5);
    EXPECT_EQ(raw_field(r, 1, 7), "  12.50");
    EXPECT_FALSE(r.is_blank("N"));
    // Rounding to two decimals leaves zero, and the minus sign must go with it: the field reads
    // 0.00, not -0.00.
    r.set("N", -0.004);
    EXPECT_EQ(raw_field(r, 1, 7), "   0.00");
    EXPECT_TRUE(r.is_empty("N"));
    EXPECT_FALSE(r.is_blank("N"));
    r.set("N", 123456.0);   // does not fit N(7,2)
    EXPECT_EQ(raw_field(r, 1, 7), "*******");
    // The sign takes a place too, so -99 just fills the three characters, while 1000 needs four
    // and overflows.
    r.set("I3", -99);
    EXPECT_EQ(r.integer("I3"), -99);
    r.set("I3", 1000);
    EXPECT_EQ(r.str("I3"), "***");   // the overflow mark, read as 0
    EXPECT_EQ(r.number("I3"), 0.0);
    // Text that is too long is cut to the field width without an error. For shorter text, str
    // returns the padded field and text drops the trailing spaces.
    r.set("C", "Langer Text");
    EXPECT_EQ(r.str("C"), "Lange");
    r.set("C", "ab");
    EXPECT_EQ(r.str("C"), "ab   ");
    EXPECT_EQ(r.text("C"), "ab");
    r.set("D", Date::from_ymd(2024, 2, 29));
    EXPECT_EQ(raw_field(r, 13, 8), "20240229");
    // A date field also takes a string of eight digits in its stored form. A string that is no
    // date throws instead of leaving the field blank.
    r.set("D", "19991231");
    EXPECT_EQ(r.date("D").iso(), "1999-12-31");
    EXPECT_THROW(r.set("D", "kein Datum"), Error);
    r.set("L", true);
    EXPECT_EQ(raw_field(r, 21, 1), "T");
    r.set("L", false);
    EXPECT_EQ(raw_field(r, 21, 1), "F");
    EXPECT_TRUE(r.is_empty("L"));
    r.set("Y", 19.99);
    // Currency is a 64-bit integer of ten-thousandths, low byte first: 19.99 becomes 199900, or
    // 0x030CDC. The explicit length 8 is needed because the literal contains zero bytes.
    EXPECT_EQ(raw_field(r, 22, 8), std::string("\xDC\x0C\x03\0\0\0\0\0", 8));   // 199900
    r.set("T", DateTime::from(Date::from_ymd(2000, 1, 1), 12));
    // A datetime is two 32-bit numbers: the Julian day, 2451545 for 1 January 2000, and then the
    // milliseconds since midnight, 43200000 for noon.
    EXPECT_EQ(le32(raw_field(r, 30, 4)), 2451545u);
    EXPECT_EQ(le32(raw_field(r, 34, 4)), 12u * 3600 * 1000);
    // A varchar gives back the length that was stored, without padding, both below its width and
    // when all six characters are used.
    r.set("V", "abc");
    EXPECT_EQ(r.str("V"), "abc");
    r.set("V", "abcdef");
    EXPECT_EQ(r.str("V"), "abcdef");
    EXPECT_THROW(r.set("N", Value::null()), Error);
    EXPECT_THROW(r.set("GIBTSNICHT", 1), Error);
    // Field 0 is N, which last took 123456. Its overflow stars read as 0, like those of I3.
    EXPECT_EQ(r.get(0).number(), 0.0);
}

TEST(TableOps, DeletedRecordsStayUntilPackAndMemosAreCompacted) {
    TempDir dir;
    fs::path p = dir / "verlauf.dbf";
    Table t = Table::create(p, TableDef{{numeric_field("NR", 5), memo_field("NOTIZ")}});
    std::string longtext(1000, 'x');
    // Odd records get a memo of a little over 1000 characters ending in their own number, even
    // ones an empty memo. The number later shows whose memo a record has after packing.
    for (int i = 1; i <= 10; ++i) t.append({{"NR", i}, {"NOTIZ", i % 2 ? longtext + std::to_string(i) : std::string()}});
    // A memo that still fits its blocks stays, a longer one moves to the end.
    auto ref = [&](uint32_t recno) { return le32(t.record(recno).raw().substr(6, 4)); };
    uint32_t before = ref(1);
    t.record(1).set("NOTIZ", "kurz");
    EXPECT_EQ(ref(1), before);
    t.record(1).set("NOTIZ", longtext + longtext);
    EXPECT_GT(ref(1), before);
    // Three records are marked and record 4 is recalled, so two stay deleted. The count remains 10
    // because remove only sets the mark.
    for (uint32_t r : {2u, 3u, 4u}) t.record(r).remove();
    t.record(4).recall();
    EXPECT_EQ(t.record_count(), 10u);
    int deleted = 0;
    for (Record r : t.records()) deleted += r.deleted();
    EXPECT_EQ(deleted, 2);
    commit_open_tables();   // the memo file as written so far
    auto memo_size = fs::file_size(dir / "verlauf.fpt");
    t.close();
    Table x = Table::open(p, OpenOptions{OpenMode::Exclusive});
    x.pack();
    ASSERT_EQ(x.record_count(), 8u);
    // The memo file shrinks because pack leaves out the blocks record 1 gave up when its memo
    // moved, and the memo of deleted record 3.
    EXPECT_LT(fs::file_size(dir / "verlauf.fpt"), memo_size);
    std::vector<int> nrs;
    for (Record r : x.records()) nrs.push_back(static_cast<int>(r.integer("NR")));
    EXPECT_EQ(nrs, (std::vector<int>{1, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(x.record(1).memo("NOTIZ"), longtext + longtext);
    // Packing renumbers the records: with 2 and 3 gone, old record 4 is now 2 and old record 5 is
    // now 3, hence the memo ending in 5.
    EXPECT_EQ(x.record(3).memo("NOTIZ"), longtext + "5");
    EXPECT_TRUE(x.record(2).is_blank("NOTIZ"));
    x.zap();
    EXPECT_EQ(x.record_count(), 0u);
    // An emptied table is its header for two fields plus the end mark, 361 bytes. The memo file
    // likewise falls back to its 512-byte header.
    EXPECT_EQ(fs::file_size(p), 32u + 32 * 2 + 1 + 263 + 1);
    EXPECT_EQ(fs::file_size(dir / "verlauf.fpt"), 512u);
    // The append after zap shows that the emptied memo file still takes new blocks. It is read
    // back through a fresh handle.
    x.append({{"NR", 1}, {"NOTIZ", "wieder"}});
    x.close();
    EXPECT_EQ(Table::open(p).record(1).memo("NOTIZ"), "wieder");
}

TEST(TableOps, OldTypesKeepTheirTypeWhenChanged) {
    TempDir dir;
    for (const char* name : {"fox26", "dbase3m", "dbase3"}) {
        SCOPED_TRACE(name);
        for (const char* ext : {".dbf", ".fpt", ".dbt", ".cdx"}) {
            // The three tables differ in their companion files, so the ones that do not exist are
            // passed over.
            fs::path from = testdata_path(std::string("xbase/") + name + ext);
            if (fs::exists(from)) fs::copy_file(from, dir / (std::string(name) + ext));
            // copy_file carries over the permissions of the source, so a read-only test file would
            // give a copy that cannot be opened for writing.
            if (fs::exists(from)) fs::permissions(dir / (std::string(name) + ext), fs::perms::owner_write, fs::perm_options::add);
        }
        fs::path p = dir / (std::string(name) + ".dbf");
        // The type is noted before any change, because the later check compares the rewritten file
        // with it.
        uint8_t type = Table::open(p).type_byte();
        {
            Table t = Table::open(p, OpenOptions{OpenMode::Exclusive});
            t.record(1).set("NAME", from_utf8("Geändert"));
            if (t.has_field("NOTIZ")) t.record(2).set("NOTIZ", std::string(2000, 'm'));
            t.append({{"NAME", "Neu"}});
            // Pack writes the table anew, which is where an old type could be lost. The set and
            // append calls before it give it changed and new records to carry over.
            t.pack();
        }
        Table t = Table::open(p);
        EXPECT_EQ(t.type_byte(), type);
        EXPECT_EQ(t.record(1).text("NAME"), from_utf8("Geändert"));
        if (t.has_field("NOTIZ")) EXPECT_EQ(t.record(2).memo("NOTIZ"), std::string(2000, 'm'));
        if (t.code_page_mark() == 0) continue;   // python3-dbf reads unmarked tables as ASCII
        auto py = python("import dbf,sys\nt=dbf.Table(sys.argv[1]);t.open()\nprint(len(t), t[0]['name'].strip())", {p.string()});
        EXPECT_EQ(py.out, std::to_string(t.record_count()) + " Geändert\n") << py.err;
    }
}

TEST(TableOps, CopyToReplacesTheTargetWithMemoContents) {
    TempDir dir;
    fs::path src = dir / "quelle.dbf", dst = dir / "ziel.dbf";
    {
        Table t = Table::create(src, TableDef{{numeric_field("NR", 5), memo_field("NOTIZ")}});
        // Length and letter both depend on i, so a memo attached to the wrong record would show.
        // Record 50 has 1000 characters of the letter y, since 50 % 26 is 24.
        for (int i = 1; i <= 50; ++i) t.append({{"NR", i}, {"NOTIZ", std::string(static_cast<size_t>(i) * 20, 'a' + i % 26)}});
        t.record(7).remove();
    }
    // An older, different table at the target, with a memo file of its own.
    {
        Table old = Table::create(dst, TableDef{{char_field("ALT", 3), memo_field("M")}});
        old.append({{"ALT", "xyz"}, {"M", std::string(5000, 'z')}});
    }
    // The content is no index at all. The copy must cope with that and still remove the file.
    write_file(dir / "ziel.cdx", "stale");
    Table::open(src).copy_to(dst);
    Table t = Table::open(dst);
    ASSERT_EQ(t.record_count(), 50u);
    EXPECT_TRUE(t.record(7).deleted());
    EXPECT_EQ(t.record(50).memo("NOTIZ"), std::string(1000, 'a' + 50 % 26));
    EXPECT_FALSE(fs::exists(dir / "ziel.cdx"));   // neither table has tags
    // The old target's memo of 5000 characters must be gone: a copy that added to the old memo
    // file would come out larger than the source's.
    EXPECT_LE(fs::file_size(dir / "ziel.fpt"), fs::file_size(dir / "quelle.fpt"));
    EXPECT_THROW(Table::open(src).copy_to(src), Error);
}

// A selection of records, in a given order, into a new table or in place:
// memo contents and deleted marks travel, an index follows the new order.
TEST(TableOps, SelectedRecordsCopiedOrKeptInTheirOrder) {
    TempDir dir;
    fs::path src = dir / "quelle.dbf", dst = dir / "ziel.dbf";
    {
        Table t = Table::create(src, TableDef{{numeric_field("NR", 5), memo_field("NOTIZ")}});
        for (int i = 1; i <= 20; ++i) t.append({{"NR", i}, {"NOTIZ", std::string(static_cast<size_t>(i) * 30, 'a' + i)}});
        t.record(4).remove();
        TagDef nr;
        nr.name = "NR";
        nr.expression = "NR";
        t.set_tags({nr});
    }
    write_file(dir / "ziel.cdx", "stale");
    // The list sets the new order: record 9 becomes 1, the deleted record 4 becomes 2 and record 2
    // becomes 3.
    Table::open(src).copy_records_to(dst, {9, 4, 2});
    {
        Table t = Table::open(dst);
        ASSERT_EQ(t.record_count(), 3u);
        EXPECT_EQ(t.record(1).integer("NR"), 9);
        EXPECT_TRUE(t.record(2).deleted());
        EXPECT_EQ(t.record(3).memo("NOTIZ"), std::string(60, 'a' + 2));
        // The copy has no index although the source has the tag NR. copy_to differs here, since it
        // hands its tags to a target without an index.
        EXPECT_FALSE(t.index_path());
    }
    EXPECT_FALSE(fs::exists(dir / "ziel.cdx"));
    // The source has 20 records, so 21 is out of range. The next line refuses the source as its
    // own target.
    EXPECT_THROW(Table::open(src).copy_records_to(dst, {21}), Error);
    EXPECT_THROW(Table::open(src).copy_records_to(src, {1}), Error);

    // Many groups in one read of the table, made durable afterwards.
    Table::open(src).copy_groups_to({{dir / "a.dbf", {1, 4, 20}}, {dir / "b.dbf", {}}, {dir / "c.dbf", {2, 3}}});
    Table::sync_folder(dir.path());
    EXPECT_EQ(Table::open(dir / "a.dbf").record(3).memo("NOTIZ"), std::string(600, 'a' + 20));
    EXPECT_TRUE(Table::open(dir / "a.dbf").record(2).deleted());
    // An empty list still creates its table, with the fields and no records.
    EXPECT_EQ(Table::open(dir / "b.dbf").record_count(), 0u);
    EXPECT_EQ(Table::open(dir / "c.dbf").record(2).integer("NR"), 3);
    // Within a group the record numbers must ascend, so 3 before 2 is refused, although
    // copy_records_to takes any order.
    EXPECT_THROW(Table::open(src).copy_groups_to({{dir / "d.dbf", {3, 2}}}), Error);

    EXPECT_THROW(Table::open(src).keep_records({1}), Error);   // needs an exclusive handle
    {
        Table t = Table::open(src, {.mode = OpenMode::Exclusive});
        t.keep_records({20, 5, 1});
        ASSERT_EQ(t.record_count(), 3u);
        EXPECT_EQ(t.record(1).memo("NOTIZ"), std::string(600, 'a' + 20));
        // The tag lists records by NR, not by position: NR 1 is now record 3, NR 5 is record 2 and
        // NR 20 is record 1.
        EXPECT_EQ(t.order("NR").recnos(), (std::vector<uint32_t>{3, 2, 1}));
    }
    EXPECT_EQ(Table::open(src).record(2).integer("NR"), 5);
}

TEST(TableOps, StructureChangesKeepTheData) {
    TempDir dir;
    fs::path p = dir / "registry.dbf";
    {
        Table t = Table::create(p, TableDef{{numeric_field("PAT_NR", 4), char_field("ITEM", 10), char_field("VAL", 20),
                                              date_field("AUF_DAT"), memo_field("NOTIZ")}});
        t.append({{"PAT_NR", 1234}, {"ITEM", "eins"}, {"VAL", "Wert 1"}, {"AUF_DAT", Date::from_ymd(2020, 5, 6)},
                  {"NOTIZ", "Memo 1"}});
        t.append({{"PAT_NR", 99}, {"ITEM", "zwei"}, {"VAL", std::string(20, 'v')}}).remove();
    }
    Table t = Table::open(p, OpenOptions{OpenMode::Exclusive});
    // Widen pat_nr, val to 254 characters, five new fields: one rewrite.
    std::vector<FieldDef> f = t.fields();
    // The new list keeps the names of existing fields, and these names tie the old data to the new
    // layout. Names not found in the old table, such as NEU3, start blank.
    f[0] = numeric_field("PAT_NR", 6);
    f[2] = char_field("VAL", 254);
    for (int i = 1; i <= 5; ++i) f.push_back(char_field("NEU" + std::to_string(i), 8));
    f.push_back(logical_field("AKTIV"));
    t.restructure(f);
    ASSERT_EQ(t.fields().size(), 11u);
    EXPECT_EQ(t.fields()[0].length, 6);
    // Numbers are right-aligned again in the wider field, so 1234 gains two leading spaces.
    EXPECT_EQ(t.record(1).str("PAT_NR"), "  1234");
    EXPECT_EQ(t.record(1).text("VAL"), "Wert 1");
    EXPECT_EQ(t.record(1).str("VAL").size(), 254u);
    EXPECT_EQ(t.record(2).text("VAL"), std::string(20, 'v'));
    EXPECT_TRUE(t.record(2).deleted());
    EXPECT_TRUE(t.record(1).is_blank("NEU3"));
    EXPECT_EQ(t.record(1).memo("NOTIZ"), "Memo 1");
    t.rename_field("ITEM", "BEZ");
    EXPECT_EQ(t.record(1).text("BEZ"), "eins");
    EXPECT_FALSE(t.has_field("ITEM"));
    // alter_field can change name and type in one call. A date turned into text takes its stored
    // form, year first without separators, and that form can be turned back into the same date.
    t.alter_field("AUF_DAT", char_field("AUF_TEXT", 8));
    EXPECT_EQ(t.record(1).str("AUF_TEXT"), "20200506");
    t.alter_field("AUF_TEXT", date_field("AUF_DAT"));
    EXPECT_EQ(t.record(1).date("AUF_DAT"), Date::from_ymd(2020, 5, 6));
    // NOTIZ is the only memo field, so dropping it also takes away the memo file.
    t.drop_field("NOTIZ");
    EXPECT_FALSE(t.has_memo_file());
    EXPECT_FALSE(fs::exists(dir / "registry.fpt"));
    // Narrowing a field does not throw when a value no longer fits. The 1234 of record 1 is
    // replaced by stars and lost, while 99 is kept.
    t.alter_field("PAT_NR", numeric_field("PAT_NR", 3));
    EXPECT_EQ(t.record(1).str("PAT_NR"), "***");   // does not fit
    EXPECT_EQ(t.record(2).str("PAT_NR"), " 99");
    EXPECT_THROW(t.drop_field("GIBTSNICHT"), Error);
    t.close();
    auto py = python("import dbf,sys\nt=dbf.Table(sys.argv[1]);t.open()\nprint(len(t), t[0]['bez'].strip(), t[0]['auf_dat'])", {p.string()});
    // The length of 2 includes the second record, which is only marked as deleted.
    EXPECT_EQ(py.out, "2 eins 2020-05-06\n") << py.err;
}

TEST(TableOps, CodePageConversionsAndCase) {
    EXPECT_EQ(to_utf8("\xC4\xD6\xDC\xE4\xF6\xFC\xDF"), "ÄÖÜäöüß");
    EXPECT_EQ(from_utf8("ÄÖÜäöüß€"), "\xC4\xD6\xDC\xE4\xF6\xFC\xDF\x80");
    EXPECT_EQ(to_utf8("\x8E\x99\x9A\x84\x94\x81\xE1", 850), "ÄÖÜäöüß");
    EXPECT_EQ(to_utf8("\x8E\x99\x9A\x84\x94\x81\xE1", 437), "ÄÖÜäöüß");
    // The literal is split because a hex escape takes in every hex digit that follows, so the e
    // after E1 would be read as part of it.
    EXPECT_EQ(from_utf8("Grüße", 850), "Gr\x81\xE1" "e");
    // A character the code page lacks becomes one question mark, counted per character and not per
    // UTF-8 byte: two characters, two marks.
    EXPECT_EQ(from_utf8("日本"), "??");
    EXPECT_EQ(recode("\x84\x94\x81", 850, 1252), "\xE4\xF6\xFC");
    // The sharp s has no capital in code page 1252 and stays as it is, while accented letters
    // change like plain ones.
    EXPECT_EQ(upper_1252("m\xFCller stra\xDF" "e \xE9t\xE9"), "M\xDCLLER STRA\xDF" "E \xC9T\xC9");
    EXPECT_EQ(lower_1252("\xC4RGER \xD6L"), "\xE4rger \xF6l");
    EXPECT_EQ(code_page_of_mark(0x03), 1252);
    EXPECT_EQ(code_page_of_mark(0x02), 850);
    EXPECT_EQ(mark_of_code_page(437), 0x01);
}

TEST(TableOps, CopyToKeepsTheTargetsTagsOrTakesTheSourcesOrDropsTheIndex) {
    TempDir dir;
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
        fs::copy_file(testdata_path(std::string("xbase/besuche") + ext), dir / (std::string("besuche") + ext));
        fs::permissions(dir / (std::string("besuche") + ext), fs::perms::owner_write, fs::perm_options::add);
    }
    Table src = Table::open(dir / "besuche.dbf");
    // Without tags in the source the later comparisons would prove nothing, so the test stops
    // here.
    ASSERT_FALSE(src.tags().empty());
    auto check = [&](const fs::path& p) {
        // The check runs as a separate program and sees only what is in the files. That is why
        // handles writing to the target are closed by their blocks first.
        auto r = run({bin("dbftool").string(), "check", p.string()});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    };
    // A target without an index gets this table's tags.
    src.copy_to(dir / "neu.dbf");
    {
        Table t = Table::open(dir / "neu.dbf");
        ASSERT_TRUE(t.index_path().has_value());
        EXPECT_EQ(t.tags().size(), src.tags().size());
        EXPECT_EQ(t.record_count(), 3000u);
    }
    check(dir / "neu.dbf");
    // A target with an index of its own keeps its tags, rebuilt for the new records.
    {
        Table t = Table::open(dir / "neu.dbf", OpenOptions{OpenMode::Exclusive});
        TagDef only;
        only.name = "NAME";
        only.expression = "UPPER(NAME)";
        t.set_tags({only});
        // Removing a record and packing brings the target below 3000 records, so the count after
        // the next copy shows that the records were really replaced.
        t.record(1).remove();
        t.pack();
    }
    src.copy_to(dir / "neu.dbf");
    {
        Table t = Table::open(dir / "neu.dbf");
        ASSERT_EQ(t.tags().size(), 1u);
        EXPECT_EQ(t.tags()[0].def.name, "NAME");
        EXPECT_EQ(t.record_count(), 3000u);
    }
    check(dir / "neu.dbf");
    // A table without tags leaves the target without an index file.
    Table plain = Table::create(dir / "ohne.dbf", TableDef{{numeric_field("PAT_NR", 6)}});
    plain.append({{"PAT_NR", 1}});
    // This source has neither tags nor a memo field, so the target must lose both the index and
    // the memo file left by the earlier copies.
    plain.copy_to(dir / "neu.dbf");
    EXPECT_FALSE(fs::exists(dir / "neu.cdx"));
    EXPECT_FALSE(fs::exists(dir / "neu.fpt"));
    EXPECT_EQ(Table::open(dir / "neu.dbf").record_count(), 1u);
}

TEST(TableOps, StructureChangesKeepTheTagsThatStillFit) {
    TempDir dir;
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
        fs::copy_file(testdata_path(std::string("xbase/besuche") + ext), dir / (std::string("besuche") + ext));
        fs::permissions(dir / (std::string("besuche") + ext), fs::perms::owner_write, fs::perm_options::add);
    }
    size_t before = 0;
    {
        Table t = Table::open(dir / "besuche.dbf", OpenOptions{OpenMode::Exclusive});
        before = t.tags().size();
        t.drop_field("VORNAME");   // UPPER(NAME+VORNAME) goes, the others stay
        EXPECT_EQ(t.tags().size(), before - 1);
        t.record(5).remove();
        // The live records are counted instead of taken as the total minus one, because pack drops
        // every deleted record, including those already marked in the test data.
        uint32_t live = 0;
        for (Record r : t.records()) live += !r.deleted();
        t.pack();
        EXPECT_EQ(t.record_count(), live);
    }
    auto r = run({bin("dbftool").string(), "check", (dir / "besuche.dbf").string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST(TableOps, CreateReplacesAnOlderTableWithAllItsFiles) {
    TempDir dir;
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
        fs::copy_file(testdata_path(std::string("xbase/typen") + ext), dir / (std::string("typen") + ext));
        fs::permissions(dir / (std::string("typen") + ext), fs::perms::owner_write, fs::perm_options::add);
    }
    {
        Table t = Table::create(dir / "typen.dbf", TableDef{{char_field("NEU", 4)}});
        // create returns an exclusive handle, so the new table can be changed in structure without
        // being opened again.
        EXPECT_TRUE(t.exclusive());
        EXPECT_EQ(t.record_count(), 0u);
    }
    EXPECT_FALSE(fs::exists(dir / "typen.fpt"));
    EXPECT_FALSE(fs::exists(dir / "typen.cdx"));
    Table t = Table::open(dir / "typen.dbf");
    ASSERT_EQ(t.fields().size(), 1u);
    EXPECT_EQ(t.fields()[0].name, "NEU");
    // Working files written during the replacement have names starting with a dot, and none may
    // remain once it is done.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

// REPLACE ALL in place, over more records than one read block holds, on a
// table whose index names the changed field: only the records whose value
// the condition accepts change (deleted ones too, and still deleted), the
// index follows, and another xBase reader sees the new values.
TEST(TableOps, ReplaceAllChangesTheAcceptedRecordsInPlace) {
    TempDir dir;
    const fs::path p = dir / "bogen.dbf";
    constexpr int kSaetze = 30000;   // about three read blocks of this record length
    {
        Table t = Table::create(p, TableDef{{numeric_field("NR", 6), char_field("SIG", 6), char_field("TEXT", 10)}});
        // Every third record gets ANDER, 10000 in all, and the others keep a blank SIG, which is
        // what the condition accepts later.
        for (int i = 1; i <= kSaetze; ++i)
            t.append({{"NR", i}, {"SIG", i % 3 == 0 ? "ANDER" : ""}, {"TEXT", "t" + std::to_string(i)}});
        t.set_tags({{.name = "sig", .expression = "sig+str(nr,6)"}, {.name = "nr", .expression = "str(nr,6)"}});
        // Neither 2 nor 29999 is divisible by 3, so both deleted records have a blank SIG and must
        // be changed. One lies near the start of the table and one near the end.
        t.record(2).remove();
        t.record(kSaetze - 1).remove();
    }
    Table t = Table::open(p, {.mode = OpenMode::Exclusive});
    t.append({{"NR", kSaetze + 1}});   // appended in this session
    // The counts so far include the append above, so only the difference from this point is
    // compared.
    const ChangeCounts vorher = change_counts();
    const uint32_t geaendert = t.replace_all("sig", Value("KLIN"), [](const Value& v) { return v.is_empty(); });
    // Of 30001 records 10000 hold ANDER, which leaves 20001 to change. The appended record counts
    // too, since its SIG was never set.
    EXPECT_EQ(geaendert, static_cast<uint32_t>(kSaetze + 1 - kSaetze / 3));
    // Each accepted record counts as one change, and the other counters must not move.
    EXPECT_EQ(change_counts() - vorher, (ChangeCounts{.changed = geaendert}));
    EXPECT_EQ(t.record(1).text("SIG"), "KLIN");
    EXPECT_EQ(t.record(3).text("SIG"), "ANDER");
    EXPECT_TRUE(t.record(2).deleted());
    EXPECT_EQ(t.record(2).text("SIG"), "KLIN");
    EXPECT_EQ(t.record(kSaetze + 1).text("SIG"), "KLIN");
    EXPECT_EQ(t.record(kSaetze).text("TEXT"), "t" + std::to_string(kSaetze));
    // The value covers only the start of the key, since the tag adds the number after SIG, so
    // matching finds all 10000 records that begin with it.
    EXPECT_EQ(t.order("sig").matching(Value("ANDER")).size(), static_cast<size_t>(kSaetze / 3));
    // The key is SIG padded to six characters plus NR in six places: two spaces after KLIN and
    // five before the 1 make the seven.
    EXPECT_EQ(t.order("sig").seek(Value("KLIN" + std::string(7, ' ') + "1")), std::optional<uint32_t>(1));
    // After the first run no SIG is empty, so a second run changes nothing and returns 0.
    EXPECT_EQ(t.replace_all("sig", Value("KLIN"), [](const Value& v) { return v.is_empty(); }), 0u);
    t.close();
    EXPECT_EQ(fixture::pruefe(p), "");
    const auto gelesen = fixture::pythonLiest(p);
    ASSERT_EQ(gelesen.size(), static_cast<size_t>(kSaetze + 1));
    EXPECT_EQ(gelesen[0], "nr=1|sig=KLIN|text=t1");
    // The star marks a deleted record, which the reader lists as well. That is why the row count
    // is 30001.
    EXPECT_EQ(gelesen[1], "*nr=2|sig=KLIN|text=t2");
    EXPECT_EQ(gelesen[2], "nr=3|sig=ANDER|text=t3");
}
