/*
 * Builds a complete .cdx image in memory and swaps it in for the old file. Each tag gets its
 * header space and then its tree, built from the leaves up; the tag directory follows, and its
 * header at offset 0 is filled last, once its root is known. The image goes to a temporary file
 * that is renamed over the target. The folder flush that makes the rename lasting is done at once
 * or, while a collector is active on the thread, gathered so that several writes to one folder
 * share a flush.
 */
#include "xbase/cdx_writer.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "xbase/cdx_layout.h"
#include "xbase/change_counts.h"
#include "xbase/error.h"
#include "xbase/os_file.h"

namespace xbase::cdx {
namespace {

// How many bytes `a` and `b` share from their start, up to `n`: eight at a
// time where the machine's byte order lets the first differing byte be
// found from the words' difference.
size_t shared_prefix(const char* a, const char* b, size_t n) {
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            // On a little-endian machine the lowest differing bit lies in the first differing
            // byte. If that is byte 2, the bit number is between 16 and 23, and dividing by 8
            // gives 2.
            if (x != y) return i + static_cast<size_t>(__builtin_ctzll(x ^ y) >> 3);
        }
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// How many of the `n` bytes of `k` are `fill` at its end.
size_t trailing_fill(const char* k, size_t n, char fill) {
    const uint64_t pattern = 0x0101010101010101ull * static_cast<uint8_t>(fill);
    size_t t = 0;
    for (; t + 8 <= n; t += 8) {
        uint64_t x;
        // Words are taken from the end of the key backwards. A key of nothing but fill returns n.
        std::memcpy(&x, k + n - t - 8, 8);
        if (x != pattern) break;
    }
    while (t < n && k[n - 1 - t] == fill) ++t;
    return t;
}

// One node of a finished level: where it is and the last entry under it.
struct Placed {
    uint32_t offset;
    std::string last_key;
    uint32_t last_recno;
};

class FileBuilder {
public:
    FileBuilder() : out_(kHeaderSize, '\0') {}   // the directory header comes first

    // Growing the buffer may move it, so pointers from at() are void after this call and only
    // offsets may be kept. New bytes are zero, and the writers below rely on that for fields they
    // leave out. Sizes are whole pages, which keeps every node aligned.
    uint32_t allocate(uint32_t size) {
        uint32_t off = static_cast<uint32_t>(out_.size());
        out_.resize(out_.size() + size, '\0');
        return off;
    }
    char* at(uint32_t off) { return out_.data() + off; }
    std::string take() { return std::move(out_); }

    // Writes the tree of one key sequence; returns the root offset.
    // `min_bytes`: narrowest leaf entry to use; 3 for tags and 4 for the
    // directory, as Visual FoxPro's own files have them.
    uint32_t tree(const std::vector<std::pair<std::string_view, uint32_t>>& entries, uint16_t width, char fill,
                  int min_bytes) {
        // Even an empty sequence yields one leaf, so there is always a root. A single leaf ends up
        // marked as both root and leaf.
        std::vector<Placed> level = leaves(entries, width, fill, min_bytes);
        while (level.size() > 1) level = interiors(level, width);
        *at(level[0].offset) |= kAttrRoot;
        return level[0].offset;
    }

private:
    // Entries must come sorted by key and then record number, each key exactly `width` bytes long.
    // The leaves hold views only, so the caller's key bytes must stay put until the tree is done.
    std::vector<Placed> leaves(const std::vector<std::pair<std::string_view, uint32_t>>& entries, uint16_t width, char fill,
                               int min_bytes) {
        uint32_t max_recno = 0;
        for (const auto& e : entries) max_recno = std::max(max_recno, e.second);
        // The counts can be as large as the width itself (a key of pure fill), so a width of 10
        // needs 4 bits for each.
        const int DT = bits_for(width);
        int N = min_bytes;
        while (8 * N - 2 * DT < bits_for(max_recno)) ++N;
        // With width 10 and 3 bytes, 24 - 8 = 16 bits remain, enough for record 65535. Record
        // 70000 needs 17, so entries grow to 4 bytes with 24 bits. The cap of 32 matches the
        // 4-byte mask in the leaf header.
        const int R = std::min(32, 8 * N - 2 * DT);

        std::vector<Placed> placed;
        std::vector<uint64_t> codes;
        uint32_t off = 0;          // the node being filled
        size_t key_bytes = 0;      // stored key bytes in it, packed down from its end
        std::string_view prev;
        auto start = [&] {
            off = allocate(kPage);
            codes.clear();
            key_bytes = 0;
        };
        // `end` is one past the last entry of this leaf, so the entry before it supplies the last
        // key that the parent level will store.
        auto finish = [&](size_t end) {
            char* p = at(off);
            put_le(p, kAttrLeaf, 2);
            put_le(p + 2, codes.size(), 2);
            put_le(p + 12, kLeafSpace - codes.size() * N - key_bytes, 2);
            put_le(p + 14, (uint64_t{1} << R) - 1, 4);
            p[18] = static_cast<char>((1 << DT) - 1);
            p[19] = static_cast<char>((1 << DT) - 1);
            p[20] = static_cast<char>(R);
            p[21] = p[22] = static_cast<char>(DT);
            p[23] = static_cast<char>(N);
            for (size_t i = 0; i < codes.size(); ++i) put_le(p + kLeafHeader + i * N, codes[i], N);
            link(placed, off);
            if (!codes.empty()) placed.push_back({off, std::string(entries[end - 1].first), entries[end - 1].second});
            else placed.push_back({off, std::string(width, fill), 0});
        };
        start();
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string_view key = entries[i].first;
            const size_t trail = trailing_fill(key.data(), width, fill);
            // The shared count stops where the trailing fill starts, otherwise bytes would be
            // counted twice. For the key AB repeated in width 5, 3 bytes are trailing and 2
            // shared, and none are stored.
            size_t dup = codes.empty() ? 0 : shared_prefix(key.data(), prev.data(), width - trail);
            // An entry needs N bytes in the table plus its stored key bytes. When they do not fit,
            // the key opens a new leaf and is stored without shared bytes, since a leaf is read
            // without its predecessor.
            if (kLeafSpace - codes.size() * N - key_bytes < N + (width - dup - trail)) {
                finish(i);
                start();
                dup = 0;
            }
            size_t stored = width - dup - trail;
            // The bit order here must match the one the reader takes apart.
            codes.push_back(entries[i].second | (uint64_t{dup} << R) | (uint64_t{trail} << (R + DT)));
            // Each key's bytes end where the previous key's begin.
            key_bytes += stored;
            std::memcpy(at(off) + kPage - key_bytes, key.data() + dup, stored);
            prev = key;
        }
        // Closes the last leaf, and for an empty sequence the only one.
        finish(entries.size());
        return placed;
    }

    std::vector<Placed> interiors(const std::vector<Placed>& children, uint16_t width) {
        const size_t capacity = kInteriorSpace / (width + 8);
        // Rounded up: with width 10 a node takes 500 / 18 = 27 children, so 28 children need 2
        // nodes, which then get 14 each.
        const size_t nodes = (children.size() + capacity - 1) / capacity;
        std::vector<Placed> placed;
        size_t next = 0;
        for (size_t n = 0; n < nodes; ++n) {
            // Spread the children evenly so that no node is nearly empty.
            size_t count = (children.size() - next) / (nodes - n);
            uint32_t off = allocate(kPage);
            char* p = at(off);
            // The attribute stays zero, which marks an interior node; the root bit is added once
            // the tree is finished.
            put_le(p + 2, count, 2);
            for (size_t i = 0; i < count; ++i) {
                const Placed& c = children[next + i];
                char* e = p + kNodeHeader + i * (width + 8);
                std::copy(c.last_key.begin(), c.last_key.end(), e);
                put_be32(e + width, c.last_recno);
                put_be32(e + width + 4, c.offset);
            }
            link(placed, off);
            const Placed& last = children[next + count - 1];
            placed.push_back({off, last.last_key, last.last_recno});
            next += count;
        }
        return placed;
    }

    // Links a new node to the previous one of its level.
    void link(const std::vector<Placed>& level, uint32_t off) {
        // The level's last element must still be the left neighbour, so this runs before the new
        // node is added to the list.
        uint32_t left = level.empty() ? kNone : level.back().offset;
        put_le(at(off) + 4, left, 4);
        put_le(at(off) + 8, kNone, 4);
        if (left != kNone) put_le(at(left) + 8, off, 4);
    }

    std::string out_;
};

void write_header(char* h, uint32_t root, uint16_t key_length, uint8_t options, bool descending,
                  const std::string& key_expr, const std::string& for_expr, bool directory) {
    put_le(h + kHdrRoot, root, 4);
    put_le(h + kHdrFree, kNone, 4);
    put_le(h + kHdrKeyLength, key_length, 2);
    h[kHdrOptions] = static_cast<char>(options);
    h[kHdrSignature] = 1;
    if (!directory) {
        put_le(h + 16, kHeaderSize, 2);
        put_le(h + 18, kPage, 2);
    }
    put_le(h + kHdrDescending, descending ? 1 : 0, 2);
    put_le(h + kHdrKeyOffset, 0, 2);
    // Both lengths count a terminating zero, which is already there from the allocation. For the
    // key expression NAME the length is 5 and the filter expression starts at 5; an empty filter
    // has length 1.
    put_le(h + kHdrKeyExprLength, key_expr.size() + 1, 2);
    put_le(h + kHdrForOffset, key_expr.size() + 1, 2);
    put_le(h + kHdrForLength, for_expr.size() + 1, 2);
    std::copy(key_expr.begin(), key_expr.end(), h + kHdrPool);
    std::copy(for_expr.begin(), for_expr.end(), h + kHdrPool + key_expr.size() + 1);
}

}  // namespace

std::string build_file(const std::vector<TagImage>& tags) {
    FileBuilder b;
    std::vector<std::pair<std::string, uint32_t>> directory;
    for (const TagImage& t : tags) {
        // The 2 stands for the two terminating zeros. Checked before anything is copied, since the
        // header writer does not test the pool's size.
        if (t.key_expression.size() + t.for_expression.size() + 2 > kPoolSize)
            throw std::invalid_argument("expressions of tag " + t.name + " are too long for an index");
        const KeyList& keys = *t.keys;
        const bool unique = t.options & kOptUnique;
        std::vector<std::pair<std::string_view, uint32_t>> entries;
        entries.reserve(keys.size());
        keys.for_each([&](std::string_view key, uint32_t recno) {
            // A unique tag keeps the first record of each key. Only neighbours are compared, so
            // this depends on equal keys arriving one after the other.
            if (!unique || entries.empty() || key != entries.back().first) entries.emplace_back(key, recno);
        });
        // The header is placed before its tree, so header offsets rise in the order of `tags`; the
        // reader recovers the creation order from them. Its address is taken only after the tree
        // is built, because the buffer may have moved.
        uint32_t header = b.allocate(kHeaderSize);
        uint32_t root = b.tree(entries, keys.width(), t.fill, 3);
        // The filter bit follows from the expression itself, not from the bits passed in.
        uint8_t options = (t.options & (kOptUnique | kOptCandidate)) | kOptCompact | kOptCompound | (t.for_expression.empty() ? 0 : kOptFor);
        write_header(b.at(header), root, keys.width(), options, t.descending, t.key_expression, t.for_expression, false);
        std::string name = t.name.substr(0, kTagNameLength);
        name.resize(kTagNameLength, ' ');
        directory.emplace_back(std::move(name), header);
    }
    // The tree needs sorted entries. The views made next point into these strings, so the list
    // must not change until the tree is built.
    std::sort(directory.begin(), directory.end());
    std::vector<std::pair<std::string_view, uint32_t>> entries(directory.begin(), directory.end());
    uint32_t root = b.tree(entries, kTagNameLength, ' ', 4);
    write_header(b.at(0), root, kTagNameLength, kOptCompact | kOptCompound | kOptDirectory, false, "", "", true);
    return b.take();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path tmp = path;
    // The temporary file lies beside the target, so the rename stays within one folder, and the
    // process number keeps two processes from sharing it.
    tmp += "." + std::to_string(::getpid()) + ".tmp";
    detail::count_index_write(path);
    try {
        os::File f = os::File::create(tmp);
        f.write(bytes, 0);
        // The contents must be on disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        f.sync();
        f.close();
        std::error_code ec;
        std::filesystem::rename(tmp, path, ec);
        if (ec) throw Error(ErrorKind::Io, path, "cannot replace index file: " + ec.message());
        const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
        if (FolderFlushes* later = FolderFlushes::active()) later->add(folder);
        else os::sync_dir(folder);
    } catch (...) {
        // A failed removal is ignored so that the first error is the one passed on. If only the
        // folder flush failed, the new index is already in place and stays there.
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        throw;
    }
}

namespace {
thread_local FolderFlushes* t_flushes = nullptr;
}  // namespace

// Collectors nest per thread: the inner one takes over and the outer returns when it ends, so they
// must end in reverse order on the thread that made them.
FolderFlushes::FolderFlushes() : previous_(t_flushes) { t_flushes = this; }

FolderFlushes::~FolderFlushes() {
    t_flushes = previous_;
    try {
        flush();
    } catch (const std::exception&) {
        // An error already on its way; the folders were flushed as far as they could be.
    }
}

// Lets another thread gather its folders in an existing collector, which must outlive this object.
// The lock in add() is there for such threads.
FolderFlushes::Shared::Shared(FolderFlushes& flushes) : previous_(t_flushes) { t_flushes = &flushes; }

FolderFlushes::Shared::~Shared() { t_flushes = previous_; }

FolderFlushes* FolderFlushes::active() { return t_flushes; }

void FolderFlushes::add(const std::filesystem::path& folder) {
    const std::lock_guard lock(mutex_);
    if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end()) folders_.push_back(folder);
}

void FolderFlushes::flush() {
    // A folder leaves the list only after its flush succeeded, so after an error it is tried again
    // by the next call. No lock is taken, so other threads must have finished adding.
    while (!folders_.empty()) {
        os::sync_dir(folders_.back());
        folders_.pop_back();
    }
}

}  // namespace xbase::cdx
