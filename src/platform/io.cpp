// File descriptors, whole writes, crash-safe replacement and file copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/detail.h"

namespace platform::detail {

void throw_errno(std::string_view operation, std::string_view path) {
    throw Error(std::string(operation), std::string(path), system_message(errno));
}

bool is_hidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

bool owner_writable(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void check_replaceable(const struct stat& st, std::string_view operation, std::string_view winpath) {
    if (S_ISDIR(st.st_mode))
        throw Error(std::string(operation), std::string(winpath), "a folder of that name exists");
    if (!owner_writable(st))
        throw Error(std::string(operation), std::string(winpath), "the file is read-only");
}

std::optional<struct stat> stat_of(const fs::path& p, std::string_view operation,
                                   std::string_view winpath) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return st;
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw_errno(operation, winpath);
}

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

void write_all(int fd, std::string_view data, std::string_view operation, std::string_view winpath) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno(operation, winpath);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void sync_folder(const fs::path& folder) {
    // Makes a rename or a new name durable. A folder that cannot be opened
    // for reading only loses that durability, never data, so it is not an error.
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

PendingFile::PendingFile(fs::path target, std::string_view operation, std::string_view winpath)
    : target_(std::move(target)), operation_(operation), winpath_(winpath) {
    for (int attempt = 0; attempt < 10 && fd_.get() < 0; ++attempt) {
        temp_ = target_.parent_path() / (".nox" + unique_name() + ".tmp");
        fd_ = Fd(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd_.get() < 0 && errno != EEXIST) break;
    }
    if (fd_.get() < 0) throw_errno(operation_, winpath_);
}

PendingFile::~PendingFile() {
    if (!committed_) ::unlink(temp_.c_str());
}

void PendingFile::commit(mode_t mode) {
    if (::fchmod(fd_.get(), mode & 07777) != 0 || ::fsync(fd_.get()) != 0)
        throw_errno(operation_, winpath_);
    if (::close(fd_.release()) != 0) throw_errno(operation_, winpath_);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) throw_errno(operation_, winpath_);
    committed_ = true;
    sync_folder(target_.parent_path());
}

namespace {

void copy_content(int in, int out, std::string_view operation, std::string_view winpath) {
    // copy_file_range lets the kernel (or the file system) do the work; plain
    // reads and writes serve where it is not available.
    for (;;) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0) return;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
        throw_errno(operation, winpath);
    }
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_errno(operation, winpath);
        }
        write_all(out, std::string_view(buf, static_cast<size_t>(n)), operation, winpath);
    }
}

}  // namespace

namespace {

fs::path temporary_beside(const fs::path& target) {
    return target.parent_path() / (".nox" + unique_name() + ".tmp");
}

// Writes a copy of the plain file `from` (content, permission bits,
// modification time) under a hidden temporary name beside `to`, not yet
// flushed; gives that name.
fs::path stage_copy(const fs::path& from, const fs::path& to, std::string_view operation,
                    std::string_view winpath) {
    // Non-blocking so that a named pipe in a tree never stalls the copy;
    // it is refused below like every file that is not a plain one.
    Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) throw_errno(operation, winpath);
    struct stat st;
    if (::fstat(in.get(), &st) != 0) throw_errno(operation, winpath);
    if (!S_ISREG(st.st_mode)) throw Error(std::string(operation), std::string(winpath), "not a file");
    fs::path temp;
    Fd out;
    for (int attempt = 0; attempt < 10 && out.get() < 0; ++attempt) {
        temp = temporary_beside(to);
        out = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0 && errno != EEXIST) break;
    }
    if (out.get() < 0) throw_errno(operation, winpath);
    try {
        copy_content(in.get(), out.get(), operation, winpath);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::fchmod(out.get(), st.st_mode & 07777) != 0 || ::futimens(out.get(), times) != 0 ||
            ::close(out.release()) != 0)
            throw_errno(operation, winpath);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    return temp;
}

void flush_file(const fs::path& p, std::string_view operation, std::string_view winpath) {
    Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) throw_errno(operation, winpath);
}

}  // namespace

void copy_regular_file(const fs::path& from, const fs::path& to, std::string_view operation,
                       std::string_view winpath) {
    CopyBatch batch(to.parent_path());
    batch.add(from, to, operation, winpath);
    batch.commit();
}

CopyBatch::~CopyBatch() {
    for (const Staged& s : staged_) ::unlink(s.temp.c_str());
}

void CopyBatch::add(const fs::path& from, const fs::path& to, std::string_view operation,
                    std::string_view winpath) {
    staged_.push_back({stage_copy(from, to, operation, winpath), to, std::string(operation),
                       std::string(winpath)});
    if (staged_.size() >= kLimit) commit();
}

// One flush of the whole file system costs about what one flush of one file
// does, so a batch is flushed at once; a single file alone.
void CopyBatch::commit() {
    if (staged_.empty()) return;
    const Staged& first = staged_.front();
    if (staged_.size() == 1) {
        flush_file(first.temp, first.operation, first.winpath);
    } else {
        Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0 || ::syncfs(dir.get()) != 0)
            for (const Staged& s : staged_) flush_file(s.temp, s.operation, s.winpath);
    }
    while (!staged_.empty()) {
        const Staged& s = staged_.back();
        if (::rename(s.temp.c_str(), s.target.c_str()) != 0) throw_errno(s.operation, s.winpath);
        staged_.pop_back();
    }
    sync_folder(folder_);
}

}  // namespace platform::detail
