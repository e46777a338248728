// Internal to the steps that reach the import folders of a data directory.
#pragma once

#include <string>

// Whether an entry of _updateverzeichnisse is an import folder: an entry
// other than the data directory itself whose path names an import folder.
// The data directory is never one, even when its signature happens to
// contain the word.
bool istImportverzeichnis(const std::string& eintrag, const std::string& datenverzeichnis);
