/*
 * Owns a POSIX message queue for reading, from creation to removal. The constructor claims the
 * name and sizes one buffer, which each receive call reuses. An expired wait or a signal gives no
 * message, while other receive errors throw.
 */
#include "listener_queue.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/queue.h"

namespace noxqueue {

namespace {

std::runtime_error failure(const std::string& name, const char* what, int err) {
    return std::runtime_error(std::string(what) + " " + name + ": " + std::strerror(err));
}

mqd_t create(const std::string& name) {
    mq_attr attr{};
    attr.mq_maxmsg = platform::kQueueMaxMessages;
    attr.mq_msgsize = platform::kQueueMessageSize;
    return ::mq_open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600, &attr);
}

}  // namespace

ListenerQueue::ListenerQueue(std::string name) : name_(std::move(name)) {
    if (name_.size() < 2 || name_.front() != '/' || name_.find('/', 1) != std::string::npos)
        throw std::runtime_error("not a queue name: " + name_ +
                                 " (a slash followed by a name without slashes, e.g. /noxinstall)");
    // O_EXCL in create makes an existing queue fail with EEXIST, so old messages are never taken
    // over.
    queue_ = create(name_);
    if (queue_ == mqd_t(-1) && errno == EEXIST) {
        // Left by a listener that did not end cleanly; the installer's next
        // run needs the name.
        std::fprintf(stderr, "noxqueue: removing a stale queue %s left by an earlier run\n", name_.c_str());
        // ENOENT is fine: the name is already gone, which is all the second create needs.
        if (::mq_unlink(name_.c_str()) != 0 && errno != ENOENT)
            throw failure(name_, "cannot remove the stale queue", errno);
        queue_ = create(name_);
    }
    if (queue_ == mqd_t(-1)) throw failure(name_, "cannot create the queue", errno);
    mq_attr attr{};
    ::mq_getattr(queue_, &attr);
    // mq_timedreceive fails with EMSGSIZE when the buffer is smaller than the queue's message
    // size.
    buffer_.resize(static_cast<size_t>(attr.mq_msgsize));
}

ListenerQueue::~ListenerQueue() {
    ::mq_close(queue_);
    ::mq_unlink(name_.c_str());
}

std::optional<std::string> ListenerQueue::receive(long milliseconds) {
    timespec deadline{};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    // The deadline is absolute and tv_nsec must stay below one second: 900000000 plus 200 ms gives
    // 1100000000, carried as 1 s and 100000000 ns.
    long long ns = deadline.tv_nsec + milliseconds * 1000000LL;
    deadline.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
    ssize_t n = ::mq_timedreceive(queue_, buffer_.data(), buffer_.size(), nullptr, &deadline);
    if (n >= 0) return buffer_.substr(0, static_cast<size_t>(n));
    // A signal ends the wait like a timeout, so the caller can check its stop flag.
    if (errno == ETIMEDOUT || errno == EINTR) return std::nullopt;
    throw failure(name_, "cannot receive from the queue", errno);
}

}  // namespace noxqueue
