/*
 * Owns one descriptor per PosixFile and turns failed system calls into exceptions that name the
 * file and the system's reason. The two factories open the descriptor, a move hands it on, and the
 * destructor or close() gives it up. Reads and writes loop until the whole buffer is done, because
 * the kernel may transfer less than asked. Data is durable only after sync(); a new or renamed
 * directory entry needs sync_directory() as well.
 */
#include "posix_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace dbfenc {
namespace {

// Reads errno, so it must run before any other call that can change it.
[[noreturn]] void fail(const char* what, const fs::path& p) {
    throw std::runtime_error(std::string("cannot ") + what + " " + p.string() + ": " + std::strerror(errno));
}

}  // namespace

PosixFile PosixFile::open_read(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open", p);
    return PosixFile(fd, p);
}

PosixFile PosixFile::create(const fs::path& p, unsigned mode) {
    // The umask can narrow the mode given to open, and an existing file keeps its old bits, so
    // fchmod below sets the exact ones.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) fail("create", p);
    PosixFile f(fd, p);
    if (::fchmod(fd, mode) != 0) fail("set the permissions of", p);
    return f;
}

PosixFile::PosixFile(PosixFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
    // -1 marks the descriptor as given away; otherwise both destructors would close it.
    other.fd_ = -1;
}

PosixFile::~PosixFile() {
    if (fd_ >= 0) ::close(fd_);
}

size_t PosixFile::read(char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd_, buf + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            fail("read", path_);
        }
        // Zero means end of file, so a result below n tells the caller that the file ended.
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return done;
}

void PosixFile::write(const char* buf, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd_, buf, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail("write", path_);
        }
        buf += w;
        n -= static_cast<size_t>(w);
    }
}

void PosixFile::sync() {
    if (::fsync(fd_) != 0) fail("flush", path_);
}

bool PosixFile::try_lock_exclusive() {
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        // Held by another handle is an ordinary answer, not an error.
        if (errno == EWOULDBLOCK) return false;
        fail("lock", path_);
    }
}

unsigned PosixFile::mode() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("examine", path_);
    return st.st_mode & 07777;
}

uint64_t PosixFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("examine", path_);
    return static_cast<uint64_t>(st.st_size);
}

void PosixFile::close() {
    const int fd = fd_;
    // Cleared before closing, so that neither the destructor nor a second close() closes a number
    // the system may have reused.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) fail("close", path_);
}

void sync_directory(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open", dir);
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0) fail("flush", dir);
}

}  // namespace dbfenc
