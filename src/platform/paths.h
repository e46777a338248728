// Windows-style paths on this file system. Paths inside the program keep
// their Windows form ("daten\DEMO\system\diction.dbf"), relative to the
// installation root (the current directory) unless they carry a drive or a
// leading separator. Each component is matched without regard to letter
// case (an exact match wins); components that do not exist keep the
// spelling given.
//
// Names on this file system are UTF-8. A path that is not valid UTF-8 is
// taken as code page 1252 (the program's table text) and converted, so paths
// built from table data find the files they name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// The real path for a Windows-style one. A "C:\..." drive prefix or a leading
// backslash stands for the file-system root; "/" also separates, so an
// absolute POSIX path resolves to itself. Each existing component is matched
// without regard to case (an exact match wins; among several case-variants
// the first in listing order); from the first missing component on, the
// spelling given is kept. "." is dropped and ".." takes away the component
// before it, as Windows reads paths. A relative path stays relative (to the
// current directory, the installation root); an empty one gives ".".
// Nothing in a path is ever interpreted by a shell.
fs::path resolve(std::string_view winpath);

// The installation root with a trailing backslash, as steps build full
// paths from it ("current drive and directory").
std::string current_directory();

// Windows form of a real path (separators as backslashes).
std::string to_windows(const fs::path& p);

// Joins Windows-style path pieces with exactly one backslash between them.
std::string join(std::string_view a, std::string_view b);

// The parts of a Windows-style path: folder with its trailing separator
// (everything up to and including the last "\" or "/"; "" when there is
// none), file name, name without extension, extension without the period
// (letters kept as given; ".profile" has no extension). force_extension
// replaces or adds the extension (given with or without its period; an empty
// one removes it).
std::string folder_of(std::string_view winpath);
std::string file_name_of(std::string_view winpath);
std::string stem_of(std::string_view winpath);
std::string extension_of(std::string_view winpath);
std::string force_extension(std::string_view winpath, std::string_view ext);

// Whether `name` names one entry of a folder and nothing else: not empty,
// not "." or "..", no separator ("\\" or "/"), no drive colon and no control
// character. Names taken from tables or the command line pass this before
// they are put into a path, so that they cannot reach outside the folder.
bool plain_name(std::string_view name);

bool exists(std::string_view winpath);
bool is_directory(std::string_view winpath);
bool is_file(std::string_view winpath);

// Case-insensitive comparison and ordering of names (ASCII and code page
// 1252 letters, given in UTF-8 or code page 1252, also Latin Extended-A,
// Greek and Cyrillic), as the Windows file systems of the installations sort
// them: by upper case, so "_x" comes after "Z". Names that differ only in
// case are ordered by their bytes, so iless is a total order. lower() keeps
// the encoding it is given.
bool iequals(std::string_view a, std::string_view b);
bool iless(std::string_view a, std::string_view b);
std::string lower(std::string_view s);

}  // namespace platform
