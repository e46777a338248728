// Internal: the keys of one tag in memory: fixed-width keys with their
// record numbers, kept in ascending (key, record number) order. Builds sort
// them once; changes go in by binary search, or as one merge when many
// records changed at once.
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
    size_t size() const { return recnos_.size(); }
    bool empty() const { return recnos_.empty(); }
    std::string_view key(size_t i) const { return {bytes_.data() + i * width_, width_}; }
    uint32_t recno(size_t i) const { return recnos_[i]; }
    void reserve(size_t n) { bytes_.reserve(n * width_); recnos_.reserve(n); }

    // Appends without keeping the order; sort() restores it.
    void push(const char* key, uint32_t recno) {
        bytes_.insert(bytes_.end(), key, key + width_);
        recnos_.push_back(recno);
    }
    void sort();

    // First position whose (key, recno) is not less than the given pair.
    size_t lower_bound(std::string_view key, uint32_t recno) const;
    // First position whose key, cut to key.size() bytes, is not less than `key`.
    size_t lower_bound_prefix(std::string_view key) const;
    // Position of exactly this entry, or size().
    size_t find(std::string_view key, uint32_t recno) const;

    void insert(std::string_view key, uint32_t recno);
    bool erase(std::string_view key, uint32_t recno);
    // Removes every entry whose record number is marked, then merges in
    // `added` (any order), in one pass over the list.
    void replace(const std::vector<bool>& removed, KeyList added);

private:
    int compare(size_t i, std::string_view key, uint32_t recno) const {
        int c = std::memcmp(bytes_.data() + i * width_, key.data(), width_);
        if (c != 0) return c;
        return recnos_[i] < recno ? -1 : recnos_[i] > recno ? 1 : 0;
    }

    uint16_t width_;
    std::vector<char> bytes_;
    std::vector<uint32_t> recnos_;
};

}  // namespace xbase
