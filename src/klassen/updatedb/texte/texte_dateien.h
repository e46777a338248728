// File helpers of the letter and text steps: names taken from tables or
// listings joined to their folder, tables copied with their memo and index
// files, and the text test of the letterhead.
#pragma once

#include <string>
#include <string_view>

namespace texte {

// `ordner` (with trailing backslash) followed by `name`. The name must be a
// plain file name: no folder separator, drive, "." or "..", no control
// character. Anything else is a failure naming it, so that a name read
// from a table or listing can never reach a file outside its folder.
std::string imOrdner(std::string_view ordner, std::string_view name);

// Copies the table `von` (Windows path without extension) over the table
// `nach`: the .dbf with its memo and index files. A companion file the
// source lacks is removed at the destination, so that no memo or index of
// the replaced table stays beside the new one. The memo and index go
// first, the .dbf last.
void kopiereTabellendateien(std::string_view von, std::string_view nach);
// Removes a table's .dbf, memo and index files (missing ones are no error).
void loescheTabellendateien(std::string_view tabelle);

// Whether the file at `pfad` exists and its text contains `text`.
bool dateiEnthaelt(std::string_view pfad, std::string_view text);

}  // namespace texte
