/*
 * Converts names of either encoding to code points or UTF-8, and folds the case of single
 * characters. Both conversions settle the encoding for the whole string: one invalid sequence
 * makes every byte count as code page 1252. The case functions work on code points, whatever the
 * encoding was.
 */
#include "platform/charset.h"

#include <cstdint>

#include "platform/utf8.h"

namespace platform {

namespace {

// Code page 1252 bytes 0x80-0x9F; the five unassigned ones keep their C1 code,
// as Windows maps them, so that the conversion loses nothing.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t from_1252(unsigned char b) {
    return b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
}

// Latin Extended-A pairs upper/lower case as neighbours; which of the two is
// the capital depends on the block.
bool even_is_upper(char32_t c) {
    return (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) ||
           (c >= 0x14A && c <= 0x177);
}
bool odd_is_upper(char32_t c) {
    return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}

}  // namespace

bool is_utf8(std::string_view s) { return utf8::valid(s); }

std::u32string code_points(std::string_view s) {
    std::u32string out;
    // Enough for either encoding, since a character takes at least one byte.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const utf8::Decoded d = utf8::decode(s, i);
        if (!d.valid) {
            // Not UTF-8: the whole text is code page 1252.
            out.clear();
            // Starts again from the first byte; unsigned, because a negative char would miss the
            // table range in from_1252.
            for (unsigned char b : s) out += from_1252(b);
            return out;
        }
        out += d.code_point;
        i += d.length;
    }
    return out;
}

std::string utf8_name(std::string_view s) {
    if (is_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (unsigned char b : s) utf8::append(out, from_1252(b));
    return out;
}

char32_t upper_case(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    // The capital of 0xFF lies outside Latin-1, so the offset of 0x20 does not apply.
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // 0x101 gives 0x100 here, and 0x13A gives 0x139 below; unpaired characters such as 0x131,
        // 0x138 and 0x17F stay as they are.
        if (even_is_upper(c) && (c & 1)) return c - 1;
        if (odd_is_upper(c) && !(c & 1)) return c - 1;
        return c;
    }
    // 0x3C2, the final sigma, has no capital of its own: 0x3A2 is unassigned.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

char32_t lower_case(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    // Must precede the range test below, where 0x178 belongs to neither pairing and would come
    // back unchanged.
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F) {
        if (even_is_upper(c) && !(c & 1)) return c + 1;
        if (odd_is_upper(c) && (c & 1)) return c + 1;
        return c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

std::string to_utf8(const std::u32string& s) { return utf8::encode(s); }

}  // namespace platform
