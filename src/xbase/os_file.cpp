/*
 * Wraps POSIX descriptors in an owning File whose reads and writes take explicit offsets, so no
 * call depends on a current file position. Errors go through fail(), which reads errno, so nothing
 * may disturb errno between the failing call and fail(). BufferedWriter collects sequential output
 * for a File it does not own, and its user must call flush() at the end, as its destruction writes
 * nothing. For new or renamed files, File::sync() covers the contents and sync_dir() the folder
 * entries.
 */
#include "xbase/os_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xbase/error.h"

namespace xbase::os {

void fail(const fs::path& p, const std::string& what) {
    throw Error(ErrorKind::Io, p, what + ": " + std::strerror(errno));
}

File& File::operator=(File&& other) noexcept {
    // Without this check, self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

bool File::writable() const {
    int fl = ::fcntl(fd_, F_GETFL);
    return fl >= 0 && (fl & O_ACCMODE) != O_RDONLY;
}

void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<File> File::open_existing(const fs::path& p, bool read_only) {
    int fd = read_only ? -1 : ::open(p.c_str(), O_RDWR | O_CLOEXEC);
    // A read-only request skips the first open and comes straight here. Otherwise only a refusal
    // of write access leads to the second try; any other errno is kept for the checks below.
    if (fd < 0 && (read_only || errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR, where a parent in the path is not a folder, counts as a missing file too.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        fail(p, "cannot open");
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        // No system call failed here, so errno is set by hand for the message fail() builds.
        errno = EISDIR;
        fail(p, "not a regular file");
    }
    return File(fd, p);
}

File File::create(const fs::path& p, unsigned mode) {
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) fail(p, "cannot create");
    return File(fd, p);
}

unsigned File::mode() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) fail(path_, "cannot read the permissions");
    return st.st_mode & 07777;
}

uint64_t File::size() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) fail(path_, "cannot read the size");
    return static_cast<uint64_t>(st.st_size);
}

FileId File::id() const {
    struct stat st;
    if (::fstat(fd_, &st) != 0) fail(path_, "cannot read the file identity");
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

size_t File::read_some(void* buf, size_t n, uint64_t offset) const {
    size_t done = 0;
    auto p = static_cast<char*>(buf);
    // pread may return less than asked, so only the end of the file ends the loop early: 100 bytes
    // asked at offset 450 of a 512-byte file give 62.
    while (done < n) {
        ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            fail(path_, "read failed");
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

void File::write(const void* buf, size_t n, uint64_t offset) {
    size_t done = 0;
    auto p = static_cast<const char*>(buf);
    while (done < n) {
        ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            fail(path_, "write failed");
        }
        // A partial write moves on by what was taken, and the next pass writes the rest.
        done += static_cast<size_t>(r);
    }
}

void File::truncate(uint64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail(path_, "cannot set the file size");
}

void File::sync() {
    if (::fsync(fd_) != 0) fail(path_, "cannot flush to disk");
}

// A length of 0 means up to the end of the file.
void File::start_writeback(uint64_t offset, uint64_t length) const {
    // Only a hint: a failure here shows again in sync().
    ::sync_file_range(fd_, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

bool File::try_lock(bool exclusive) {
    for (;;) {
        if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        fail(path_, "cannot lock");
    }
}

BufferedWriter::BufferedWriter(File& file, uint64_t offset, size_t capacity)
    : file_(file), offset_(offset), capacity_(capacity) {
    buf_.reserve(capacity);
}

void BufferedWriter::append(std::string_view data) {
    // Buffered bytes go out before a large block is written directly, which keeps the file in
    // order. With capacity 10 and 6 bytes held, appending 12 writes the 6, then the 12, and moves
    // the offset by 18; appending 5 writes the 6 and buffers the 5.
    if (buf_.size() + data.size() > capacity_) flush();
    if (data.size() >= capacity_) {
        file_.write(data, offset_);
        offset_ += data.size();
        return;
    }
    buf_.append(data);
}

void BufferedWriter::append_fill(char byte, size_t n) {
    while (n > 0) {
        if (buf_.size() >= capacity_) flush();
        size_t k = std::min(n, capacity_ - buf_.size());
        buf_.append(k, byte);
        n -= k;
    }
}

void BufferedWriter::flush() {
    if (buf_.empty()) return;
    file_.write(buf_, offset_);
    // Reached only when the write succeeded; after a throw, offset and buffer still describe the
    // same unwritten range.
    offset_ += buf_.size();
    buf_.clear();
}

void sync_dir(const fs::path& dir) {
    // A bare file name has an empty parent path, which means the current folder.
    fs::path d = dir.empty() ? fs::path(".") : dir;
    int fd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(d, "cannot open the folder");
    int rc = ::fsync(fd);
    // close() may overwrite the errno of fsync(), which is needed below.
    int saved = errno;
    ::close(fd);
    errno = saved;
    // EINVAL is let pass, since some file systems do not support fsync on a folder.
    if (rc != 0 && errno != EINVAL) fail(d, "cannot flush the folder");
}

}  // namespace xbase::os
