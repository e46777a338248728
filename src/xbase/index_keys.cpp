#include "xbase/index_keys.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace xbase {
namespace {

// Sort item: the key's first sixteen bytes as two big-endian numbers
// decide most comparisons without touching the key bytes.
struct Item {
    uint64_t high, low;
    uint32_t recno;
    uint32_t index;
};

uint64_t be_prefix(const char* p, size_t width, size_t from) {
    uint64_t v = 0;
    for (size_t i = from; i < from + 8; ++i) v = (v << 8) | (i < width ? static_cast<uint8_t>(p[i]) : 0);
    return v;
}

bool item_less(const Item& a, const Item& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return a.recno < b.recno;
}

// One counting pass: each item to its place by one byte; `c` holds where
// each byte value's items begin.
template <class Byte>
void place(const Item* from, Item* to, size_t n, uint32_t* c, Byte byte) {
    for (const Item* it = from; it != from + n; ++it) to[c[byte(*it)]++] = *it;
}

// Sorts [first, last) by (high, low, recno): one counting pass per byte
// that differs between the items, lowest first, each keeping the order of
// the one before. Items already in record number order need no passes for
// it. Digits 0..3 are the record number's bytes, 4..11 low's, 12..19 high's,
// lowest byte first.
void radix_sort(Item* first, Item* last, std::vector<Item>& scratch) {
    const size_t n = static_cast<size_t>(last - first);
    const bool by_recno = std::is_sorted(first, last, [](const Item& a, const Item& b) { return a.recno < b.recno; });
    std::vector<std::array<uint32_t, 256>> counts(20);
    for (const Item* it = first; it != last; ++it) {
        for (int b = 0; b < 8; ++b) ++counts[4 + b][(it->low >> (8 * b)) & 0xFF];
        for (int b = 0; b < 8; ++b) ++counts[12 + b][(it->high >> (8 * b)) & 0xFF];
        if (!by_recno)
            for (int b = 0; b < 4; ++b) ++counts[b][(it->recno >> (8 * b)) & 0xFF];
    }
    scratch.resize(std::max(scratch.size(), n));
    Item* from = first;
    Item* to = scratch.data();
    for (int d = by_recno ? 4 : 0; d < 20; ++d) {
        auto& c = counts[d];
        if (std::find(c.begin(), c.end(), n) != c.end()) continue;   // one value: nothing to order
        uint32_t at = 0;
        for (uint32_t& k : c) at += std::exchange(k, at);
        const int shift = 8 * (d < 4 ? d : d < 12 ? d - 4 : d - 12);
        if (d < 4) place(from, to, n, c.data(), [shift](const Item& i) { return (i.recno >> shift) & 0xFF; });
        else if (d < 12) place(from, to, n, c.data(), [shift](const Item& i) { return (i.low >> shift) & 0xFF; });
        else place(from, to, n, c.data(), [shift](const Item& i) { return (i.high >> shift) & 0xFF; });
        std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
}

// Sorts the items by the key bytes from `offset` on, then record number:
// by the sixteen bytes there, and runs that share them by the bytes after.
template <class Key>
void sort_from(Item* first, Item* last, size_t offset, size_t width, const Key& key, std::vector<Item>& scratch) {
    for (Item* it = first; it != last; ++it) {
        const char* k = key(it->index);
        it->high = be_prefix(k, width, offset);
        it->low = be_prefix(k, width, offset + 8);
    }
    if (last - first < static_cast<ptrdiff_t>(KeyList::kRadixFrom)) std::sort(first, last, item_less);
    else radix_sort(first, last, scratch);
    if (width <= offset + 16) return;
    for (Item* run = first; run != last;) {
        Item* end = run + 1;
        while (end != last && end->high == run->high && end->low == run->low) ++end;
        if (end - run > 1) sort_from(run, end, offset + 16, width, key, scratch);
        run = end;
    }
}

}  // namespace

void KeyList::reserve(size_t n) {
    if (chunks_.empty()) chunks_.emplace_back();
    chunks_.back().bytes.reserve(std::min(n, kChunk) * width_);
    chunks_.back().recnos.reserve(std::min(n, kChunk));
}

void KeyList::push(const char* key, uint32_t recno) {
    if (chunks_.empty() || chunks_.back().size() >= kChunk) {
        chunks_.emplace_back();
        chunks_.back().bytes.reserve(kChunk * width_);
        chunks_.back().recnos.reserve(kChunk);
    }
    Chunk& c = chunks_.back();
    c.bytes.insert(c.bytes.end(), key, key + width_);
    c.recnos.push_back(recno);
    if (starts_valid_ && starts_.size() < chunks_.size()) starts_.push_back(size_);
    ++size_;
}

// Whether every entry already follows the one before it (by key, then
// record number): tables are often written in the order of their key. An
// empty chunk (from reserve() or erase()) does not count as in order, so
// that the rebuild in sort() leaves none behind.
bool KeyList::in_order() const {
    const char* prev = nullptr;
    uint32_t prev_recno = 0;
    for (const Chunk& c : chunks_) {
        if (c.size() == 0) return false;
        for (size_t off = 0; off < c.size(); ++off) {
            const char* k = c.bytes.data() + off * width_;
            if (prev) {
                int cmp = std::memcmp(prev, k, width_);
                if (cmp > 0 || (cmp == 0 && prev_recno > c.recnos[off])) return false;
            }
            prev = k;
            prev_recno = c.recnos[off];
        }
    }
    return true;
}

void KeyList::sort() {
    // Entries come from push(): every chunk but the last is full, so entry i
    // sits at chunk i / kChunk, place i % kChunk.
    for (size_t c = 0; c + 1 < chunks_.size(); ++c)
        if (chunks_[c].size() != kChunk) {
            KeyList packed(width_);
            for (const Chunk& ch : chunks_)
                for (size_t off = 0; off < ch.size(); ++off) packed.push(ch.bytes.data() + off * width_, ch.recnos[off]);
            *this = std::move(packed);
            break;
        }
    if (in_order()) return;
    const size_t n = size_, w = width_;
    auto at = [&](size_t i) { return chunks_[i / kChunk].bytes.data() + (i % kChunk) * w; };
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) items[i] = {0, 0, chunks_[i / kChunk].recnos[i % kChunk], static_cast<uint32_t>(i)};
    std::vector<Item> scratch;
    sort_from(items.data(), items.data() + n, 0, w, at, scratch);
    // The sorted entries laid into full chunks directly.
    std::vector<Chunk> sorted((n + kChunk - 1) / kChunk);
    for (size_t c = 0; c < sorted.size(); ++c) {
        const size_t from = c * kChunk, count = std::min(kChunk, n - from);
        Chunk& out = sorted[c];
        out.bytes.resize(count * w);
        out.recnos.resize(count);
        for (size_t j = 0; j < count; ++j) {
            std::memcpy(out.bytes.data() + j * w, at(items[from + j].index), w);
            out.recnos[j] = items[from + j].recno;
        }
    }
    chunks_ = std::move(sorted);
    starts_.clear();
    starts_valid_ = false;
    last_chunk_ = 0;
}

std::pair<size_t, size_t> KeyList::locate(size_t i) const {
    if (!starts_valid_) {
        starts_.resize(chunks_.size());
        size_t at = 0;
        for (size_t c = 0; c < chunks_.size(); ++c) {
            starts_[c] = at;
            at += chunks_[c].size();
        }
        starts_valid_ = true;
    }
    size_t c = last_chunk_;
    if (c >= chunks_.size() || i < starts_[c] || i >= starts_[c] + chunks_[c].size()) {
        if (c + 1 < chunks_.size() && i >= starts_[c + 1] && i < starts_[c + 1] + chunks_[c + 1].size()) ++c;
        else c = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
        last_chunk_ = c;
    }
    return {c, i - starts_[c]};
}

std::pair<size_t, size_t> KeyList::position(std::string_view key, uint32_t recno) const {
    // The first chunk whose last entry is not less than the pair.
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const Chunk& c = chunks_[mid];
        if (compare(c, c.size() - 1, key, recno) < 0) lo = mid + 1;
        else hi = mid;
    }
    if (lo == chunks_.size()) return {lo, 0};
    const Chunk& c = chunks_[lo];
    size_t a = 0, b = c.size();
    while (a < b) {
        size_t mid = a + (b - a) / 2;
        if (compare(c, mid, key, recno) < 0) a = mid + 1;
        else b = mid;
    }
    return {lo, a};
}

size_t KeyList::lower_bound(std::string_view key, uint32_t recno) const {
    auto [c, off] = position(key, recno);
    if (c == chunks_.size()) return size_;
    locate(0);   // brings starts_ up to date
    return starts_[c] + off;
}

size_t KeyList::lower_bound_prefix(std::string_view key) const {
    const size_t n = std::min<size_t>(key.size(), width_);
    auto less = [&](const Chunk& c, size_t off) { return std::memcmp(c.bytes.data() + off * width_, key.data(), n) < 0; };
    size_t lo = 0, hi = chunks_.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (less(chunks_[mid], chunks_[mid].size() - 1)) lo = mid + 1;
        else hi = mid;
    }
    if (lo == chunks_.size()) return size_;
    const Chunk& c = chunks_[lo];
    size_t a = 0, b = c.size();
    while (a < b) {
        size_t mid = a + (b - a) / 2;
        if (less(c, mid)) a = mid + 1;
        else b = mid;
    }
    locate(0);
    return starts_[lo] + a;
}

size_t KeyList::find(std::string_view key, uint32_t recno) const {
    auto [c, off] = position(key, recno);
    if (c == chunks_.size() || compare(chunks_[c], off, key, recno) != 0) return size_;
    locate(0);
    return starts_[c] + off;
}

void KeyList::insert(std::string_view key, uint32_t recno) {
    auto [c, off] = position(key, recno);
    if (c < chunks_.size() && compare(chunks_[c], off, key, recno) == 0) return;   // already there
    if (chunks_.empty()) chunks_.emplace_back();
    if (c == chunks_.size()) {
        c = chunks_.size() - 1;
        off = chunks_[c].size();
    }
    Chunk& ch = chunks_[c];
    ch.bytes.insert(ch.bytes.begin() + static_cast<ptrdiff_t>(off * width_), key.begin(), key.begin() + width_);
    ch.recnos.insert(ch.recnos.begin() + static_cast<ptrdiff_t>(off), recno);
    if (ch.size() >= 2 * kChunk) {
        Chunk upper;
        upper.bytes.assign(ch.bytes.begin() + static_cast<ptrdiff_t>(kChunk * width_), ch.bytes.end());
        upper.recnos.assign(ch.recnos.begin() + static_cast<ptrdiff_t>(kChunk), ch.recnos.end());
        ch.bytes.resize(kChunk * width_);
        ch.recnos.resize(kChunk);
        chunks_.insert(chunks_.begin() + static_cast<ptrdiff_t>(c + 1), std::move(upper));
    }
    ++size_;
    changed();
}

bool KeyList::erase(std::string_view key, uint32_t recno) {
    auto [c, off] = position(key, recno);
    if (c == chunks_.size() || compare(chunks_[c], off, key, recno) != 0) return false;
    Chunk& ch = chunks_[c];
    auto at = ch.bytes.begin() + static_cast<ptrdiff_t>(off * width_);
    ch.bytes.erase(at, at + width_);
    ch.recnos.erase(ch.recnos.begin() + static_cast<ptrdiff_t>(off));
    if (ch.recnos.empty()) chunks_.erase(chunks_.begin() + static_cast<ptrdiff_t>(c));
    --size_;
    changed();
    return true;
}

void KeyList::replace(const std::vector<bool>& removed, KeyList added) {
    added.sort();
    KeyList out(width_);
    size_t j = 0;
    auto take_added_before = [&](const Chunk& c, size_t off) {
        while (j < added.size()) {
            auto [ac, aoff] = added.locate(j);
            const Chunk& a = added.chunks_[ac];
            std::string_view k(c.bytes.data() + off * width_, width_);
            if (added.compare(a, aoff, k, c.recnos[off]) >= 0) break;
            out.push(a.bytes.data() + aoff * width_, a.recnos[aoff]);
            ++j;
        }
    };
    for (const Chunk& c : chunks_)
        for (size_t off = 0; off < c.size(); ++off) {
            uint32_t r = c.recnos[off];
            if (r < removed.size() && removed[r]) continue;
            take_added_before(c, off);
            out.push(c.bytes.data() + off * width_, r);
        }
    for (; j < added.size(); ++j) out.push(added.key(j).data(), added.recno(j));
    *this = std::move(out);
}

}  // namespace xbase
