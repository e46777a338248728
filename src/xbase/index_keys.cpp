#include "xbase/index_keys.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace xbase {
namespace {

// Sort item: the key's first eight bytes as a big-endian number decide most
// comparisons without touching the key bytes.
struct Item {
    uint64_t prefix;
    uint32_t recno;
    uint32_t index;
};

uint64_t prefix_of(const char* p, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < width ? static_cast<uint8_t>(p[i]) : 0);
    return v;
}

}  // namespace

void KeyList::sort() {
    const size_t n = size();
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i)
        items[i] = {prefix_of(bytes_.data() + i * width_, width_), recnos_[i], static_cast<uint32_t>(i)};
    const char* base = bytes_.data();
    const size_t w = width_;
    std::sort(items.begin(), items.end(), [base, w](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (w > 8) {
            int c = std::memcmp(base + a.index * w + 8, base + b.index * w + 8, w - 8);
            if (c != 0) return c < 0;
        }
        return a.recno < b.recno;
    });
    std::vector<char> bytes(n * w);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(bytes.data() + i * w, base + items[i].index * w, w);
        recnos_[i] = items[i].recno;
    }
    bytes_ = std::move(bytes);
}

size_t KeyList::lower_bound(std::string_view key, uint32_t recno) const {
    size_t lo = 0, hi = size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (compare(mid, key, recno) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

size_t KeyList::lower_bound_prefix(std::string_view key) const {
    size_t n = std::min<size_t>(key.size(), width_);
    size_t lo = 0, hi = size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (std::memcmp(bytes_.data() + mid * width_, key.data(), n) < 0) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

size_t KeyList::find(std::string_view key, uint32_t recno) const {
    size_t i = lower_bound(key, recno);
    return i < size() && compare(i, key, recno) == 0 ? i : size();
}

void KeyList::insert(std::string_view key, uint32_t recno) {
    size_t i = lower_bound(key, recno);
    bytes_.insert(bytes_.begin() + static_cast<ptrdiff_t>(i * width_), key.begin(), key.begin() + width_);
    recnos_.insert(recnos_.begin() + static_cast<ptrdiff_t>(i), recno);
}

bool KeyList::erase(std::string_view key, uint32_t recno) {
    size_t i = find(key, recno);
    if (i == size()) return false;
    auto at = bytes_.begin() + static_cast<ptrdiff_t>(i * width_);
    bytes_.erase(at, at + width_);
    recnos_.erase(recnos_.begin() + static_cast<ptrdiff_t>(i));
    return true;
}

void KeyList::replace(const std::vector<bool>& removed, KeyList added) {
    added.sort();
    KeyList out(width_);
    out.reserve(size() + added.size());
    size_t j = 0;
    for (size_t i = 0; i < size(); ++i) {
        uint32_t r = recnos_[i];
        if (r < removed.size() && removed[r]) continue;
        while (j < added.size() && added.compare(j, key(i), r) < 0) {
            out.push(added.key(j).data(), added.recno(j));
            ++j;
        }
        out.push(key(i).data(), r);
    }
    for (; j < added.size(); ++j) out.push(added.key(j).data(), added.recno(j));
    *this = std::move(out);
}

}  // namespace xbase
