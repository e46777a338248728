/*
 * Turns UTF-8 bytes into code points and back, one character at a time. The decoder classifies the
 * lead byte, then checks each later byte against the range that lead allows. Validation and
 * whole-text decoding walk a string by the length the decoder reports, which is at least 1 even
 * for bad input, so both walks end. Encoding a text goes through the single-character append.
 */
#include "platform/utf8.h"

namespace platform::utf8 {

namespace {

struct Lead {
    size_t length;                  // 0: not a lead byte
    unsigned char second_low, second_high;   // range of the byte after it
};

// The well-formed byte sequences of UTF-8 (Unicode, table 3-7): the lead byte
// fixes the length and the range of the second byte, which rules out the
// overlong forms, the surrogates and everything beyond U+10FFFF; later bytes
// are plain continuation bytes.
Lead lead_of(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b >= 0xE1 && b <= 0xEC) return {3, 0x80, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xEE && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Payload masks for the lead byte, indexed by sequence length; entry 0 is never used, because
// decode returns first for a byte that cannot lead.
constexpr unsigned char kLeadBits[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};

}  // namespace

// Reads s[i] unchecked, so i must be below s.size(). For E2 82 AC the lead leaves 2, the next byte
// makes it 0x82, and the last gives 0x20AC.
Decoded decode(std::string_view s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const Lead lead = lead_of(byte(0));
    if (lead.length == 0) return {kReplacement, 1, false};
    char32_t cp = byte(0) & kLeadBits[lead.length];
    for (size_t k = 1; k < lead.length; ++k) {
        if (i + k >= s.size()) return {kReplacement, k, false};
        const unsigned char b = byte(k);
        const unsigned char low = k == 1 ? lead.second_low : 0x80;
        const unsigned char high = k == 1 ? lead.second_high : 0xBF;
        // The offending byte is not taken, since it may begin the next character: E2 41 gives
        // U+FFFD with length 1, then "A".
        if (b < low || b > high) return {kReplacement, k, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, lead.length, true};
}

bool valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const Decoded d = decode(s, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

void append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string encode(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (char32_t cp : code_points) append(out, cp);
    return out;
}

std::u32string decode_all(std::string_view s) {
    std::u32string out;
    // Enough for any input, as each code point takes at least one byte.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const Decoded d = decode(s, i);
        out += d.code_point;
        i += d.length;
    }
    return out;
}

}  // namespace platform::utf8
