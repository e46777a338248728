// Expansion of tab characters in free texts of older releases, whose input
// fields showed tabs at stops every four columns.
#pragma once

#include <string>
#include <string_view>

// Line ends become CR alone (CR LF and a lone LF alike); each tab becomes the
// blanks up to the next stop of four columns, counted from the line start.
std::string tab2blank(std::string_view lcin);
