// How the listener shows the messages of an update to a person: the text of
// each key with its parameters, the data directory being updated as a
// heading, the steps of that directory (and a step's own progress, such as
// the sensor tables) as a bar, failures set apart.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "texts.h"

namespace noxqueue {

class Display {
public:
    // On a terminal (`columns` wide) the bar stays on the last line and is
    // redrawn in place, and headings and failures are highlighted; elsewhere
    // every message is one plain line and a bar is printed as a line each
    // time it has grown by a tenth, and at its end.
    Display(std::FILE* out, bool terminal, Language language, int columns = 80)
        : out_(out), terminal_(terminal), language_(language), columns_(columns) {}
    ~Display() { finish(); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // One message as received: label, a tab, body.
    void show(std::string_view message);
    // Ends a bar left on the terminal's last line, so that what is written
    // next starts on a line of its own.
    void finish() { end_status_line(); }
    bool saw_failure() const { return saw_failure_; }
    bool saw_message() const { return saw_message_; }

private:
    struct Bar {
        std::string key;
        long item = 0;
        long total = 0;
        long printed_tenth = -1;   // without a terminal: the last tenth printed
    };

    void line(const std::string& text);
    void heading(const std::string& text);
    void progress(const std::string& key, long item, long total);
    void print_when_grown(Bar& bar, const std::string& indent);
    std::string drawn(const Bar& bar, int width) const;
    void draw_status_line();
    void end_status_line();

    std::FILE* out_;
    bool terminal_;
    Language language_;
    int columns_;
    std::optional<Bar> steps_;   // the steps of the current data directory
    std::optional<Bar> part_;    // the current step's own progress
    bool status_drawn_ = false;  // a bar is on the terminal's last line
    bool saw_failure_ = false;
    bool saw_message_ = false;
};

}  // namespace noxqueue
