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

// Sort entry of many keys: the key bytes from some position on, as far as
// they fit, in one number that orders as the bytes do (see pack()).
struct Packed {
    uint64_t code;
    uint32_t recno;
    uint32_t index;
};

// Sets each entry's code from its key's bytes from `offset` on: each
// position's byte replaced by its rank among the byte values the entries
// have there, the ranks of as many positions as fit in 64 bits put
// together as the digits of a number of mixed radix (positions where every
// entry has the same byte take no digit). Keys of digits and a few letters,
// as most tags have, fit whole, and sort in a third of the passes their
// bytes take. Gives the end of the positions the codes cover.
template <class Key>
size_t pack(std::vector<Packed>& entries, size_t offset, size_t width, const Key& key) {
    constexpr size_t kWindow = 32;   // 64 bits hold no more than 64 digits, and most keys vary in fewer
    const size_t span = std::min(kWindow, width - offset);
    std::vector<std::array<uint64_t, 4>> seen(span, std::array<uint64_t, 4>{});
    for (const Packed& e : entries) {
        const auto* k = reinterpret_cast<const uint8_t*>(key(e.index)) + offset;
        for (size_t p = 0; p < span; ++p) seen[p][k[p] >> 6] |= uint64_t{1} << (k[p] & 63);
    }
    struct Digit {
        size_t position;
        uint64_t radix;
        std::array<uint8_t, 256> rank;
    };
    std::vector<Digit> digits;
    uint64_t room = ~uint64_t{0};   // the largest product of radixes still free
    size_t end = offset;
    for (size_t p = 0; p < span; ++p) {
        Digit d{offset + p, 0, {}};
        for (int v = 0; v < 256; ++v)
            if (seen[p][v >> 6] >> (v & 63) & 1) d.rank[v] = static_cast<uint8_t>(d.radix++);
        if (d.radix > 1) {
            if (room / d.radix == 0) break;
            room /= d.radix;
            digits.push_back(d);
        }
        end = offset + p + 1;
    }
    for (Packed& e : entries) {
        const auto* k = reinterpret_cast<const uint8_t*>(key(e.index));
        uint64_t code = 0;
        for (const Digit& d : digits) code = code * d.radix + d.rank[k[d.position]];
        e.code = code;
    }
    return end;
}

// Sorts the entries by (code, recno): one counting pass per byte of the
// codes that differs between them, lowest first, each keeping the order of
// the one before; the record number's bytes first unless the entries are
// in record order already.
void radix_sort(std::vector<Packed>& entries) {
    const size_t n = entries.size();
    const bool by_recno =
        std::is_sorted(entries.begin(), entries.end(), [](const Packed& a, const Packed& b) { return a.recno < b.recno; });
    uint64_t all = 0;
    for (const Packed& e : entries) all |= e.code;
    const int code_bytes = all == 0 ? 0 : (64 - __builtin_clzll(all) + 7) / 8;
    std::vector<std::array<uint32_t, 256>> counts(4 + code_bytes, std::array<uint32_t, 256>{});
    for (const Packed& e : entries) {
        for (int b = 0; b < code_bytes; ++b) ++counts[4 + b][(e.code >> (8 * b)) & 0xFF];
        if (!by_recno)
            for (int b = 0; b < 4; ++b) ++counts[b][(e.recno >> (8 * b)) & 0xFF];
    }
    std::vector<Packed> scratch(n);
    Packed* from = entries.data();
    Packed* to = scratch.data();
    for (int d = by_recno ? 4 : 0; d < 4 + code_bytes; ++d) {
        auto& c = counts[d];
        if (std::find(c.begin(), c.end(), n) != c.end()) continue;   // one value: nothing to order
        uint32_t at = 0;
        for (uint32_t& k : c) at += std::exchange(k, at);
        if (d < 4) {
            const int shift = 8 * d;
            for (const Packed* e = from; e != from + n; ++e) to[c[(e->recno >> shift) & 0xFF]++] = *e;
        } else {
            const int shift = 8 * (d - 4);
            for (const Packed* e = from; e != from + n; ++e) to[c[(e->code >> shift) & 0xFF]++] = *e;
        }
        std::swap(from, to);
    }
    if (from != entries.data()) std::copy(from, from + n, entries.data());
}

template <class Key>
void sort_packed(std::vector<Packed>& entries, size_t offset, size_t width, const Key& key);

// Sorts a few items by the key bytes from `offset` on, then record number:
// by the sixteen bytes there, runs that share them by the bytes after.
template <class Key>
void sort_items(Item* first, Item* last, size_t offset, size_t width, const Key& key) {
    if (last - first >= static_cast<ptrdiff_t>(KeyList::kRadixFrom)) {
        std::vector<Packed> entries;
        entries.reserve(static_cast<size_t>(last - first));
        for (const Item* it = first; it != last; ++it) entries.push_back({0, it->recno, it->index});
        sort_packed(entries, offset, width, key);
        for (size_t i = 0; i < entries.size(); ++i) first[i] = {0, 0, entries[i].recno, entries[i].index};
        return;
    }
    for (Item* it = first; it != last; ++it) {
        const char* k = key(it->index);
        it->high = be_prefix(k, width, offset);
        it->low = be_prefix(k, width, offset + 8);
    }
    std::sort(first, last, item_less);
    if (width <= offset + 16) return;
    for (Item* run = first; run != last;) {
        Item* end = run + 1;
        while (end != last && end->high == run->high && end->low == run->low) ++end;
        if (end - run > 1) sort_items(run, end, offset + 16, width, key);
        run = end;
    }
}

// Sorts many entries by the key bytes from `offset` on, then record number:
// by their codes, runs that share a code by the bytes after it covers.
template <class Key>
void sort_packed(std::vector<Packed>& entries, size_t offset, size_t width, const Key& key) {
    const size_t next = pack(entries, offset, width, key);
    radix_sort(entries);
    if (width <= next) return;
    std::vector<Item> run_items;
    for (size_t run = 0; run < entries.size();) {
        size_t end = run + 1;
        while (end < entries.size() && entries[end].code == entries[run].code) ++end;
        if (end - run > 1) {
            run_items.clear();
            for (size_t i = run; i < end; ++i) run_items.push_back({0, 0, entries[i].recno, entries[i].index});
            sort_items(run_items.data(), run_items.data() + run_items.size(), next, width, key);
            for (size_t i = run; i < end; ++i) entries[i] = {entries[i].code, run_items[i - run].recno, run_items[i - run].index};
        }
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
    // The order as (record number, entry index) pairs.
    std::vector<std::pair<uint32_t, uint32_t>> order(n);
    if (n < kRadixFrom) {
        std::vector<Item> items(n);
        for (size_t i = 0; i < n; ++i) items[i] = {0, 0, chunks_[i / kChunk].recnos[i % kChunk], static_cast<uint32_t>(i)};
        sort_items(items.data(), items.data() + n, 0, w, at);
        for (size_t i = 0; i < n; ++i) order[i] = {items[i].recno, items[i].index};
    } else {
        std::vector<Packed> entries(n);
        for (size_t i = 0; i < n; ++i) entries[i] = {0, chunks_[i / kChunk].recnos[i % kChunk], static_cast<uint32_t>(i)};
        sort_packed(entries, 0, w, at);
        for (size_t i = 0; i < n; ++i) order[i] = {entries[i].recno, entries[i].index};
    }
    // The sorted entries laid into full chunks directly.
    std::vector<Chunk> sorted((n + kChunk - 1) / kChunk);
    for (size_t c = 0; c < sorted.size(); ++c) {
        const size_t from = c * kChunk, count = std::min(kChunk, n - from);
        Chunk& out = sorted[c];
        out.bytes.resize(count * w);
        out.recnos.resize(count);
        for (size_t j = 0; j < count; ++j) {
            std::memcpy(out.bytes.data() + j * w, at(order[from + j].second), w);
            out.recnos[j] = order[from + j].first;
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
