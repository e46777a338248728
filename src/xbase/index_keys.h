// Internal: the keys of one tag in memory: fixed-width keys with their
// record numbers, kept in ascending (key, record number) order. They live in
// chunks of about a thousand entries, so that a single insert or erase moves
// only its chunk's entries; builds sort once, and many changes at once go in
// as one merge.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

class KeyList {
public:
    explicit KeyList(uint16_t width = 0) : width_(width) {}

    uint16_t width() const { return width_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Entry i in order (fast when walked in sequence).
    std::string_view key(size_t i) const {
        auto [c, off] = locate(i);
        return {chunks_[c].bytes.data() + off * width_, width_};
    }
    uint32_t recno(size_t i) const {
        auto [c, off] = locate(i);
        return chunks_[c].recnos[off];
    }
    void reserve(size_t n);
    // Calls f(key, recno) for every entry in order.
    template <class F>
    void for_each(F&& f) const {
        for (const Chunk& c : chunks_)
            for (size_t off = 0; off < c.size(); ++off) f(std::string_view(c.bytes.data() + off * width_, width_), c.recnos[off]);
    }

    // Appends without keeping the order (sort() restores it), or in order
    // when the entries come sorted.
    void push(const char* key, uint32_t recno);
    void sort();
    static constexpr size_t kRadixFrom = 4096;   // fewer entries sort by comparison

    // First position whose (key, recno) is not less than the given pair.
    size_t lower_bound(std::string_view key, uint32_t recno) const;
    // First position whose key, cut to key.size() bytes, is not less than `key`.
    size_t lower_bound_prefix(std::string_view key) const;
    // Position of exactly this entry, or size().
    size_t find(std::string_view key, uint32_t recno) const;

    void insert(std::string_view key, uint32_t recno);   // no-op when the entry is there
    bool erase(std::string_view key, uint32_t recno);
    // Removes every entry whose record number is marked, then merges in
    // `added` (any order), in one pass over the list.
    void replace(const std::vector<bool>& removed, KeyList added);

private:
    static constexpr size_t kChunk = 1024;

    struct Chunk {
        std::vector<char> bytes;
        std::vector<uint32_t> recnos;
        size_t size() const { return recnos.size(); }
    };

    std::pair<size_t, size_t> locate(size_t i) const;
    bool in_order() const;
    int compare(const Chunk& c, size_t off, std::string_view key, uint32_t recno) const {
        int r = std::memcmp(c.bytes.data() + off * width_, key.data(), width_);
        if (r != 0) return r;
        return c.recnos[off] < recno ? -1 : c.recnos[off] > recno ? 1 : 0;
    }
    // Chunk that holds (or would hold) the pair, and the position in it.
    std::pair<size_t, size_t> position(std::string_view key, uint32_t recno) const;
    void changed() { starts_valid_ = false; }

    uint16_t width_;
    size_t size_ = 0;
    std::vector<Chunk> chunks_;
    mutable std::vector<size_t> starts_;   // first position of each chunk
    mutable bool starts_valid_ = true;
    mutable size_t last_chunk_ = 0;        // where the previous locate() ended
};

}  // namespace xbase
