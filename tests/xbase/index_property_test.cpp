// Random tables of every key type: every tag walks in the order of a plain
// sort of independently computed keys, every key seeks to its first
// record, FOR clauses hold, and all of it stays true through changes,
// appends and a write and re-read of the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "index_fake_table.h"
#include "support/test_support.h"
#include "xbase/cdx_key.h"
#include "xbase/cdx_reader.h"
#include "xbase/error.h"

namespace {

using indextest::FakeTable;
using xbase::cdx::encode_number;

// Little-endian bytes of the low n bytes of v, the form in which the 'I' and 'T' fields are stored
// here: le(0x0102, 4) gives 02 01 00 00.
std::string le(uint64_t v, int n) {
    std::string s(static_cast<size_t>(n), '\0');
    for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// One generated record, kept as values so that expected keys are computed
// without the expression code.
struct Row {
    std::string name;   // 12 characters, blank padded
    double nr = 0;
    int32_t jd = 0;     // 0 = empty date
    bool ok = false;
    int32_t cnt = 0;
    int32_t tjd = 0, tms = 0;
    bool deleted = false;
};

// The order of the fields must match the order of the values in record_of, since those are passed
// to make by position.
std::vector<xbase::FieldDef> fields() {
    return {xbase::char_field("NAME", 12), xbase::numeric_field("NR", 7, 2), xbase::date_field("DAT"),
            xbase::logical_field("OK"), xbase::FieldDef{"CNT", 'I', 4}, xbase::FieldDef{"ZEIT", 'T', 8}};
}

// Blanks for day 0 keep the text eight characters wide, so the NRDAT key has the same length with
// or without a date.
std::string dtos(int32_t jd) {
    if (jd == 0) return "        ";
    int y, m, d;
    xbase::cdx::civil_of(jd, y, m, d);
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d%02d", y, m, d);
    return b;
}

// Rounds nothing for the values random_row makes: they are whole numbers or quarters from -999 to
// 999, and "-999.00" just fills the seven characters.
std::string nr_text(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%7.2f", v);
    return b;
}

// The casts to unsigned keep the bit pattern of a negative count, so -1 is stored as four FF
// bytes. The 'T' field is the day number followed by the milliseconds, four bytes each.
std::string record_of(const FakeTable& t, const Row& r) {
    return t.make({r.name, nr_text(r.nr), dtos(r.jd), r.ok ? "T" : "F", le(static_cast<uint32_t>(r.cnt), 4),
                   le(static_cast<uint32_t>(r.tjd), 4) + le(static_cast<uint32_t>(r.tms), 4)},
                  r.deleted);
}

Row random_row(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Row r;
    static const char* stems[] = {"", "A", "AB", "ABC", "meier", "Meier", "M\xFCller", "ZANDER", "\xC4RGER", "x y"};
    // Ten stems and, for about a third of the rows, one extra letter make duplicate keys common.
    // "meier" and "Meier" also fall together under UPPER. The result has at most seven characters,
    // so the resize below only pads and never cuts.
    r.name = stems[pick(10)];
    if (pick(3) == 0) r.name += static_cast<char>('a' + pick(26));
    r.name.resize(12, ' ');
    r.nr = pick(4) == 0 ? 0 : (pick(1999) - 999) / (pick(2) ? 1.0 : 4.0);
    // About one date in eight is empty. The others lie within 20,000 days, so large tables repeat
    // some of them as well.
    r.jd = pick(8) == 0 ? 0 : 2440000 + pick(20000);
    r.ok = pick(2) == 1;
    // The negative counts put keys of both signs into CNTDESC, while the small range from 0 to 49
    // gives long runs of equal keys.
    r.cnt = pick(5) == 0 ? -pick(1000000) : pick(50);
    // About one row in six keeps both parts at 0, the empty date and time. Otherwise tms stays
    // below 86,400,000, so the time part of the ZEIT key is always less than one day.
    if (pick(6) != 0) {
        r.tjd = 2450000 + pick(3000);
        r.tms = pick(86400) * 1000;
    }
    r.deleted = pick(7) == 0;
    return r;
}

// Besides a to z this maps the byte 0xFC to 0xDC, the one lower-case letter beyond ASCII among the
// stems. A new stem with another such letter needs its own case here if UPPER changes it.
std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        else if (static_cast<unsigned char>(c) == 0xFC) c = static_cast<char>(0xDC);
    return s;
}

// Ties a tag definition to its model: key gives the bytes the sort compares, seek_value the plain
// value handed to seek for the same row, and condition the rows the FOR clause lets in. The three
// must agree with the expressions in def.
struct TagCase {
    xbase::TagDef def;
    char type;
    std::function<std::string(const Row&)> key;
    std::function<xbase::Value(const Row&)> seek_value;
    std::function<bool(const Row&)> condition;
};

std::vector<TagCase> tag_cases() {
    auto all = [](const Row&) { return true; };
    auto tag = [](std::string name, std::string expr, std::string cond = "", bool desc = false, bool uniq = false) {
        xbase::TagDef d;
        d.name = std::move(name);
        d.expression = std::move(expr);
        d.for_expression = std::move(cond);
        d.descending = desc;
        d.unique = uniq;
        return d;
    };
    auto name_key = [](const Row& r) { return upper_ascii(r.name); };
    auto name_value = [](const Row& r) { return xbase::Value(upper_ascii(r.name)); };
    auto nr_key = [](const Row& r) { return encode_number(r.nr); };
    auto nr_value = [](const Row& r) { return xbase::Value(r.nr); };
    // An empty date has the key of the number 0, so it takes part in the order like any other day.
    auto dat_key = [](const Row& r) { return encode_number(r.jd); };
    auto dat_value = [](const Row& r) { return xbase::Value(xbase::Date{r.jd}); };
    // NRDAT sorts as text, not by value: "-999.00" comes after "   1.00" because a minus sign is a
    // higher byte than a blank. DATDU is both unique and descending, which tests the two rules
    // together.
    return {
        {tag("NAME", "UPPER(NAME)"), 'C', name_key, name_value, all},
        {tag("NR", "NR"), 'N', nr_key, nr_value, all},
        {tag("DAT", "dat"), 'D', dat_key, dat_value, all},
        {tag("OK", "OK"), 'L', [](const Row& r) { return std::string(r.ok ? "T" : "F"); },
         [](const Row& r) { return xbase::Value(r.ok); }, all},
        {tag("CNTDESC", "CNT", "", true), 'N', [](const Row& r) { return encode_number(r.cnt); },
         [](const Row& r) { return xbase::Value(r.cnt); }, all},
        {tag("ZEIT", "ZEIT"), 'T',
         [](const Row& r) { return encode_number(r.tjd == 0 && r.tms == 0 ? 0.0 : r.tjd + r.tms / 86400000.0); },
         [](const Row& r) { return xbase::Value(xbase::DateTime{r.tjd, r.tms}); }, all},
        {tag("NRDAT", "STR(NR,7,2)+DTOS(DAT)"), 'C', [](const Row& r) { return nr_text(r.nr) + dtos(r.jd); },
         [](const Row& r) { return xbase::Value(nr_text(r.nr) + dtos(r.jd)); }, all},
        {tag("NRUNI", "NR", "", false, true), 'N', nr_key, nr_value, all},
        {tag("LIVE", "UPPER(NAME)", "!DELETED()"), 'C', name_key, name_value, [](const Row& r) { return !r.deleted; }},
        {tag("DATDU", "DAT", "", true, true), 'D', dat_key, dat_value, all},
        {tag("POS", "NR", "NR > 0 .AND. OK"), 'N', nr_key, nr_value, [](const Row& r) { return r.nr > 0 && r.ok; }},
    };
}

// The order a tag must have: a plain sort of (key, recno), the lowest
// record of each key for unique tags, reversed for descending ones.
std::vector<std::pair<std::string, uint32_t>> expected(const TagCase& c, const std::vector<Row>& rows) {
    // Filtering comes first, so a unique tag keeps the lowest record that meets the condition.
    // With key A in records 1 and 3 and key B in record 2, the order is 1, 3, 2; unique gives 1,
    // 2; descending gives 2, 3, 1; both give 2, 1.
    std::vector<std::pair<std::string, uint32_t>> e;
    for (size_t i = 0; i < rows.size(); ++i)
        if (c.condition(rows[i])) e.emplace_back(c.key(rows[i]), static_cast<uint32_t>(i + 1));
    std::sort(e.begin(), e.end());
    if (c.def.unique)
        e.erase(std::unique(e.begin(), e.end(), [](const auto& a, const auto& b) { return a.first == b.first; }), e.end());
    // Reversing must follow the removal of duplicates, or a descending unique tag would keep the
    // highest record of each key.
    if (c.def.descending) std::reverse(e.begin(), e.end());
    return e;
}

void check(FakeTable& t, const std::vector<TagCase>& cases, const std::vector<Row>& rows) {
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.def.name);
        auto want = expected(c, rows);
        std::vector<uint32_t> recnos;
        for (auto& [k, r] : want) recnos.push_back(r);
        ASSERT_EQ(t.indexes().walk(c.def.name), recnos);
        EXPECT_EQ(t.indexes().tag(c.def.name).key_type, c.type);
        // Every key seeks to the first of its records in tag order.
        for (size_t i = 0; i < want.size(); ++i) {
            // Only the start of a run of equal keys is sought. In a descending tag that is the
            // highest record number of the run, because the whole order was reversed.
            if (i > 0 && want[i].first == want[i - 1].first) continue;
            auto got = t.indexes().seek(c.def.name, c.seek_value(rows[want[i].second - 1]), false);
            ASSERT_TRUE(got.has_value()) << "key " << i;
            ASSERT_EQ(*got, want[i].second) << "key " << i;
        }
        // Walking by neighbours gives the same order both ways.
        if (!recnos.empty()) {
            // The last argument gives the direction: false from the first record and true from the
            // last one both lead out of the order and must find nothing.
            EXPECT_EQ(t.indexes().neighbour(c.def.name, recnos.front(), false), std::nullopt);
            for (size_t i = 0; i + 1 < recnos.size() && i < 200; ++i)
                ASSERT_EQ(t.indexes().neighbour(c.def.name, recnos[i], true), recnos[i + 1]);
            EXPECT_EQ(t.indexes().neighbour(c.def.name, recnos.back(), true), std::nullopt);
        }
    }
}

class IndexProperty : public ::testing::TestWithParam<int> {};

TEST_P(IndexProperty, OrdersFollowThePlainSortThroughChanges) {
    const int count = GetParam();
    // The seed depends on the size alone, so a failing size meets the same random numbers on the
    // next run; 40 rows give the seed 316761.
    std::mt19937 rng(static_cast<unsigned>(count) * 7919u + 1);
    testsupport::TempDir dir;
    auto cases = tag_cases();
    std::vector<xbase::TagDef> defs;
    for (auto& c : cases) defs.push_back(c.def);
    std::vector<Row> rows;
    {
        FakeTable t(dir / "t.dbf", fields());
        for (int i = 0; i < count; ++i) {
            rows.push_back(random_row(rng));
            // These records go in directly, before any tag exists, so set_tags has to build from a
            // full table. Later rows use change and append, which test the upkeep of existing
            // orders.
            t.records_.push_back(record_of(t, rows.back()));
        }
        t.indexes().set_tags(defs);
        check(t, cases, rows);

        // A few changes (applied one by one), then many (applied in one merge).
        for (int round : {5, 300}) {
            // The check for empty rows prevents a remainder by zero at size 0. That case then
            // grows by appends alone in the first round, to 2 rows, and has 63 after the second.
            for (int i = 0; i < round && !rows.empty(); ++i) {
                uint32_t recno = 1 + static_cast<uint32_t>(rng() % rows.size());
                // The model row changes before the record is made from it, so both hold the same
                // values. A record may be drawn several times in one round, and its last values
                // count.
                rows[recno - 1] = random_row(rng);
                t.change(recno, record_of(t, rows[recno - 1]));
            }
            for (int i = 0; i < round / 5 + 1; ++i) {
                rows.push_back(random_row(rng));
                t.append(record_of(t, rows.back()));
            }
            check(t, cases, rows);
        }
        t.indexes().sync();
    }
    // The written file, read strictly, and a new open that trusts it.
    xbase::cdx::Reader r = xbase::cdx::Reader::open(dir / "t.cdx");
    for (const auto& h : r.tags()) {
        xbase::cdx::Warnings w;
        // The fill byte is a blank for the three character tags and zero for the rest. A new
        // character tag in tag_cases must be added to this condition.
        r.walk(h, h.name == "NAME" || h.name == "LIVE" || h.name == "NRDAT" ? ' ' : '\0',
               static_cast<uint32_t>(rows.size()), [](std::string_view, uint32_t) {}, &w);
        EXPECT_TRUE(w.empty()) << h.name << ": " << w.front();
    }
    FakeTable again(dir / "t.dbf", fields());
    // set_tags is not called on this table, so the tags that check finds must come from the file.
    for (const Row& row : rows) again.records_.push_back(record_of(again, row));
    check(again, cases, rows);
}

// Empty, one leaf, two levels, three levels (over 2,200 numeric keys).
INSTANTIATE_TEST_SUITE_P(Sizes, IndexProperty, ::testing::Values(0, 1, 40, 700, 6000));

TEST(IndexSetFile, NoTagsRemovesTheFileAndClearsTheFlag) {
    testsupport::TempDir dir;
    FakeTable t(dir / "t.dbf", fields());
    t.records_.push_back(t.make({"a"}));
    xbase::TagDef d;
    d.name = "name";
    d.expression = "NAME";
    t.indexes().set_tags({d});
    EXPECT_TRUE(std::filesystem::exists(dir / "t.cdx"));
    EXPECT_TRUE(t.index_flag());
    EXPECT_EQ(t.indexes().tags().at(0).def.name, "NAME");
    // An empty list means no index at all, rather than an index without tags: the file, the flag
    // and has_index must all change together.
    t.indexes().set_tags({});
    EXPECT_FALSE(std::filesystem::exists(dir / "t.cdx"));
    EXPECT_FALSE(t.index_flag());
    EXPECT_FALSE(t.indexes().has_index());
    try {
        t.indexes().walk("NAME");
        ADD_FAILURE();
    } catch (const xbase::Error& e) {
        EXPECT_EQ(e.kind(), xbase::ErrorKind::NoSuchTag);
    }
}

}  // namespace
