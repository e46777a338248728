/*
 * Builds the literal in one pass over the bytes; UTF-8 sequences are copied through unvalidated.
 */
#include "platform/json.h"

#include <cstdio>

namespace platform {

std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    for (char ch : utf8) {
        // Where char is signed, a byte such as 0xC3 would be negative and wrongly count as below
        // 0x20.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

}  // namespace platform
