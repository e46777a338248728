/*
 * Holds a whole .cdx file in memory and checks its structure while reading it. The constructor
 * walks the tag directory at offset 0, whose entries carry header offsets where other trees carry
 * record numbers, and reads one tag header for each. The same depth-first walk later serves a
 * tag's own tree, rebuilding the compressed leaf keys and handing them to a callback in order.
 * Damage that makes the tree unreliable throws, while deviations that do not hinder reading go to
 * the caller's warning list if there is one.
 */
#include "xbase/cdx_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "xbase/cdx_layout.h"
#include "xbase/error.h"

namespace xbase::cdx {
namespace {

std::string hex(uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// Stored names and names asked for both pass through here, so lookups ignore case (ASCII letters
// only) and padding. The set of padding bytes needs its explicit length 2, or the view would end
// before the zero byte. A name of nothing but padding becomes empty.
std::string trim_name(std::string_view key) {
    size_t end = key.find_last_not_of(std::string_view(" \0", 2));
    std::string name(key.substr(0, end == std::string_view::npos ? 0 : end + 1));
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// Text of a pool entry: up to its terminating zero byte.
std::string pool_text(const char* pool, uint16_t offset, uint16_t length) {
    // The caller has already checked offset plus length against the pool size. Without a zero byte
    // the full length is taken.
    std::string_view s(pool + offset, length);
    return std::string(s.substr(0, s.find('\0')));
}

// Depth-first walk of one tag's tree that checks the structure on the way:
// every node visited once, siblings linked both ways level by level, leaves
// all at one depth, keys ascending, interior entries equal to their child's
// last key.
class Walker {
public:
    using Fn = std::function<void(std::string_view, uint32_t)>;
    // The walker keeps references to the reader, the tag and the callback, so all three must
    // outlive it. Its state builds up during the walk, which makes one object good for a single
    // run.
    Walker(const Reader& r, const char* file, size_t size, const TagHeader& tag, char fill,
           std::optional<uint32_t> max_recno, const Fn& fn, Warnings* warnings)
        : r_(r), file_(file), size_(size), tag_(tag), fill_(fill), max_(max_recno), fn_(fn),
          warnings_(warnings), visited_(size / kPage, false) {}

    void run() {
        std::string last;
        uint32_t last_recno = 0;
        visit(tag_.root, 0, last, last_recno);
        // A right link is otherwise compared only when the next node of its level turns up, so the
        // last node of each level is still unchecked here.
        for (uint32_t off : level_last_)
            if (get_le(node(off) + 8, 4) != kNone) fail("last node at " + hex(off) + " has a right sibling");
    }

private:
    static constexpr int kMaxDepth = 32;

    [[noreturn]] void fail(const std::string& what) const {
        r_.damaged("tag " + tag_.name + ": " + what);
    }
    void warn(const std::string& what) const {
        if (warnings_) warnings_->push_back("tag " + tag_.name + ": " + what);
    }
    const char* node(uint32_t off) const { return file_ + off; }

    // Returns (in last/last_recno) the last key of the subtree; false when it holds none.
    bool visit(uint32_t off, int depth, std::string& last, uint32_t& last_recno) {
        if (depth > kMaxDepth) fail("tree deeper than " + std::to_string(kMaxDepth) + " levels");
        // This has to come before the visited flag and the node bytes are touched. The sum is
        // taken in 64 bits because an offset near 4 GB would wrap in 32 and pass.
        if (off % kPage != 0 || off < kPage || uint64_t{off} + kPage > size_)
            fail("node offset " + hex(off) + " outside the file");
        if (visited_[off / kPage]) fail("node at " + hex(off) + " reached twice (cycle)");
        visited_[off / kPage] = true;
        const char* p = node(off);
        uint16_t attr = static_cast<uint16_t>(get_le(p, 2));
        // Root and leaf are the two known bits. A tree of one node has both, hence 3 as the
        // highest value.
        if (attr > 3) fail("node at " + hex(off) + " has attribute " + std::to_string(attr));
        if (((attr & kAttrRoot) != 0) != (depth == 0))
            warn("node at " + hex(off) + " has a wrong root mark");
        link(off, depth, p);
        if (attr & kAttrLeaf) {
            // The first leaf reached sets the depth that the others must match.
            if (leaf_depth_ < 0) leaf_depth_ = depth;
            if (leaf_depth_ != depth) fail("leaves on different levels");
            return leaf(off, p, last, last_recno);
        }
        return interior(off, depth, p, last, last_recno);
    }

    // Depth-first order reaches each level from left to right, even across parents, so the node
    // last seen at this depth must be the left sibling. The first leaf under a second parent, for
    // instance, has to name the last leaf under the first one.
    void link(uint32_t off, int depth, const char* p) {
        if (level_last_.size() <= static_cast<size_t>(depth)) level_last_.resize(depth + 1, kNone);
        uint32_t left = get_le(p + 4, 4);
        uint32_t prev = level_last_[depth];
        if (left != prev) fail("node at " + hex(off) + " has left sibling " + hex(left) + ", expected " + hex(prev));
        if (prev != kNone && get_le(node(prev) + 8, 4) != off)
            fail("node at " + hex(prev) + " does not point right to " + hex(off));
        level_last_[depth] = off;
    }

    bool interior(uint32_t off, int depth, const char* p, std::string& last, uint32_t& last_recno) {
        const size_t kl = tag_.key_length;
        const size_t count = get_le(p + 2, 2);
        // An entry is the key followed by a 4-byte record number and a 4-byte child offset. With
        // 10-byte keys that makes 18 bytes, so 27 entries (486 bytes) fit and 28 (504) do not.
        if (count == 0 || count * (kl + 8) > kInteriorSpace)
            fail("interior node at " + hex(off) + " holds " + std::to_string(count) + " keys");
        bool any = false;
        for (size_t i = 0; i < count; ++i) {
            const char* e = p + kNodeHeader + i * (kl + 8);
            std::string child_last;
            uint32_t child_recno = 0;
            if (visit(get_be32(e + kl + 4), depth + 1, child_last, child_recno)) {
                any = true;
                // Only a warning, because the walk follows every child and passes the child's real
                // last key upwards instead of the entry's copy. A child without keys leaves the
                // result of its left neighbours standing.
                if (child_last != std::string_view(e, kl) || child_recno != get_be32(e + kl))
                    warn("interior entry " + std::to_string(i) + " of node " + hex(off) +
                         " differs from the last key of its child");
                last = std::move(child_last);
                last_recno = child_recno;
            }
        }
        return any;
    }

    bool leaf(uint32_t off, const char* p, std::string& last, uint32_t& last_recno) {
        const size_t kl = tag_.key_length;
        const size_t count = get_le(p + 2, 2);
        const uint32_t free = get_le(p + 12, 2);
        const uint32_t rmask = get_le(p + 14, 4);
        const uint32_t dmask = static_cast<uint8_t>(p[18]), tmask = static_cast<uint8_t>(p[19]);
        const int R = static_cast<uint8_t>(p[20]), D = static_cast<uint8_t>(p[21]),
                  T = static_cast<uint8_t>(p[22]), N = static_cast<uint8_t>(p[23]);
        const std::string where = "leaf at " + hex(off);
        // The widths are used as shift counts below, so they are checked first. With at most 8
        // bytes per entry and the three parts fitting into them, an entry can be read as one
        // 64-bit number.
        if (N < 1 || N > 8 || R > 32 || D > 8 || T > 8 || R + D + T > 8 * N)
            fail(where + " has impossible bit widths");
        // The record mask is computed in 64 bits so that R = 32 yields FFFFFFFF; a 32-bit shift by
        // 32 would be undefined.
        if (rmask != static_cast<uint32_t>((uint64_t{1} << R) - 1) || dmask != (1u << D) - 1 ||
            tmask != (1u << T) - 1)
            fail(where + " has masks that do not match its bit widths");
        if (count * N > kLeafSpace) fail(where + " holds " + std::to_string(count) + " keys");
        const size_t table_end = kLeafHeader + count * N;
        // Key bytes are packed from the end of the page downwards while the entry table grows up
        // from the header. This is the start of the bytes taken so far.
        size_t pos = kPage;
        key_.assign(kl, fill_);
        for (size_t i = 0; i < count; ++i) {
            uint64_t e = get_le64(p + kLeafHeader + i * N, N);
            uint32_t recno = static_cast<uint32_t>(e & rmask);
            // From the low end, an entry holds the record number, the count of bytes shared with
            // the previous key, and the count of fill bytes cut off its end.
            size_t dup = (e >> R) & dmask, trail = (e >> (R + D)) & tmask;
            // Each leaf must be readable by itself, so its first key cannot share bytes with a
            // previous one.
            if (dup + trail > kl || (i == 0 && dup > 0))
                fail(where + ": entry " + std::to_string(i) + " has bad compression counts");
            size_t stored = kl - dup - trail;
            // Compared as a sum, since subtracting first could wrap below zero and slip through.
            if (pos < table_end + stored) fail(where + ": key bytes overlap the entry table");
            pos -= stored;
            // The shared bytes are still in the buffer from the previous key. In a tag of width
            // 10, SMYTHE after SMITH has 2 shared, 4 trailing and 4 stored bytes: YTHE goes in at
            // position 2 and blanks fill the last four.
            std::memcpy(key_.data() + dup, p + pos, stored);
            std::memset(key_.data() + kl - trail, fill_, trail);
            accept(where, recno);
        }
        // The free count plays no part in finding the keys, so a wrong one is merely reported.
        if (free != kLeafSpace - (kPage - pos) - count * N)
            warn(where + " records " + std::to_string(free) + " free bytes");
        if (count == 0) return false;
        last = key_;
        last_recno = prev_recno_;
        return true;
    }

    void accept(const std::string& where, uint32_t recno) {
        // The directory is walked without a limit, because its numbers are file offsets.
        if (max_ && (recno < 1 || recno > *max_))
            fail(where + ": record number " + std::to_string(recno) + " outside the table");
        // The previous key survives from leaf to leaf, so the order is checked across the whole
        // tag. Equal keys need strictly rising record numbers; the same pair twice counts as
        // damage.
        if (have_prev_) {
            int c = std::memcmp(prev_.data(), key_.data(), key_.size());
            if (c > 0 || (c == 0 && prev_recno_ >= recno)) fail(where + ": keys out of order");
        }
        have_prev_ = true;
        prev_ = key_;
        prev_recno_ = recno;
        // The callback gets a view of a buffer that the next entry overwrites, so it must copy a
        // key it wants to keep.
        fn_(key_, recno);
    }

    const Reader& r_;
    const char* file_;
    size_t size_;
    const TagHeader& tag_;
    char fill_;
    std::optional<uint32_t> max_;
    const Fn& fn_;
    Warnings* warnings_;
    std::vector<bool> visited_;
    std::vector<uint32_t> level_last_;
    int leaf_depth_ = -1;
    std::string key_, prev_;
    uint32_t prev_recno_ = 0;
    bool have_prev_ = false;
};

}  // namespace

Reader Reader::open(const std::filesystem::path& cdx) {
    std::ifstream in(cdx, std::ios::binary);
    if (!in) throw Error(ErrorKind::Io, cdx, "cannot open index file");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw Error(ErrorKind::Io, cdx, "cannot read index file");
    return Reader(cdx, std::move(s).str());
}

Reader::Reader(std::filesystem::path path, std::string bytes)
    : path_(std::move(path)), bytes_(std::move(bytes)) {
    // The smallest file is the directory header plus one node, 1024 + 512 = 1536 bytes. An empty
    // file is refused here too.
    if (bytes_.size() < kHeaderSize + kPage || bytes_.size() % kPage != 0)
        damaged("file size " + std::to_string(bytes_.size()) + " is not a whole number of index pages");
    TagHeader dir = read_header(0, "(directory)");
    if (dir.key_length != kTagNameLength) damaged("tag directory key length is not 10");
    walk(dir, ' ', std::nullopt, [&](std::string_view key, uint32_t offset) {
        // A tag header must start on a page, fit in the file as a whole and lie behind the
        // directory's own header.
        if (offset % kPage != 0 || uint64_t{offset} + kHeaderSize > bytes_.size() || offset < kHeaderSize)
            damaged("tag header offset " + hex(offset) + " outside the file");
        tags_.push_back(read_header(offset, trim_name(key)));
    });
    // The directory is sorted by name; headers are laid down as tags are
    // created, so their offsets give the creation order that xBase numbers
    // tags by.
    std::sort(tags_.begin(), tags_.end(), [](const TagHeader& a, const TagHeader& b) { return a.offset < b.offset; });
}

const char* Reader::page(uint32_t offset, uint32_t size) const {
    if (uint64_t{offset} + size > bytes_.size()) damaged("offset " + hex(offset) + " outside the file");
    return bytes_.data() + offset;
}

TagHeader Reader::read_header(uint32_t offset, std::string name) const {
    const char* h = page(offset, kHeaderSize);
    TagHeader t;
    t.name = std::move(name);
    t.offset = offset;
    // The root is taken over unchecked; the walk tests it like any other node offset.
    t.root = get_le(h + kHdrRoot, 4);
    t.key_length = static_cast<uint16_t>(get_le(h + kHdrKeyLength, 2));
    t.options = static_cast<uint8_t>(h[kHdrOptions]);
    t.descending = get_le(h + kHdrDescending, 2) != 0;
    for (size_t i = kHdrCollation; i < kHdrCollationEnd; ++i) t.collation |= h[i] != 0;
    const std::string who = "tag " + t.name + ": ";
    if ((t.options & (kOptCompact | kOptCompound)) != (kOptCompact | kOptCompound))
        damaged(who + "not a compact compound index tag");
    if (t.key_length == 0 || t.key_length > kMaxCharKey)
        damaged(who + "key length " + std::to_string(t.key_length));
    uint16_t key_off = static_cast<uint16_t>(get_le(h + kHdrKeyOffset, 2));
    uint16_t key_len = static_cast<uint16_t>(get_le(h + kHdrKeyExprLength, 2));
    uint16_t for_off = static_cast<uint16_t>(get_le(h + kHdrForOffset, 2));
    uint16_t for_len = static_cast<uint16_t>(get_le(h + kHdrForLength, 2));
    // Widened to 32 bits, so that two large 16-bit values cannot wrap to a small sum.
    if (uint32_t{key_off} + key_len > kPoolSize || uint32_t{for_off} + for_len > kPoolSize)
        damaged(who + "expressions outside the expression pool");
    t.key_expression = pool_text(h + kHdrPool, key_off, key_len);
    // Without the option bit the filter expression stays empty, whatever the pool holds.
    if (t.options & kOptFor) t.for_expression = pool_text(h + kHdrPool, for_off, for_len);
    return t;
}

// The result points into the reader's own list and is valid only as long as the reader; null means
// there is no such tag.
const TagHeader* Reader::find(std::string_view name) const {
    std::string wanted = trim_name(name);
    for (const TagHeader& t : tags_)
        if (t.name == wanted) return &t;
    return nullptr;
}

void Reader::walk(const TagHeader& tag, char fill, std::optional<uint32_t> max_recno,
                  const std::function<void(std::string_view, uint32_t)>& fn, Warnings* warnings) const {
    Walker(*this, bytes_.data(), bytes_.size(), tag, fill, max_recno, fn, warnings).run();
}

TagInfo tag_info(const TagHeader& h) {
    TagInfo info;
    info.def.name = h.name;
    info.def.expression = h.key_expression;
    info.def.for_expression = h.for_expression;
    info.def.descending = h.descending;
    info.def.unique = (h.options & kOptUnique) != 0;
    // The candidate bit counts only together with the unique bit.
    info.def.candidate = info.def.unique && (h.options & kOptCandidate) != 0;
    info.key_length = h.key_length;
    info.options = h.options;
    // A character key that happens to be 8 bytes wide is also called numeric here, so the type
    // must be settled from the expression before the keys are interpreted.
    info.key_type = h.key_length == 8 ? 'N' : 'C';
    return info;
}

void Reader::damaged(const std::string& what) const {
    throw Error(ErrorKind::DamagedIndex, path_, what);
}

}  // namespace xbase::cdx
