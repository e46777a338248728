// Conversions between the code pages of old tables and UTF-8, for the edges
// of the program (file names, messages, logs). Table text stays bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

int code_page_of_mark(uint8_t mark);            // 0x03 -> 1252, 0x02 -> 850, 0x01 -> 437, 0 -> 0
uint8_t mark_of_code_page(int code_page);

// Unknown code pages are treated as 1252. Bytes with no character map to U+FFFD.
std::string to_utf8(std::string_view bytes, int code_page = 1252);
// Characters the code page cannot hold become '?'.
std::string from_utf8(std::string_view utf8, int code_page = 1252);
// Re-encodes text between two single-byte code pages.
std::string recode(std::string_view bytes, int from_code_page, int to_code_page);

// Upper and lower case as xBase's UPPER()/LOWER() give them in code page 1252:
// a-z and the accented letters; ß stays.
std::string upper_1252(std::string_view bytes);
std::string lower_1252(std::string_view bytes);

}  // namespace xbase
