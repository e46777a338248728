// Folder and file operations of the file system object, on Windows-style
// paths (see paths.h). Failures throw platform::Error naming the path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

class Error : public std::runtime_error {
public:
    Error(std::string operation, std::string path, const std::string& detail);
    const std::string& operation() const noexcept { return operation_; }
    const std::string& path() const noexcept { return path_; }

private:
    std::string operation_;
    std::string path_;
};

struct Entry {
    std::string name;      // as on disk
    bool directory = false;
    uint64_t size = 0;
    bool read_only = false;
};

enum class ListKind { Files, Directories, Both };

// Entries directly in a folder, hidden ones (name beginning with a period)
// left out, sorted by name without regard to case. `mask` is a Windows
// wildcard ("*.dbf", "*", "pat*.dbf"), matched without regard to case.
std::vector<Entry> list(std::string_view folder, std::string_view mask = "*",
                        ListKind kind = ListKind::Both);

// Windows wildcard match (* and ?), case-insensitive.
bool wildcard_match(std::string_view mask, std::string_view name);

void create_directories(std::string_view winpath);
// Copies a folder with everything below it; files of the same name are overwritten.
void copy_directory(std::string_view from, std::string_view to);
// Copies only the files and folders that are missing in `to`.
void copy_missing(std::string_view from, std::string_view to);
void copy_file(std::string_view from, std::string_view to, bool overwrite = true);
void move_directory(std::string_view from, std::string_view to);
void move_file(std::string_view from, std::string_view to);
void remove_directory(std::string_view winpath);   // with everything below it; missing is no error
void remove_file(std::string_view winpath);        // missing is no error

// Read-only attribute: the owner's write permission.
bool is_read_only(std::string_view winpath);
void set_read_only(std::string_view winpath, bool on);
// Clears the read-only attribute of every file below a folder.
void clear_read_only_below(std::string_view folder);

std::string read_text(std::string_view winpath);
void append_text(std::string_view winpath, std::string_view text);
void write_text(std::string_view winpath, std::string_view text);   // replaces, crash-safely

// "_" followed by 9 characters, unique for the process (and practically
// unique across processes).
std::string unique_name();
// The system temporary folder with a trailing backslash.
std::string temp_directory();

}  // namespace platform
