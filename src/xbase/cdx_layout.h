// Internal: byte-level layout of .cdx compound index files: page size,
// header and node offsets, and the integer accessors the reader and the
// writer share. CDX numbers are little-endian except the record number and
// child offset of interior entries, which are big-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace xbase::cdx {

inline constexpr uint32_t kPage = 512;
inline constexpr uint32_t kHeaderSize = 1024;     // tag and directory headers: two pages
inline constexpr uint32_t kNone = 0xFFFFFFFFu;    // "no node"
inline constexpr uint16_t kTagNameLength = 10;    // key length of the tag directory
inline constexpr uint16_t kMaxCharKey = 240;      // longest character key we accept

// Tag header fields.
inline constexpr size_t kHdrRoot = 0, kHdrFree = 4, kHdrCounter = 8, kHdrKeyLength = 12,
                        kHdrOptions = 14, kHdrSignature = 15, kHdrCollation = 494,
                        kHdrCollationEnd = 500, kHdrDescending = 502, kHdrForOffset = 504,
                        kHdrForLength = 506, kHdrKeyOffset = 508, kHdrKeyExprLength = 510,
                        kHdrPool = 512, kPoolSize = 512;

// Option bits of a tag header.
inline constexpr uint8_t kOptUnique = 0x01, kOptCandidate = 0x04, kOptFor = 0x08,
                         kOptCompact = 0x20, kOptCompound = 0x40, kOptDirectory = 0x80;

// Node header and leaf layout.
inline constexpr uint16_t kAttrRoot = 1, kAttrLeaf = 2;
inline constexpr size_t kNodeHeader = 12;
inline constexpr size_t kInteriorSpace = 500;     // 512 - node header
inline constexpr size_t kLeafHeader = 24;
inline constexpr size_t kLeafSpace = 488;         // 512 - leaf header

inline uint32_t get_le(const char* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}
inline uint64_t get_le64(const char* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}
inline uint32_t get_be32(const char* p) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(p[i]);
    return v;
}
inline void put_le(char* p, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<char>(v & 0xFF);
}
inline void put_be32(char* p, uint32_t v) {
    for (size_t i = 4; i-- > 0; v >>= 8) p[i] = static_cast<char>(v & 0xFF);
}

// Number of bits needed to hold `v` (0 -> 0).
inline int bits_for(uint64_t v) {
    int b = 0;
    while (v) { ++b; v >>= 1; }
    return b;
}

}  // namespace xbase::cdx
