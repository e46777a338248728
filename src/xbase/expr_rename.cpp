/*
 * Rewrites field names inside expression text without parsing it. One pass copies quoted or
 * bracketed literals unchanged, compares each whole run of name characters with the renames, and
 * passes other characters through.
 */
#include <string>
#include <utility>
#include <vector>

#include "xbase/field.h"
#include "xbase/index.h"

namespace xbase {

namespace {

// Bytes from 0x80 up count as name characters, so a non-ASCII name stays in one piece.
bool name_char(unsigned char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

}  // namespace

std::string renamed_expression(const std::string& expression,
                               const std::vector<std::pair<std::string, std::string>>& renames) {
    std::string out;
    for (size_t i = 0; i < expression.size();) {
        const char c = expression[i];
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const size_t end = expression.find(close, i + 1);
            // An unclosed literal is copied through to the end.
            const size_t to = end == std::string::npos ? expression.size() : end + 1;
            out.append(expression, i, to - i);
            i = to;
        } else if (name_char(static_cast<unsigned char>(c))) {
            // Taking the longest run protects longer names: renaming QTY leaves QTY2 alone.
            size_t to = i;
            while (to < expression.size() && name_char(static_cast<unsigned char>(expression[to]))) ++to;
            std::string name = expression.substr(i, to - i);
            for (const auto& [old_name, new_name] : renames)
                if (same_name(name, old_name)) name = new_name;
            out += name;
            i = to;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

}  // namespace xbase
