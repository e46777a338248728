// The .cdx files written by the independent engine read back with the tags,
// flags, expressions and key order the manifest records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "index_manifest.h"
#include "support/test_support.h"
#include "xbase/cdx_key.h"
#include "xbase/cdx_reader.h"
#include "xbase/error.h"

namespace {

using indextest::ManifestTag;
using xbase::cdx::Reader;

// Opens each index file named in the manifest with Reader and compares what it finds with the
// manifest's entries, which serve as the expected answer. One test takes every tag on its own,
// from its stored properties to a full walk over its keys; the other compares only the tag names
// of each table. The size check on the manifest keeps the loop below from passing on an empty
// list.
TEST(IndexCdxReader, VectorsMatchTheManifest) {
    auto tags = indextest::manifest_tags();
    ASSERT_GT(tags.size(), 20u);
    for (const ManifestTag& m : tags) {
        SCOPED_TRACE(m.table + "." + m.name);
        Reader r = Reader::open(testsupport::testdata_path("xbase/" + m.table + ".cdx"));
        const auto* t = r.find(m.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->key_expression, m.expression);
        EXPECT_EQ(t->for_expression, m.for_expression);
        EXPECT_EQ(t->key_length, m.key_length);
        EXPECT_EQ((t->options & 1) != 0, m.unique);
        EXPECT_EQ(t->descending, m.descending);
        EXPECT_FALSE(t->collation);
        std::vector<uint32_t> recnos;
        std::vector<std::string> keys;
        xbase::cdx::Warnings warnings;
        r.walk(*t, xbase::cdx::fill_byte(m.key_type), m.record_count,
               [&](std::string_view k, uint32_t rec) { keys.emplace_back(k); recnos.push_back(rec); },
               &warnings);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        // walk hands out a descending tag from the opposite end to the manifest's listing. Both
        // lists are turned round together, so that key i still belongs to record i.
        if (m.descending) {
            std::reverse(recnos.begin(), recnos.end());
            std::reverse(keys.begin(), keys.end());
        }
        EXPECT_EQ(recnos, m.recnos);
        // An entry without keys is checked by its record numbers alone.
        if (!m.keys.empty()) {
            ASSERT_EQ(keys.size(), m.keys.size());
            for (size_t i = 0; i < keys.size(); ++i)
                EXPECT_EQ(indextest::to_hex(keys[i]), indextest::to_hex(m.keys[i])) << "key " << i;
        }
    }
}

TEST(IndexCdxReader, TagsComeInCreationOrder) {
    std::map<std::string, std::vector<std::string>> created;
    // push_back keeps the manifest's order within a table, and that order is what gets compared;
    // the map sorts only the tables.
    for (const auto& m : indextest::manifest_tags()) created[m.table].push_back(m.name);
    for (const auto& [table, names] : created) {
        Reader r = Reader::open(testsupport::testdata_path("xbase/" + table + ".cdx"));
        std::vector<std::string> got;
        for (const auto& t : r.tags()) got.push_back(t.name);
        EXPECT_EQ(got, names) << table;
    }
}

}  // namespace
