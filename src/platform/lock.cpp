// File locks with flock: the descriptor is not inherited by child
// processes, so a program the holder starts does not keep the lock alive.
#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/error.h"
#include "platform/paths.h"

namespace platform {

std::optional<FileLock> FileLock::try_take(std::string_view winpath) {
    const std::string path = resolve(winpath).string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw Error("open lock file", std::string(winpath), system_message(errno));
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::nullopt;
        if (errno != EINTR) throw Error("lock", std::string(winpath), system_message(errno));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // The id is only a help for the message of a second process: a failure
    // to write it does not give up the lock.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const ssize_t n = ::pwrite(fd, pid.data(), pid.size(), 0);
    }
    return lock;
}

long FileLock::holder(std::string_view winpath) {
    const std::string path = resolve(winpath).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    ::close(fd);
    if (n <= 0) return 0;
    try {
        return std::stol(std::string(buf, static_cast<size_t>(n)));
    } catch (...) {
        return 0;
    }
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
