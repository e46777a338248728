// The POSIX message queue the listener owns: created when it starts and
// removed when it ends.
#pragma once

#include <mqueue.h>

#include <optional>
#include <string>

namespace noxqueue {

class ListenerQueue {
public:
    // Creates the queue, removing a stale one of that name first (with a
    // note on standard error). Throws std::runtime_error with the reason.
    explicit ListenerQueue(std::string name);
    ~ListenerQueue();
    ListenerQueue(const ListenerQueue&) = delete;
    ListenerQueue& operator=(const ListenerQueue&) = delete;

    // The next message, waiting at most `milliseconds`; none when none came.
    std::optional<std::string> receive(long milliseconds);

private:
    std::string name_;
    mqd_t queue_;
    std::string buffer_;
};

}  // namespace noxqueue
