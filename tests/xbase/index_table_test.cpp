// Orders through the table engine: the vectors' tags through Table, seeks,
// handles of one file sharing their orders, and a .cdx that matches the
// records when the last handle closes, whatever changed the table.
#include <gtest/gtest.h>

#include <map>

#include "index_manifest.h"
#include "support/test_support.h"
#include "xbase/cdx_key.h"
#include "xbase/cdx_reader.h"
#include "xbase/error.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using xbase::Table;
using xbase::Value;

// Copies one table of the vectors (with memo and index) into `dir`.
fs::path copy_vector(const testsupport::TempDir& dir, const std::string& name) {
    // A table need not have every companion file, so missing ones are passed over. The copies keep
    // one stem, which is how the engine finds memo and index beside the .dbf.
    for (const char* ext : {".dbf", ".fpt", ".dbt", ".cdx"}) {
        fs::path from = testsupport::testdata_path("xbase/" + name + ext);
        if (fs::exists(from)) {
            fs::copy_file(from, dir / (name + ext));
            // Copying a file takes over its permissions, so read-only test data would otherwise
            // give copies that the tests cannot change.
            fs::permissions(dir / (name + ext), fs::perms::owner_write, fs::perm_options::add);
        }
    }
    return dir / (name + ".dbf");
}

// The orders a fresh build gives, to compare the file left behind with.
std::map<std::string, std::vector<uint32_t>> rebuilt_orders(const fs::path& dbf) {
    // The rebuild works on a copy, because a reindex of the original would replace the very file
    // that is to be judged.
    testsupport::TempDir scratch;
    fs::path copy = scratch / "copy.dbf";
    fs::copy_file(dbf, copy);
    for (const char* ext : {".fpt", ".dbt"}) {
        fs::path memo = fs::path(dbf).replace_extension(ext);
        if (fs::exists(memo)) fs::copy_file(memo, fs::path(copy).replace_extension(ext));
    }
    fs::path cdx = fs::path(dbf).replace_extension(".cdx");
    // The index is copied too, as reindex takes the tag definitions from it. Unlike the memo files
    // it must exist: copy_file throws when its source is missing.
    fs::copy_file(cdx, scratch / "copy.cdx");
    Table t = Table::open(copy);
    t.reindex();
    std::map<std::string, std::vector<uint32_t>> out;
    for (const auto& tag : t.tags()) out[tag.def.name] = t.order(tag.def.name).recnos();
    return out;
}

// Reads the orders as they stand, with no reindex. Call it after the handles that changed the
// table are closed, so that it sees what they left on disk.
std::map<std::string, std::vector<uint32_t>> orders_of(const fs::path& dbf) {
    Table t = Table::open(dbf);
    std::map<std::string, std::vector<uint32_t>> out;
    for (const auto& tag : t.tags()) out[tag.def.name] = t.order(tag.def.name).recnos();
    return out;
}

TEST(IndexTable, VectorTagsReadThroughTheTable) {
    testsupport::TempDir dir;
    std::map<std::string, fs::path> tables;
    for (const auto& m : indextest::manifest_tags()) {
        // Several tags share a table, and each table is copied just once; a second copy_file onto
        // the same target would throw.
        if (!tables.count(m.table)) tables[m.table] = copy_vector(dir, m.table);
        Table t = Table::open(tables[m.table]);
        SCOPED_TRACE(m.table + "." + m.name);
        // This stops the test before order, which throws for an unknown tag.
        ASSERT_TRUE(t.has_tag(m.name));
        xbase::Order o = t.order(m.name);
        EXPECT_EQ(o.info().key_type, m.key_type);
        EXPECT_EQ(o.info().key_length, m.key_length);
        EXPECT_EQ(o.info().def.expression, m.expression);
        EXPECT_EQ(o.recnos(), m.recnos);
        // front and back need at least one record, and a tag whose FOR clause lets nothing in may
        // have none. With a single record, next must find nothing.
        if (!m.recnos.empty()) {
            EXPECT_EQ(o.first(), m.recnos.front());
            EXPECT_EQ(o.last(), m.recnos.back());
            EXPECT_EQ(o.next(m.recnos.front()), m.recnos.size() > 1 ? std::optional(m.recnos[1]) : std::nullopt);
        }
    }
    // Opening and reading changed nothing on disk.
    for (const auto& [name, path] : tables)
        EXPECT_EQ(testsupport::read_file(fs::path(path).replace_extension(".cdx")),
                  testsupport::read_file(testsupport::testdata_path("xbase/" + name + ".cdx")));
}

TEST(IndexTable, SeeksFindExactPrefixAndSoftMatches) {
    testsupport::TempDir dir;
    Table t = Table::open(copy_vector(dir, "loesch"));
    // Tag names are found in any case: "name" here is the tag asked for as "NAME" elsewhere.
    auto name = t.order("name");
    // ADLER x2 (3, 8), BAER 10, BÄR 9, ... as the manifest orders them.
    EXPECT_EQ(name.seek(Value("ADLER")), 3u);
    EXPECT_EQ(name.matching(Value("ADLER")), (std::vector<uint32_t>{3, 8}));
    EXPECT_EQ(name.seek(Value("BA")), 10u);                 // prefix
    // Keys compare by byte value, so the letter 0xC4 sorts above A and BAER comes before this
    // name.
    EXPECT_EQ(name.seek(Value("B\xC4R")), 9u);
    EXPECT_EQ(name.seek(Value("AA")), std::nullopt);
    EXPECT_EQ(name.seek_soft(Value("AA")), 3u);             // first key not less
    // No key starts with so high a byte, so even the soft search runs off the end of the order.
    EXPECT_EQ(name.seek_soft(Value("\xFF")), std::nullopt);
    // The value agrees with ADLER and its blank padding up to the X. That last character must
    // still count, or record 3 would be found.
    EXPECT_EQ(name.seek(Value("ADLER               X")), std::nullopt);
    auto nr = t.order("NR");
    EXPECT_EQ(nr.seek(Value(19)), 9u);
    EXPECT_EQ(nr.seek(Value(20)), std::nullopt);
    // There is no 20, so the soft search stops at the next larger number, in record 8.
    EXPECT_EQ(nr.seek_soft(Value(20)), 8u);
    auto desc = t.order("DATDESC");
    auto all = desc.recnos();
    EXPECT_EQ(desc.seek(Value(xbase::Date::from_ymd(2024, 4, 6))), all.front());
    // prev and next follow the order of the tag. In this descending tag the step back from the
    // second entry therefore leads to the first, whose date is the same or later.
    EXPECT_EQ(desc.prev(all[1]), all[0]);
    EXPECT_EQ(desc.prev(all[0]), std::nullopt);
    try {
        t.order("NOSUCH");
        ADD_FAILURE();
    } catch (const xbase::Error& e) {
        EXPECT_EQ(e.kind(), xbase::ErrorKind::NoSuchTag);
        EXPECT_NE(std::string(e.what()).find("no such index tag"), std::string::npos);
    }
}

TEST(IndexTable, HandlesOfOneFileShareTheirOrders) {
    testsupport::TempDir dir;
    fs::path dbf = copy_vector(dir, "besuche");
    {
        Table a = Table::open(dbf);
        Table b = Table::open(dbf);
        auto patauf = b.order("PATAUF");
        // This order is taken before the append and used again after it, so it must follow changes
        // made through the other handle. Finding nothing now proves that the later hit is the new
        // record.
        ASSERT_EQ(patauf.seek(Value("999999")), std::nullopt);
        auto r = a.append({{"PAT_NR", Value(999999)}, {"AUF_DAT", Value(xbase::Date::from_ymd(2030, 1, 2))},
                           {"NAME", Value("Zzz")}});
        // The key joins the number and the date as text: 999999 and 20300102.
        EXPECT_EQ(patauf.seek(Value("99999920300102")), r.recno());
        EXPECT_EQ(b.order("NAME").seek(Value("ZZZ")), r.recno());
        // Changed key, deleted record, recalled record.
        a.record(5).set("NAME", Value("Aaaaa"));
        EXPECT_EQ(b.order("NAME").seek(Value("AAAAA")), 5u);
        // The record comes from NDEL itself, so it is certain to be listed there before it is
        // removed.
        uint32_t some = b.order("NDEL").recnos().front();
        a.record(some).remove();
        auto ndel = b.order("NDEL").recnos();
        EXPECT_EQ(std::count(ndel.begin(), ndel.end(), some), 0);
        // Removing only marks the record. Its fields can still be read, and its number must still
        // be found through PAT_NR, which does not leave out deleted records.
        EXPECT_EQ(b.order("PAT_NR").matching(Value(a.record(some).number("PAT_NR"))).size() > 0, true);
        a.record(some).recall();
        ndel = b.order("NDEL").recnos();
        // Exactly one entry: the recall must put the record back without listing it twice.
        EXPECT_EQ(std::count(ndel.begin(), ndel.end(), some), 1);
        // Many changes at once go in as one merge.
        for (uint32_t i = 1; i <= 500; ++i) a.record(i).set("PAT_NR", Value(static_cast<int>(100000 + i)));
        // Record i was given the number 100000 + i, so 100250 belongs to record 250.
        EXPECT_EQ(b.order("PAT_NR").seek(Value(100250)), 250u);
        EXPECT_EQ(b.order("PATUNI").seek(Value(100001)), 1u);
    }
    // Closed: the file left behind holds what a fresh build gives.
    EXPECT_EQ(orders_of(dbf), rebuilt_orders(dbf));
    Table t = Table::open(dbf);
    EXPECT_EQ(t.order("PAT_NR").seek(Value(100250)), 250u);
}

// Each operation runs in its own block, so that the handle is closed before the file is compared
// with a fresh build.
TEST(IndexTable, WholeTableOperationsLeaveAMatchingIndex) {
    testsupport::TempDir dir;
    fs::path dbf = copy_vector(dir, "loesch");
    {
        Table t = Table::open(dbf, {xbase::OpenMode::Exclusive});
        t.pack();
        EXPECT_EQ(t.order("NAME").recnos().size(), t.record_count());
        // NDEL leaves out deleted records, so after a pack, which drops them, it must list as many
        // records as the table has.
        EXPECT_EQ(t.order("NDEL").recnos().size(), t.record_count());
    }
    EXPECT_EQ(orders_of(dbf), rebuilt_orders(dbf));
    {
        Table t = Table::open(dbf, {xbase::OpenMode::Exclusive});
        t.add_field(xbase::char_field("EXTRA", 5));
        // The new field changes the record layout, yet the tag must still cover every record.
        EXPECT_EQ(t.order("NAME").recnos().size(), t.record_count());
    }
    EXPECT_EQ(orders_of(dbf), rebuilt_orders(dbf));
    {
        Table t = Table::open(dbf, {xbase::OpenMode::Exclusive});
        t.zap();
        // Zap empties the orders but keeps the tags, so the record appended next is indexed at
        // once and gets number 1.
        EXPECT_TRUE(t.order("NAME").recnos().empty());
        t.append({{"NR", Value(5)}, {"NAME", Value("Neu")}});
        EXPECT_EQ(t.order("NAME").seek(Value("NEU")), 1u);
    }
    EXPECT_EQ(orders_of(dbf), rebuilt_orders(dbf));
}

TEST(IndexTable, SetTagsAndReindex) {
    testsupport::TempDir dir;
    fs::path dbf = copy_vector(dir, "dbase3");
    {
        Table t = Table::open(dbf, {xbase::OpenMode::Exclusive});
        // set_tags replaces the whole list instead of adding to it, which is why NAME is gone
        // afterwards.
        t.set_tags({xbase::parse_tag_clause("BETRAGD", "betrag", "desc"),
                    xbase::parse_tag_clause("LIVE", "upper(name)+str(nr,4)", "FOR !deleted()"),
                    xbase::parse_tag_clause("NRU", "nr", "UNIQ CAND")});
        auto tags = t.tags();
        ASSERT_EQ(tags.size(), 3u);
        EXPECT_FALSE(t.has_tag("NAME"));
        EXPECT_TRUE(t.order("NRU").info().def.candidate);
        // Four of the 19 characters come from str(nr,4) and the other 15 from the name.
        EXPECT_EQ(t.order("LIVE").info().key_length, 19);
        t.reindex();
        EXPECT_EQ(t.tags().size(), 3u);
    }
    auto tags = xbase::read_cdx_tags(dir / "dbase3.cdx");
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].def.name, "BETRAGD");   // in the order they were given
    EXPECT_EQ(tags[1].def.name, "LIVE");
    EXPECT_TRUE(tags[0].def.descending);
    EXPECT_EQ(tags[1].def.for_expression, "!deleted()");
    // Comparing with the full mask demands both bits; a test for a nonzero result would pass with
    // either one.
    EXPECT_EQ(tags[2].options & 0x05, 0x05);
    {
        Table t = Table::open(dbf, {xbase::OpenMode::Exclusive});
        t.set_tags({});
    }
    EXPECT_FALSE(fs::exists(dir / "dbase3.cdx"));
    Table t = Table::open(dbf);
    EXPECT_TRUE(t.tags().empty());
    EXPECT_FALSE(t.index_path().has_value());
}

// A refused definition must leave the table as it was, with its two old tags still usable. The
// error has to name both the expression and the table file.
TEST(IndexTable, BadTagDefinitionsAreClearErrors) {
    testsupport::TempDir dir;
    Table t = Table::open(copy_vector(dir, "dbase3"), {xbase::OpenMode::Exclusive});
    try {
        t.set_tags({xbase::parse_tag_clause("X", "FOO(NAME)", "")});
        ADD_FAILURE();
    } catch (const xbase::Error& e) {
        EXPECT_EQ(e.kind(), xbase::ErrorKind::BadExpression);
        EXPECT_NE(e.detail().find("FOO(NAME)"), std::string::npos);
        EXPECT_EQ(e.file(), t.path());
    }
    EXPECT_EQ(t.tags().size(), 2u);   // the old index stays
}

TEST(IndexTagClause, KeywordsInAnyCaseAndAbbreviated) {
    struct Case { const char* clause; bool desc, uniq, cand; const char* for_expr; };
    // The first four letters of a keyword are enough, and CANDIDATE also sets unique. A FOR
    // condition runs up to the keywords that close the clause and is trimmed at both ends, with
    // its inner blanks and its case kept. COMPACT and ADDITIVE are accepted but change none of the
    // values compared here.
    const Case cases[] = {
        {"", false, false, false, ""},
        {"desc", true, false, false, ""},
        {"DESCENDING", true, false, false, ""},
        {"Desce", true, false, false, ""},
        {"ASCE", false, false, false, ""},
        {"uniq", false, true, false, ""},
        {"UNIQUE DESC", true, true, false, ""},
        {"CANDIDATE", false, true, true, ""},
        {"cand desc", true, true, true, ""},
        {"for !deleted()", false, false, false, "!deleted()"},
        {"DESC FOR  pat_nr > 0 .and. !empty(name) ", true, false, false, "pat_nr > 0 .and. !empty(name)"},
        {"FOR !DELETED() DESCENDING uniq", true, true, false, "!DELETED()"},
        {"compact FOR x = 'a b' ADDITIVE", false, false, false, "x = 'a b'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clause);
        xbase::TagDef d = xbase::parse_tag_clause("T", "X", c.clause);
        EXPECT_EQ(d.descending, c.desc);
        EXPECT_EQ(d.unique, c.uniq);
        EXPECT_EQ(d.candidate, c.cand);
        EXPECT_EQ(d.for_expression, c.for_expr);
    }
    // Three letters are too few, and a keyword with a letter too many is no keyword. In "FOR DESC"
    // the last word is taken as a keyword, which leaves the condition empty.
    for (const char* bad : {"des", "UNIQUEX", "FOR", "descending for", "ascending 12", "FOR DESC"}) {
        SCOPED_TRACE(bad);
        try {
            // ROWTAG occurs in none of these clauses, so finding it in the detail shows that the
            // error names the tag.
            xbase::parse_tag_clause("ROWTAG", "X", bad);
            ADD_FAILURE();
        } catch (const xbase::Error& e) {
            EXPECT_EQ(e.kind(), xbase::ErrorKind::BadExpression);
            EXPECT_NE(e.detail().find("ROWTAG"), std::string::npos);
        }
    }
}

}  // namespace
