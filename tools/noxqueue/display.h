// How the listener shows the messages of an update to a person: the key and
// its parameters, progress as a bar, failures set apart.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace noxqueue {

class Display {
public:
    // On a terminal progress bars are redrawn in place and failures are
    // coloured; elsewhere every message is one plain line.
    Display(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
    ~Display() { end_progress_line(); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // One message as received: label, a tab, body.
    void show(std::string_view message);
    bool saw_failure() const { return saw_failure_; }

private:
    void line(const std::string& text);
    void progress(const std::string& key, long item, long total);
    void end_progress_line();

    std::FILE* out_;
    bool terminal_;
    bool progress_open_ = false;   // a bar is drawn and its line not yet ended
    std::string progress_key_;
    bool saw_failure_ = false;
};

}  // namespace noxqueue
