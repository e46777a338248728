// Internal: writes .cdx compound index files: compact leaf nodes with
// bit-packed record number / duplicate / trailing fields, interior nodes,
// each tag's header and the tag directory, in the layout Visual FoxPro reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "xbase/index_keys.h"

namespace xbase::cdx {

struct TagImage {
    std::string name;             // stored upper case, up to 10 characters
    std::string key_expression;
    std::string for_expression;   // empty: none
    uint8_t options = 0;          // unique / candidate bits; compact, compound and FOR are added
    bool descending = false;
    char fill = ' ';              // blank for character keys, 0 otherwise
    const KeyList* keys = nullptr;   // ascending; for unique tags all records, the lowest of each key is kept
};

// The whole file. Tag headers are laid down in the given order (read back as
// the creation order); the directory is sorted by name.
std::string build_file(const std::vector<TagImage>& tags);

// Replaces `path` crash-safely: temporary file in the same folder, flushed,
// renamed into place, the folder flushed.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// While one is alive on the calling thread, write_file leaves the flush of
// the folder after its rename to this: flush() then flushes each folder
// once, for all the index files put in place there (a rebuild of every
// index of a data directory). Each file is flushed before its rename, so a
// crash at any point leaves every index file old or new; the renames are
// durable once flush() returns. Folders not flushed by then are flushed
// when it ends. Other threads working for the same rebuild take part
// through a Shared.
class FolderFlushes {
public:
    FolderFlushes();
    ~FolderFlushes();
    FolderFlushes(const FolderFlushes&) = delete;
    FolderFlushes& operator=(const FolderFlushes&) = delete;

    // While alive, write_file on the calling thread leaves its folder
    // flushes to `flushes` (which outlives it).
    class Shared {
    public:
        explicit Shared(FolderFlushes& flushes);
        ~Shared();
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;

    private:
        FolderFlushes* previous_;
    };

    // Call on the thread that made it, with no Shared of it alive.
    void flush();
    // The scope alive on this thread, or none.
    static FolderFlushes* active();
    void add(const std::filesystem::path& folder);

private:
    FolderFlushes* previous_;
    std::mutex mutex_;
    std::vector<std::filesystem::path> folders_;
};

}  // namespace xbase::cdx
