// Zip archives of a data directory: the pre-update backup and its restore.
//
// Archives are written on several threads (see zip_writer.h), every file
// entry AES-256 encrypted; archives with AES or the traditional zip
// encryption are read, with libzip. Entry names
// are paths relative to the packed folder with '/' separators.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace server {

namespace fs = std::filesystem;

// What the backup leaves out. A "file" mask is a Windows wildcard matched
// against file names in every folder; a "folder" entry names folders (a
// wildcard, too) that are left out with everything below them, wherever
// they stand below the packed folder. An entry containing a backslash is
// matched against the whole relative path instead. All without regard to case.
struct Exclusions {
    std::vector<std::string> file_masks;
    std::vector<std::string> folder_names;
};

// Reads an exclusion table (fields `fmask` and `ftype`: "dat" a file mask,
// "dir" a folder). Rows of another type are ignored; deleted rows too.
Exclusions read_exclusion_table(const fs::path& dbf);

struct PackOptions {
    bool compress = true;   // deflate; false stores the files as they are
};

// Packs everything below `folder` (files, sub-folders, empty folders too)
// into `archive`, except what `exclusions` leave out and the archive itself.
// The archive is written under a temporary name beside it, read back from
// disk (headers, authentication codes and CRCs of every entry), flushed and
// renamed into place; a failure leaves no archive behind and throws
// server::Error. Temporary files of an earlier backup that was cut short
// are removed from the archive's folder first. Returns the number of files
// packed.
size_t pack_folder(const fs::path& folder, const fs::path& archive, const Exclusions& exclusions,
                   const std::string& password, PackOptions options = {});

// Extracts the entries whose relative path matches `mask` into `target`
// (created when missing; existing files are replaced). The mask is a Windows
// wildcard matched against the whole entry path with backslashes, without
// regard to case; `*` also crosses folders, and a mask ending in ".*" also
// matches names without an extension, so "*.*" takes everything and
// "verlauf.*" the files verlauf.dbf, .fpt, .cdx at the top level.
// Returns false on a wrong password, a damaged or unreadable archive, or an
// entry whose name would leave the target (".." or an absolute path; then
// nothing is extracted). Every file is written under a temporary name and
// renamed when complete, so a failure leaves no torn file. An archive with
// no matching entry is extracted successfully (nothing to do).
bool extract_archive(const fs::path& archive, const std::string& password, const fs::path& target,
                     const std::string& mask);

// Whether an entry path matches an extraction mask (see extract_archive).
bool entry_matches(const std::string& mask, const std::string& entry_path);

}  // namespace server
