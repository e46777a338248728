// Damaged index files give DamagedIndex naming the file, never a crash or a
// read outside the file, and a rebuild recovers from them.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "index_fake_table.h"
#include "support/test_support.h"
#include "xbase/cdx_reader.h"
#include "xbase/error.h"

namespace {

using xbase::cdx::Reader;

// Damages good index files in memory and checks how reading and rebuilding respond. read_all turns
// a complete read of the bytes into a short verdict, which the first two tests compare after aimed
// and after random changes. The last two tests write the changed bytes to a temporary folder and
// go through a table's indexes instead. put32 and get32 handle numbers stored low byte first, such
// as a tag's root; child pointers inside interior nodes are stored high byte first and are
// therefore handled by separate loops.
void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    // Starts at the highest byte, so 00 02 00 00 gives 512. The cast to uint8_t keeps a byte above
    // 7F from being sign-extended into the upper bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
    return v;
}

// Reads every tag of the bytes: "" when all is well, "damaged" for a
// DamagedIndex naming the file, else what went wrong.
std::string read_all(const std::string& bytes) {
    // Character tags of the vectors used here; the others have numeric keys.
    const std::set<std::string> text_tags = {"PATAUF", "NAME", "GESCHL", "NAMEVOR", "NDEL"};
    try {
        Reader r("damaged.cdx", bytes);
        for (const auto& t : r.tags()) {
            // The name alone does not decide: a listed tag whose key is 8 bytes long is still read
            // with the zero fill of numeric keys.
            char fill = text_tags.count(t.name) && t.key_length != 8 ? ' ' : '\0';
            r.walk(t, fill, 3000, [](std::string_view, uint32_t) {});
        }
        return "";
    } catch (const xbase::Error& e) {
        // Only xbase::Error is caught here. Any other exception leaves read_all and fails the
        // calling test.
        if (e.kind() != xbase::ErrorKind::DamagedIndex) return "wrong kind: " + std::string(e.what());
        if (e.file() != "damaged.cdx") return "wrong file";
        return "damaged";
    }
}

TEST(IndexDamage, EachKindOfDamageIsReported) {
    const std::string good = testsupport::read_file(testsupport::testdata_path("xbase/besuche.cdx"));
    // The untouched file must read without error, or a later "damaged" would prove nothing about
    // the change made.
    ASSERT_EQ(read_all(good), "");
    Reader r("x", good);
    const auto* tag = r.find("PATAUF");
    ASSERT_NE(tag, nullptr);
    const uint32_t root = tag->root;
    const uint32_t child = [&] {
        // First child of the root (an interior node in this multi-level tag).
        uint32_t v = 0;
        // Skips the 12-byte node header, the first key of 14 bytes and its 4-byte record number to
        // reach the child pointer, which is stored high byte first.
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(good[root + 12 + 14 + 4 + i]);
        return v;
    }();
    struct Case { const char* what; std::function<void(std::string&)> damage; };
    const Case cases[] = {
        {"size not whole pages", [](std::string& b) { b.resize(b.size() - 100); }},
        {"too short", [](std::string& b) { b.resize(512); }},
        {"directory root outside", [](std::string& b) { put32(b, 0, 0x7FFFFE00); }},
        {"tag root outside", [&](std::string& b) { put32(b, tag->offset, static_cast<uint32_t>(b.size())); }},
        {"tag root misaligned", [&](std::string& b) { put32(b, tag->offset, root + 3); }},
        {"child points at its parent (cycle)", [&](std::string& b) {
             // Written high byte first, as the pointer is read: i = 0 stores the top byte of root.
             for (int i = 0; i < 4; ++i) b[root + 12 + 14 + 4 + i] = static_cast<char>((root >> (8 * (3 - i))) & 0xFF);
         }},
        {"sibling loop", [&](std::string& b) { put32(b, child + 8, child); }},
        {"node attribute", [&](std::string& b) { b[child] = 9; }},
        {"interior key count", [&](std::string& b) { b[root + 2] = static_cast<char>(0xFF); }},
        {"leaf key count", [&](std::string& b) {
             uint32_t leaf = child;
             // The root's child may itself be an interior node, so this follows first children
             // until bit 2 of the attribute marks a leaf.
             while ((b[leaf] & 2) == 0) {
                 uint32_t v = 0;
                 for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[leaf + 12 + 14 + 4 + i]);
                 leaf = v;
             }
             // Low and high byte of the key count together claim 240 keys.
             b[leaf + 2] = static_cast<char>(0xF0);
             b[leaf + 3] = 0;
         }},
        {"key length", [&](std::string& b) { b[tag->offset + 12] = 0; b[tag->offset + 13] = 0; }},
        {"not compact", [&](std::string& b) { b[tag->offset + 14] = 0; }},
        {"expression pool", [&](std::string& b) { b[tag->offset + 511] = 2; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a new copy, so one kind of damage cannot hide behind another.
        std::string b = good;
        c.damage(b);
        EXPECT_EQ(read_all(b), "damaged") << c.what;
    }
}

TEST(IndexDamage, RandomCorruptionNeverCrashes) {
    const std::string good = testsupport::read_file(testsupport::testdata_path("xbase/loesch.cdx"));
    // The fixed seed gives the same sequence in every run, so a failing round can be repeated.
    std::mt19937 rng(4711);
    int damaged = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string b = good;
        // Between 1 and 8 bytes are overwritten. A write may store the value already there or hit
        // a byte that the reader does not check, which is why "" is accepted as well as "damaged".
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<char>(rng());
        std::string r = read_all(b);
        ASSERT_TRUE(r.empty() || r == "damaged") << r;
        damaged += r == "damaged";
    }
    // Guards against a run in which the changes hardly ever reach anything the reader checks.
    EXPECT_GT(damaged, 100);
}

TEST(IndexDamage, RebuildRecoversFromADamagedIndex) {
    testsupport::TempDir dir;
    auto path = dir / "besuche.dbf";
    auto table = indextest::load_dbf(testsupport::testdata_path("xbase/besuche.dbf"), path);
    std::string bytes = testsupport::read_file(testsupport::testdata_path("xbase/besuche.cdx"));
    Reader r("x", bytes);
    const auto* tag = r.find("NAME");
    // A multiple of 512 keeps the root on a page boundary, so its position beyond the end is what
    // is wrong, not its alignment.
    put32(bytes, tag->offset, get32(bytes, tag->offset) + 512 * 1000);   // root outside the file
    testsupport::write_file(dir / "besuche.cdx", bytes);
    try {
        table->indexes().walk("NAME");
        ADD_FAILURE() << "damage not seen";
    } catch (const xbase::Error& e) {
        EXPECT_EQ(e.kind(), xbase::ErrorKind::DamagedIndex);
        EXPECT_EQ(e.file(), dir / "besuche.cdx");
    }
    // The declared tags are still readable: rebuild from them.
    table->indexes().reindex();
    EXPECT_EQ(table->indexes().walk("NAME").size(), 3000u);
    EXPECT_EQ(read_all(testsupport::read_file(dir / "besuche.cdx")), "");

    // A directory beyond reading needs the definitions from elsewhere.
    auto other = indextest::load_dbf(testsupport::testdata_path("xbase/besuche.dbf"), path);
    // 1000 bytes are not a whole number of 512-byte pages, and the content holds no tag directory.
    // Since tags() throws here, reindex() would have no definitions to work from, and set_tags
    // supplies them.
    testsupport::write_file(dir / "besuche.cdx", std::string(1000, 'x'));
    EXPECT_THROW(other->indexes().tags(), xbase::Error);
    xbase::TagDef d;
    d.name = "PAT_NR";
    d.expression = "PAT_NR";
    other->indexes().set_tags({d});
    EXPECT_EQ(other->indexes().walk("PAT_NR").size(), 3000u);
}

TEST(IndexDamage, ForeignCollationIsRebuiltNotTrusted) {
    testsupport::TempDir dir;
    auto path = dir / "loesch.dbf";
    std::string bytes = testsupport::read_file(testsupport::testdata_path("xbase/loesch.cdx"));
    Reader r("x", bytes);
    const auto* tag = r.find("NAME");
    // Claim another collation and scramble the stored keys' record numbers.
    bytes[tag->offset + 494] = 'G';
    uint32_t leaf = tag->root;
    // Flips the low three bits of the first entry behind the 24-byte leaf header; a 3 there would
    // become a 4.
    bytes[leaf + 24] ^= 0x07;
    testsupport::write_file(dir / "loesch.cdx", bytes);
    auto table = indextest::load_dbf(testsupport::testdata_path("xbase/loesch.dbf"), path);
    // This is the order computed from the records. Had the altered leaf been used, the changed
    // record number would show in the list.
    EXPECT_EQ(table->indexes().walk("NAME"), (std::vector<uint32_t>{3, 8, 10, 9, 5, 7, 1, 2, 4, 6}));
    table->indexes().sync();   // written anew, in MACHINE order
    // Opens the file directly, so the check is on what sync wrote and not on what the table holds
    // in memory.
    EXPECT_FALSE(Reader::open(dir / "loesch.cdx").find("NAME")->collation);
}

}  // namespace
