// The two kinds of message queue: a POSIX message queue and a log file.
#include "platform/queue.h"

#include <fcntl.h>
#include <mqueue.h>
#include <time.h>

#include <cerrno>

#include "platform/detail.h"
#include "platform/paths.h"

namespace platform {

namespace {

constexpr std::string_view kFilePrefix = "file:";

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character:
// the cut moves back over continuation bytes.
void truncate_utf8(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
}

timespec deadline_after(std::chrono::milliseconds wait) {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    long long ns = ts.tv_nsec + (wait.count() % 1000) * 1000000LL;
    ts.tv_sec += static_cast<time_t>(wait.count() / 1000 + ns / 1000000000LL);
    ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return ts;
}

class PosixQueue final : public MessageQueue {
public:
    PosixQueue(std::string name, std::chrono::milliseconds timeout)
        : name_(std::move(name)), timeout_(timeout) {
        queue_ = ::mq_open(name_.c_str(), O_WRONLY | O_CLOEXEC);
        if (queue_ == mqd_t(-1)) {
            int err = errno;
            throw Error("open message queue", name_,
                        err == ENOENT ? "no such queue (its receiver creates it)" : system_message(err));
        }
        mq_attr attr{};
        if (::mq_getattr(queue_, &attr) != 0) {
            int err = errno;
            ::mq_close(queue_);
            throw Error("open message queue", name_, system_message(err));
        }
        message_size_ = static_cast<size_t>(attr.mq_msgsize);
    }
    ~PosixQueue() override { ::mq_close(queue_); }
    PosixQueue(const PosixQueue&) = delete;
    PosixQueue& operator=(const PosixQueue&) = delete;

    void send(std::string_view label, std::string_view body) override {
        std::string message;
        message.reserve(label.size() + 1 + body.size());
        message.append(label).append(1, '\t').append(body);
        truncate_utf8(message, message_size_);
        timespec deadline = deadline_after(timeout_);
        while (::mq_timedsend(queue_, message.data(), message.size(), 0, &deadline) != 0) {
            if (errno == EINTR) continue;
            if (errno == ETIMEDOUT)
                throw Error("send message", name_,
                            "the queue stayed full for " + std::to_string(timeout_.count()) +
                                " ms: no receiver is reading it");
            detail::throw_errno("send message", name_);
        }
    }

private:
    std::string name_;
    std::chrono::milliseconds timeout_;
    mqd_t queue_;
    size_t message_size_ = 0;
};

// One line per message. Line breaks inside a label or body would split the
// message, so they become blanks; a tab in the label would move the border
// between label and body, so it does as well.
class FileQueue final : public MessageQueue {
public:
    explicit FileQueue(std::string winpath) : winpath_(std::move(winpath)) {
        if (winpath_.empty()) throw Error("open message queue", "file:", "the file name is missing");
        fd_ = detail::Fd(::open(resolve(winpath_).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
        if (fd_.get() < 0) detail::throw_errno("open message queue", winpath_);
    }

    void send(std::string_view label, std::string_view body) override {
        std::string line;
        line.reserve(label.size() + body.size() + 2);
        for (char c : label) line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
        line += '\t';
        for (char c : body) line += (c == '\n' || c == '\r') ? ' ' : c;
        line += '\n';
        // One write on a file opened for appending keeps lines whole.
        detail::write_all(fd_.get(), line, "send message", winpath_);
    }

private:
    std::string winpath_;
    detail::Fd fd_;
};

}  // namespace

std::unique_ptr<MessageQueue> MessageQueue::open(std::string_view name,
                                                 std::chrono::milliseconds send_timeout) {
    if (name.substr(0, kFilePrefix.size()) == kFilePrefix)
        return std::make_unique<FileQueue>(std::string(name.substr(kFilePrefix.size())));
    if (!name.empty() && name.front() == '/')
        return std::make_unique<PosixQueue>(std::string(name), send_timeout);
    throw Error("open message queue", std::string(name),
                "not a queue name: \"/name\" names a POSIX message queue, \"file:PATH\" a file");
}

}  // namespace platform
