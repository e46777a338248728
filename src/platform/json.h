// A text as a JSON string literal, for the reports the programs print.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `utf8` in double quotes, with quote, backslash and control characters
// escaped.
std::string json_string(std::string_view utf8);

}  // namespace platform
