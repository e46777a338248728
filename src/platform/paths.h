// Windows-style paths on this file system. Paths inside the program keep
// their Windows form ("daten\DEMO\system\diction.dbf"), relative to the
// installation root (the current directory) unless they carry a drive or a
// leading separator. Each component is matched without regard to letter
// case (an exact match wins); components that do not exist keep the
// spelling given.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// The real path for a Windows-style one. A "C:\..." drive prefix or a leading
// backslash stands for the file-system root; "/" also separates.
fs::path resolve(std::string_view winpath);

// The installation root with a trailing backslash, as steps build full
// paths from it ("current drive and directory").
std::string current_directory();

// Windows form of a real path (separators as backslashes).
std::string to_windows(const fs::path& p);

// Joins Windows-style path pieces with exactly one backslash between them.
std::string join(std::string_view a, std::string_view b);

// The parts of a Windows-style path: folder with trailing backslash, file
// name, name without extension, extension without the period (lower case kept as given).
std::string folder_of(std::string_view winpath);
std::string file_name_of(std::string_view winpath);
std::string stem_of(std::string_view winpath);
std::string extension_of(std::string_view winpath);
std::string force_extension(std::string_view winpath, std::string_view ext);

bool exists(std::string_view winpath);
bool is_directory(std::string_view winpath);
bool is_file(std::string_view winpath);

// Case-insensitive comparison and ordering of names (ASCII and code page
// 1252 letters), as the Windows file systems of the installations sort them.
bool iequals(std::string_view a, std::string_view b);
bool iless(std::string_view a, std::string_view b);
std::string lower(std::string_view s);

}  // namespace platform
