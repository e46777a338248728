// A text built at run time from the codes of its characters, so that keys
// and passwords never stand in the program as text. The codes come from the
// settings file (see basis/einstellungen.h).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class kodierungcollection {
public:
    kodierungcollection() = default;

    // Adds the code of the next character (0..255, code page 1252); throws
    // std::out_of_range for any other number.
    void add(int code);
    size_t count() const { return _codes.size(); }

    // The characters with the added codes, in the order of addition.
    std::string erstelleText() const;

private:
    std::vector<unsigned char> _codes;
};
