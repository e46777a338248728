// Text without its leading and trailing blanks: the padding of character
// fields, and of names and keys read from them.
#pragma once

#include <string_view>

namespace xbase {

inline std::string_view trim_blanks(std::string_view s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace xbase
