// Message digests as the steps need them: MD5 of a text as lower-case hex.
#pragma once

#include <string>
#include <string_view>

namespace server {

// MD5 of the bytes of `text` (code page 1252 as held), 32 lower-case hex digits.
std::string md5_hex(std::string_view text);

// Lower-case hex of arbitrary bytes.
std::string to_hex(std::string_view bytes);

}  // namespace server
