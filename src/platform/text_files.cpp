// Whole text files: read, append, replace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/detail.h"
#include "platform/paths.h"

namespace platform {

std::string read_text(std::string_view winpath) {
    detail::Fd fd(::open(resolve(winpath).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) detail::throw_errno("read file", winpath);
    std::string text;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            detail::throw_errno("read file", winpath);
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

// One write on a file opened for appending, so that lines of several
// writers never interleave; flushed, since the error log is what is left
// of a run that failed.
void append_text(std::string_view winpath, std::string_view text) {
    fs::path p = resolve(winpath);
    if (auto st = detail::stat_of(p, "append to file", winpath))
        detail::check_replaceable(*st, "append to file", winpath);
    detail::Fd fd(::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (fd.get() < 0) detail::throw_errno("append to file", winpath);
    detail::write_all(fd.get(), text, "append to file", winpath);
    if (::fsync(fd.get()) != 0) detail::throw_errno("append to file", winpath);
}

void write_text(std::string_view winpath, std::string_view text) {
    fs::path p = resolve(winpath);
    mode_t mode = 0;
    if (auto st = detail::stat_of(p, "write file", winpath)) {
        detail::check_replaceable(*st, "write file", winpath);
        mode = st->st_mode;
    }
    detail::PendingFile out(p, "write file", winpath);
    if (mode == 0) {   // a new file: the permissions open() gave it under the umask
        struct stat st;
        if (::fstat(out.fd(), &st) != 0) detail::throw_errno("write file", winpath);
        mode = st.st_mode;
    }
    detail::write_all(out.fd(), text, "write file", winpath);
    out.commit(mode);
}

}  // namespace platform
