// Folder and file operations of the file system object, on Windows-style
// paths (see paths.h). Failures throw platform::Error naming the path.
//
// Windows habits that the steps rely on hold here as well: a file whose
// read-only attribute is set is not overwritten, replaced or deleted (the
// operation fails); names in a destination folder are matched without regard
// to case, so a copy onto "SYSTEM\DICTION.DBF" replaces it rather than
// putting "system\diction.dbf" beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform {

namespace fs = std::filesystem;

struct Entry {
    std::string name;      // as on disk
    bool directory = false;
    uint64_t size = 0;     // files only; 0 for folders
    bool read_only = false;
    // A symbolic link (the other fields describe what it points at). Walks
    // through a data directory pass over links: what they point at may lie
    // outside the directory and the installation.
    bool link = false;
};

enum class ListKind { Files, Directories, Both };

// Entries directly in a folder, hidden ones (name beginning with a period)
// left out, sorted by name without regard to case. `mask` is a Windows
// wildcard ("*.dbf", "*", "pat*.dbf", "*.*"), matched without regard to case.
// A folder that does not exist lists nothing.
std::vector<Entry> list(std::string_view folder, std::string_view mask = "*",
                        ListKind kind = ListKind::Both);

// Windows wildcard match (* and ?), case-insensitive. "*.*" matches every
// name; a mask ending in "." matches names without an extension.
bool wildcard_match(std::string_view mask, std::string_view name);

// Creates the folder and every missing folder above it, with the spelling
// given (existing case-variants are used as they are).
void create_directories(std::string_view winpath);

// Copies a folder with everything below it (hidden entries too) so that it
// becomes, or merges into, `to`; files of the same name are overwritten.
// The source must be a folder; `to` must not lie inside it.
void copy_directory(std::string_view from, std::string_view to);

// What copy_missing passes over, and what it reports before each copy.
struct MergeHooks {
    // Entries (files or folders) of the source to pass over entirely.
    std::function<bool(const Entry&)> skip;
    // Called before each file is copied, with source and destination paths
    // built from the arguments given ("from\name", "to\name").
    std::function<void(const std::string& from, const std::string& to)> before_copy;
};

// Adds to `to` every file and folder of the tree `from` that it lacks, going
// down into folders that both have; files that exist in `to` are left
// untouched. Hidden entries of the source are passed over. `to` is created if
// it does not exist.
void copy_missing(std::string_view from, std::string_view to, const MergeHooks& hooks = {});

// Copies one file. With `overwrite` false an existing destination is an error.
// The destination is replaced crash-safely; permissions and the modification
// time go with the content.
void copy_file(std::string_view from, std::string_view to, bool overwrite = true);

// Moves (renames) a folder; the destination must not exist yet. Across file
// systems the folder is copied and the source removed.
void move_directory(std::string_view from, std::string_view to);
// Moves (renames) a file, replacing a destination file of that name.
void move_file(std::string_view from, std::string_view to);

// With everything below it; missing is no error. A folder that holds the
// installation root (the current directory), or the file-system root, is
// never removed: that is an error.
void remove_directory(std::string_view winpath);
void remove_file(std::string_view winpath);        // missing is no error

// Read-only attribute: the owner's write permission.
bool is_read_only(std::string_view winpath);
void set_read_only(std::string_view winpath, bool on);
// Clears the read-only attribute of every file below a folder, at any depth.
void clear_read_only_below(std::string_view folder);
// Clears the read-only attribute of the plain files directly in a folder
// (hidden ones left alone); a folder that does not exist is no error.
void clear_read_only_in(std::string_view folder);

std::string read_text(std::string_view winpath);
void append_text(std::string_view winpath, std::string_view text);   // creates the file if missing
void write_text(std::string_view winpath, std::string_view text);    // replaces, crash-safely

// A new folder that only this user may enter (0700); its parent folders are
// created as usual. A folder that exists already is an error.
void create_private_directory(std::string_view winpath);
// Every folder below `folder` becomes 0700 and every file 0600; symbolic
// links are left as they are and not followed.
void make_private_below(std::string_view folder);

// "_" followed by 9 characters (digits and lower-case letters), unique for
// the process (and practically unique across processes).
std::string unique_name();
// The system temporary folder ($TMPDIR if it names an absolute folder, else
// /tmp) as a Windows-style absolute path with a trailing backslash
// ("\tmp\"); resolve() gives the real folder back.
std::string temp_directory();

}  // namespace platform
