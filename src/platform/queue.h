// The installer's message queue. "/name" is a POSIX message queue that the
// installer has created (opened here for sending only), each message being
// label, a tab, body; "file:PATH" appends
// one line per message to a file: label, a tab, body. Labels and bodies are
// UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class MessageQueue {
public:
    virtual ~MessageQueue() = default;
    // Throws platform::Error when the message cannot be sent.
    virtual void send(std::string_view label, std::string_view body) = 0;

    // Opens the queue the name describes; throws platform::Error when it
    // cannot be opened.
    static std::unique_ptr<MessageQueue> open(std::string_view name);
};

// Largest message body a POSIX queue created by the listener carries.
inline constexpr long kQueueMessageSize = 8192;

}  // namespace platform
