// Helpers shared by the files of this layer; not part of its interface.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform::detail {

namespace fs = std::filesystem;

// Throws platform::Error with the text of the current errno.
[[noreturn]] void throw_errno(std::string_view operation, std::string_view path);

// The key by which names are ordered and compared without regard to case.
std::u32string name_key(std::string_view name);

// The entry of `folder` that `name` denotes: `name` itself if it exists, else
// the first case-variant in listing order; none when there is neither (or the
// folder cannot be read).
std::optional<std::string> find_entry(const fs::path& folder, std::string_view name);

// Every entry of a folder (hidden ones too when asked), in listing order.
// Throws when the folder cannot be read.
std::vector<Entry> scan_folder(const fs::path& folder, bool include_hidden,
                               std::string_view winpath);

bool is_hidden(std::string_view name);
bool owner_writable(const struct stat& st);

// stat() that gives none for a missing path and throws for other failures.
std::optional<struct stat> stat_of(const fs::path& p, std::string_view operation,
                                   std::string_view winpath);

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept;
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_ = -1;
};

void write_all(int fd, std::string_view data, std::string_view operation, std::string_view winpath);
void sync_folder(const fs::path& folder);

// A file that replaces `target` only when committed: it is written under a
// hidden temporary name in the same folder, flushed and renamed into place,
// so that a crash leaves the old file or the new one, never a torn one.
class PendingFile {
public:
    PendingFile(fs::path target, std::string_view operation, std::string_view winpath);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    int fd() const { return fd_.get(); }
    // Flushes, sets the mode bits and renames the file into place.
    void commit(mode_t mode);

private:
    fs::path target_, temp_;
    std::string operation_, winpath_;
    Fd fd_;
    bool committed_ = false;
};

// Copies of plain files (content, permission bits, modification time) into
// one folder, each written under a hidden temporary name and renamed into
// place once the batch is flushed to disk, so that a crash leaves every
// destination file old or new, never torn. Temporaries not yet in place
// are removed when the batch is dropped.
class CopyBatch {
public:
    explicit CopyBatch(fs::path folder) : folder_(std::move(folder)) {}
    ~CopyBatch();
    CopyBatch(const CopyBatch&) = delete;
    CopyBatch& operator=(const CopyBatch&) = delete;
    void add(const fs::path& from, const fs::path& to, std::string_view operation,
             std::string_view winpath);
    void commit();

private:
    static constexpr size_t kLimit = 256;   // temporaries waiting at most
    struct Staged {
        fs::path temp, target;
        std::string operation, winpath;
    };
    fs::path folder_;
    std::vector<Staged> staged_;
};

// One file copied as a batch of one.
void copy_regular_file(const fs::path& from, const fs::path& to, std::string_view operation,
                       std::string_view winpath);

// Copies the folder `from` so that it becomes, or merges into, `to` (which
// the caller has resolved). With `overwrite` files of the same name are
// replaced and hidden entries copied; without it existing files stay as
// they are and hidden entries of the source are passed over.
void copy_tree(const fs::path& from, const fs::path& to, bool overwrite, const MergeHooks& hooks,
               const std::string& winfrom, const std::string& winto);

// Fails unless an existing destination may be replaced by a file: it must
// be a file, and not read-only.
void check_replaceable(const struct stat& st, std::string_view operation, std::string_view winpath);

bool same_file(const struct stat& a, const struct stat& b);

}  // namespace platform::detail
