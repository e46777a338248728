/*
 * Turns tabs into blanks in two passes: line ends are first reduced to a single CR, so that the
 * second pass has just one character at which to reset its column count.
 */
#include "prozeduren/tab2blank.h"

namespace {

std::string nurCR(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Steps over the LF of a pair; c still holds the CR, so one CR is written.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        out += (c == '\n') ? '\r' : c;
    }
    return out;
}

}  // namespace

std::string tab2blank(std::string_view lcin) {
    constexpr size_t tabweite = 4;
    std::string text = nurCR(lcin);
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    size_t spalte = 0;
    for (char c : text) {
        if (c == '\t') {
            // At column 2 a tab gives 4 - 2 = 2 blanks; at column 4, already a stop, it gives a
            // full 4.
            size_t blanks = tabweite - spalte % tabweite;
            out.append(blanks, ' ');
            spalte += blanks;
        } else {
            out += c;
            spalte = (c == '\r') ? 0 : spalte + 1;
        }
    }
    return out;
}
