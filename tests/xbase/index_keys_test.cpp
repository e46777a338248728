// The in-memory key list against a std::set model: inserts that split
// chunks, erases that empty them, merges, and every kind of search.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "xbase/index_keys.h"

namespace {

using Model = std::set<std::pair<std::string, uint32_t>>;

std::string key_of(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%06d", v);
    return b;
}

void expect_same(const xbase::KeyList& k, const Model& m) {
    ASSERT_EQ(k.size(), m.size());
    size_t i = 0;
    for (const auto& [key, recno] : m) {
        ASSERT_EQ(k.key(i), key) << i;
        ASSERT_EQ(k.recno(i), recno) << i;
        ++i;
    }
}

TEST(IndexKeyList, FollowsASortedSetThroughInsertsErasesAndMerges) {
    std::mt19937 rng(99);
    xbase::KeyList k(6);
    Model m;
    for (int i = 0; i < 3000; ++i) {   // unsorted pushes, then one sort
        std::string key = key_of(static_cast<int>(rng() % 500));
        k.push(key.data(), static_cast<uint32_t>(i + 1));
        m.emplace(key, i + 1);
    }
    k.sort();
    expect_same(k, m);
    // Inserts crowded into one key range split its chunk several times.
    for (int i = 0; i < 5000; ++i) {
        std::string key = key_of(250);
        uint32_t recno = 10000 + static_cast<uint32_t>(rng() % 100000);
        k.insert(key, recno);
        m.emplace(key, recno);
    }
    k.insert(m.begin()->first, m.begin()->second);   // a second insert of an entry changes nothing
    k.insert(std::prev(m.end())->first, std::prev(m.end())->second);
    expect_same(k, m);
    // Erasing a whole range empties chunks.
    for (auto it = m.begin(); it != m.end();) {
        if (it->first >= key_of(100) && it->first <= key_of(300)) {
            EXPECT_TRUE(k.erase(it->first, it->second));
            it = m.erase(it);
        } else {
            ++it;
        }
    }
    EXPECT_FALSE(k.erase(key_of(250), 10000));
    expect_same(k, m);
    // Searches.
    for (int v = 0; v < 520; v += 7) {
        std::string key = key_of(v);
        auto lo = m.lower_bound({key, 0});
        EXPECT_EQ(k.lower_bound(key, 0), static_cast<size_t>(std::distance(m.begin(), lo)));
        EXPECT_EQ(k.lower_bound_prefix(key.substr(0, 4)),
                  static_cast<size_t>(std::distance(m.begin(), m.lower_bound({key.substr(0, 4), 0}))));
        if (lo != m.end()) EXPECT_EQ(k.find(lo->first, lo->second), static_cast<size_t>(std::distance(m.begin(), lo)));
    }
    // A merge: every third record replaced by a new key.
    std::vector<bool> removed(200000, false);
    xbase::KeyList added(6);
    Model next;
    for (const auto& [key, recno] : m) {
        if (recno % 3 == 0) {
            removed[recno] = true;
            std::string nk = key_of(static_cast<int>(rng() % 600));
            added.push(nk.data(), recno);
            next.emplace(nk, recno);
        } else {
            next.emplace(key, recno);
        }
    }
    k.replace(removed, std::move(added));
    expect_same(k, next);
    k.sort();   // after inserts and erases the chunks are uneven; sort copes
    expect_same(k, next);
}

}  // namespace

namespace {

// Sorting many keys against the model: short and long keys (the first
// sixteen bytes shared by runs of entries, the rest deciding), record
// numbers pushed in and out of order, bytes above 0x7F, equal keys.
TEST(IndexKeyList, SortsManyKeysByKeyThenRecordNumber) {
    struct Case { const char* what; uint16_t width; size_t count; bool recnos_in_order; };
    const Case cases[] = {
        {"short keys, records in order", 14, 20000, true},
        {"short keys, records out of order", 14, 20000, false},
        {"long keys sharing their first sixteen bytes", 40, 20000, true},
        {"long keys, records out of order", 40, 20000, false},
        {"few entries", 40, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(7);
        xbase::KeyList k(c.width);
        Model m;
        for (size_t i = 0; i < c.count; ++i) {
            std::string key(c.width, ' ');
            // Few distinct values per byte, as texts of digits and names have.
            // Long keys: four values of the first sixteen bytes, so that long runs share them.
            for (size_t b = 0; b < c.width; ++b)
                key[b] = "0 9\xE4\xFCZ"[rng() % (c.width <= 16 ? 3 : b < 14 ? 1 : b < 16 ? 2 : 6)];
            const uint32_t recno = c.recnos_in_order ? static_cast<uint32_t>(i + 1) : 1 + static_cast<uint32_t>(rng() % 1000000);
            if (!m.emplace(key, recno).second) continue;
            k.push(key.data(), recno);
        }
        k.sort();
        expect_same(k, m);
    }
}

}  // namespace

namespace {

// Keys whose byte values per position range from one to all 256: the sort
// puts as many positions together as fit and orders what is left by the
// positions after them, which must give the model's order however the
// positions split.
TEST(IndexKeyList, SortsKeysOfEveryByteSpread) {
    struct Case { const char* what; uint16_t width; const char* spread; bool recnos_in_order; };
    // `spread`: per position, how many byte values occur there ('1'..'9' as
    // that count, 'f' all 256), repeated over the width.
    const Case cases[] = {
        {"one byte", 1, "f", true},
        {"every byte value everywhere", 20, "f", true},
        {"every byte value, records out of order", 20, "f", false},
        {"a fixed byte between varying ones", 14, "5151", true},
        {"a number's bytes: few leading values, many trailing", 8, "22ffffff", false},
        {"two values over a long key", 70, "2", true},
        {"nothing varies", 12, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mt19937 rng(11);
        xbase::KeyList k(c.width);
        Model m;
        const size_t spread_length = std::strlen(c.spread);
        for (size_t i = 0; i < 9000; ++i) {
            std::string key(c.width, '\0');
            for (size_t b = 0; b < c.width; ++b) {
                const char s = c.spread[b % spread_length];
                const unsigned values = s == 'f' ? 256 : static_cast<unsigned>(s - '0');
                key[b] = static_cast<char>(0x30 + 0x25 * b + rng() % values);
            }
            const uint32_t recno = c.recnos_in_order ? static_cast<uint32_t>(i + 1) : 1 + static_cast<uint32_t>(rng() % 1000000);
            if (!m.emplace(key, recno).second) continue;
            k.push(key.data(), recno);
        }
        k.sort();
        expect_same(k, m);
    }
}

}  // namespace
