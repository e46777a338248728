// Text without its leading and trailing blanks: the padding of character
// fields, and of names and keys read from them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace xbase {

inline std::string_view trim_blanks(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Where the first byte other than `c` stands in `s` (s.size() when none),
// eight bytes at a time: fields are mostly padding.
inline size_t first_other_than(std::string_view s, char c) {
    const uint64_t lauter = 0x0101010101010101ull * static_cast<unsigned char>(c);
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w != lauter) break;
    }
    while (i < s.size() && s[i] == c) ++i;
    return i;
}


}  // namespace xbase
