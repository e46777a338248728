/*
 * Gathers character codes one by one as bytes and joins them into a string on request.
 */
#include "basis/kodierung.h"

#include <stdexcept>

void kodierungcollection::add(int code) {
    if (code < 0 || code > 255) throw std::out_of_range("character code outside 0..255");
    _codes.push_back(static_cast<unsigned char>(code));
}

std::string kodierungcollection::erstelleText() const {
    return std::string(_codes.begin(), _codes.end());
}
