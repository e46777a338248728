// The one UTF-8 codec of the program. Decoding is strict: overlong forms,
// surrogates (U+D800..U+DFFF), values beyond U+10FFFF, stray continuation
// bytes and cut-off sequences are invalid. A caller that must go on after an
// invalid sequence skips its maximal valid prefix (at least one byte) and
// takes U+FFFD for it, as Unicode recommends, so that one broken character
// gives one replacement.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t code_point;   // U+FFFD when invalid
    size_t length;         // bytes taken: the sequence, or its maximal valid prefix (>= 1)
    bool valid;
};

// The character that begins at s[i] (i < s.size()).
Decoded decode(std::string_view s, size_t i);

// Whether every byte of `s` belongs to a valid sequence.
bool valid(std::string_view s);

// Appends the UTF-8 form of `cp`; a value that is no Unicode scalar value
// (surrogate, beyond U+10FFFF) is written as U+FFFD.
void append(std::string& out, char32_t cp);

std::string encode(std::u32string_view code_points);

// The characters of a UTF-8 text, U+FFFD for each invalid sequence.
std::u32string decode_all(std::string_view s);

}  // namespace platform::utf8
