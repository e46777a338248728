// Indexes this engine builds for the tables of the independent engine give
// every tag the order that engine gave it, and read back the same.
#include <gtest/gtest.h>

#include <map>

#include "index_fake_table.h"
#include "index_manifest.h"
#include "support/test_support.h"
#include "xbase/cdx_key.h"
#include "xbase/cdx_reader.h"
#include "xbase/error.h"

namespace {

using indextest::ManifestTag;

TEST(IndexRebuild, BuiltIndexesGiveTheManifestOrders) {
    std::map<std::string, std::vector<ManifestTag>> by_table;
    for (auto& t : indextest::manifest_tags()) by_table[t.table].push_back(t);
    testsupport::TempDir dir;
    for (const auto& [name, tags] : by_table) {
        SCOPED_TRACE(name);
        auto path = dir / (name + ".dbf");
        std::vector<xbase::TagDef> defs;
        for (const ManifestTag& m : tags) {
            xbase::TagDef d;
            d.name = m.name;
            d.expression = m.expression;
            d.for_expression = m.for_expression;
            d.descending = m.descending;
            d.unique = m.unique;
            defs.push_back(d);
        }
        {
            auto table = indextest::load_dbf(testsupport::testdata_path("xbase/" + name + ".dbf"), path);
            table->indexes().set_tags(defs);
            EXPECT_TRUE(table->index_flag());
            for (const ManifestTag& m : tags) {
                SCOPED_TRACE(m.name);
                EXPECT_EQ(table->indexes().walk(m.name), m.recnos);
                EXPECT_EQ(table->indexes().tag(m.name).key_type, m.key_type);
                EXPECT_EQ(table->indexes().tag(m.name).key_length, m.key_length);
            }
        }
        // The file alone, read strictly: same tags, keys and orders.
        xbase::cdx::Reader r = xbase::cdx::Reader::open(dir / (name + ".cdx"));
        ASSERT_EQ(r.tags().size(), tags.size());
        for (const ManifestTag& m : tags) {
            SCOPED_TRACE(m.name);
            const auto* h = r.find(m.name);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(h->key_expression, m.expression);
            EXPECT_EQ(h->for_expression, m.for_expression);
            EXPECT_EQ(h->descending, m.descending);
            EXPECT_EQ((h->options & 1) != 0, m.unique);
            std::vector<uint32_t> recnos;
            std::vector<std::string> keys;
            xbase::cdx::Warnings warnings;
            r.walk(*h, xbase::cdx::fill_byte(m.key_type), m.record_count,
                   [&](std::string_view k, uint32_t rec) { recnos.push_back(rec); keys.emplace_back(k); }, &warnings);
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            if (m.descending) {
                std::reverse(recnos.begin(), recnos.end());
                std::reverse(keys.begin(), keys.end());
            }
            EXPECT_EQ(recnos, m.recnos);
            if (!m.keys.empty()) EXPECT_EQ(keys, m.keys);
        }
        // Tags that fit one leaf come out byte for byte as the other engine
        // wrote them (apart from the page's place in the file).
        const std::string ours = testsupport::read_file(dir / (name + ".cdx"));
        const std::string theirs = testsupport::read_file(testsupport::testdata_path("xbase/" + name + ".cdx"));
        xbase::cdx::Reader other("vector", theirs);
        for (const ManifestTag& m : tags) {
            const auto* a = other.find(m.name);
            const auto* b = r.find(m.name);
            std::string leaf_a = theirs.substr(a->root, 512), leaf_b = ours.substr(b->root, 512);
            if (leaf_a[0] != 3) continue;   // not a lone root leaf
            EXPECT_EQ(indextest::to_hex(leaf_a.substr(12)), indextest::to_hex(leaf_b.substr(12))) << m.name;
            EXPECT_EQ(leaf_a.substr(0, 4), leaf_b.substr(0, 4)) << m.name;
            EXPECT_EQ(theirs.substr(a->offset + 12, 4), ours.substr(b->offset + 12, 4)) << m.name;   // key length, options
            EXPECT_EQ(theirs.substr(a->offset + 494, 530), ours.substr(b->offset + 494, 530)) << m.name;
        }
        // A fresh open takes the orders from the file.
        auto again = indextest::load_dbf(testsupport::testdata_path("xbase/" + name + ".dbf"), path);
        for (const ManifestTag& m : tags) EXPECT_EQ(again->indexes().walk(m.name), m.recnos) << m.name;
    }
}

}  // namespace
