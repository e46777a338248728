// Characters of names. File names on this system are UTF-8; the program's own
// text (read from tables) is code page 1252. A name that is valid UTF-8 is
// taken as UTF-8, any other as code page 1252, so both kinds of string can be
// handed to the path and name functions.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool is_utf8(std::string_view s);

// The characters of `s` (UTF-8 if valid, else code page 1252).
std::u32string code_points(std::string_view s);

// `s` as UTF-8: unchanged when it is valid UTF-8, else converted from code page 1252.
std::string utf8_name(std::string_view s);

// Characters as UTF-8.
std::string to_utf8(const std::u32string& s);

// Case folding of one character: ASCII, Latin-1, Latin Extended-A (the letters
// of code page 1252 among them), basic Greek and Cyrillic.
char32_t upper_case(char32_t c);
char32_t lower_case(char32_t c);

}  // namespace platform
