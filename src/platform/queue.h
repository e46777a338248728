// The installer's message queue. "/name" is a POSIX message queue that the
// installer (or the listener noxqueue) has created; it is opened here for
// sending only, never created, and each message is label, a tab, body.
// "file:PATH" appends one line per message to a file (created if missing):
// label, a tab, body, a line feed. Labels and bodies are UTF-8; the caller
// converts the program's code page 1252 text before sending.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Size of the messages, and number of messages waiting, of a POSIX queue
// created by the listener: the whole message (label, tab and body) counts.
inline constexpr long kQueueMessageSize = 8192;
inline constexpr long kQueueMaxMessages = 10;

// How long a send waits when the queue is full (no one reading it) before
// it fails.
inline constexpr std::chrono::milliseconds kQueueSendTimeout{5000};

class MessageQueue {
public:
    virtual ~MessageQueue() = default;
    // Sends one message at once (no buffering). Throws platform::Error when
    // the message cannot be sent, among others when a POSIX queue stays
    // full for the send timeout. A message larger than the queue takes is
    // cut at a character boundary, not refused: progress messages are worth
    // more shortened than lost.
    virtual void send(std::string_view label, std::string_view body) = 0;

    // Opens the queue the name describes; throws platform::Error when it
    // cannot be opened (a POSIX queue that does not exist, a name of
    // neither form, a file that cannot be created).
    static std::unique_ptr<MessageQueue> open(std::string_view name,
                                              std::chrono::milliseconds send_timeout = kQueueSendTimeout);
};

}  // namespace platform
