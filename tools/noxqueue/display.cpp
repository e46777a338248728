#include "display.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace noxqueue {

namespace {

constexpr int kStepBarWidth = 30;
constexpr int kPartBarWidth = 10;   // beside the step bar on a terminal

// Control characters in a message could move the cursor or change the
// terminal's state: they are shown as '?'. That covers C0, DEL and the C1
// range in its UTF-8 form.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '?';
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::vector<std::string> split(std::string_view body, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = body.find(sep, start);
        parts.emplace_back(body.substr(start, pos - start));
        if (pos == std::string_view::npos) return parts;
        start = pos + 1;
    }
}

bool parse_number(const std::string& s, long& value) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size();
}

// The number of characters of a UTF-8 text: its bytes but the continuation bytes.
int characters(const std::string& text) {
    int n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The first `columns` characters of a UTF-8 text, so that a status line
// never wraps (a wrapped line cannot be redrawn in place).
std::string fitted(const std::string& text, int columns) {
    int seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;   // continuation byte
        if (seen++ == columns) return text.substr(0, i);
    }
    return text;
}

bool is_message_label(const std::string& label) {
    return label == "nachricht" || label == "nachrichtparameter" || label == "nachrichtwoerterbuch" ||
           label == "fortschritt";
}

}  // namespace

void Display::show(std::string_view message) {
    saw_message_ = true;
    size_t tab = message.find('\t');
    std::string label(tab == std::string_view::npos ? std::string_view() : message.substr(0, tab));
    std::string_view raw_body = tab == std::string_view::npos ? message : message.substr(tab + 1);
    while (!raw_body.empty() && (raw_body.back() == '\n' || raw_body.back() == '\r'))
        raw_body.remove_suffix(1);   // the error line carries its line ending
    std::string body = printable(raw_body);
    auto parts = split(body, '#');

    if (label == "fortschritt" && parts.size() == 3) {
        long item, total;
        if (parse_number(parts[1], item) && parse_number(parts[2], total) && total > 0) {
            progress(parts[0], item, total);
            return;
        }
    }
    if (label == "fehler") {
        saw_failure_ = true;
        const std::string text = failure_label(language_) + ": " + body;
        line(terminal_ ? "\033[1;31m" + text + "\033[0m" : text);
        return;
    }
    if (is_message_label(label)) {
        const std::string text = readable(parts, language_, label == "nachrichtwoerterbuch");
        if (parts.front() == kDirectoryKey) heading(text);
        else line(text);
        return;
    }
    line((label.empty() ? std::string() : printable(label) + ": ") + body);
}

void Display::line(const std::string& text) {
    if (status_drawn_) std::fputs("\r\033[K", out_);
    std::fprintf(out_, "%s\n", text.c_str());
    status_drawn_ = false;
    if (terminal_ && (steps_ || part_)) draw_status_line();
    std::fflush(out_);
}

// A new data directory: the bar of the one before stays as it ended.
void Display::heading(const std::string& text) {
    end_status_line();
    steps_.reset();
    part_.reset();
    line(terminal_ ? "\033[1m" + text + "\033[0m" : text);
}

void Display::progress(const std::string& key, long item, long total) {
    // A bar starts anew when its count changes or it goes back.
    auto update = [&](std::optional<Bar>& bar) -> Bar& {
        if (!bar || bar->key != key || bar->total != total || item < bar->item) bar = Bar{key};
        bar->item = item;
        bar->total = total;
        return *bar;
    };
    if (key == kStepKey) {
        const bool next_step = !steps_ || steps_->item != item;
        Bar& steps = update(steps_);
        if (next_step) part_.reset();   // a step's own progress ends with it
        if (!terminal_) print_when_grown(steps, "");
    } else {
        Bar& part = update(part_);
        if (!terminal_) print_when_grown(part, steps_ ? "  " : "");
    }
    if (terminal_) draw_status_line();
    std::fflush(out_);
}

void Display::print_when_grown(Bar& bar, const std::string& indent) {
    const long shown = bar.item < 0 ? 0 : (bar.item > bar.total ? bar.total : bar.item);
    const long tenth = shown * 10 / bar.total;
    if (tenth <= bar.printed_tenth) return;
    bar.printed_tenth = tenth;
    std::fprintf(out_, "%s%s\n", indent.c_str(), drawn(bar, kStepBarWidth).c_str());
}

std::string Display::drawn(const Bar& bar, int width) const {
    const long shown = bar.item < 0 ? 0 : (bar.item > bar.total ? bar.total : bar.item);
    const int filled = static_cast<int>(shown * width / bar.total);
    const std::string label = text_of(bar.key, language_).value_or(bar.key);
    return label + " [" + std::string(filled, '#') + std::string(width - filled, '-') + "] " +
           std::to_string(bar.item) + "/" + std::to_string(bar.total);
}

// The bars are narrowed so that the line, labels and counts included, fits
// the terminal: the step's own bar gets a third of the room, the steps the rest.
void Display::draw_status_line() {
    const int room = columns_ - 1;
    std::string text;
    if (steps_ && part_) {
        const int spare = std::max(0, room - characters(drawn(*steps_, 0)) - 2 - characters(drawn(*part_, 0)));
        const int part_width = std::min(kPartBarWidth, spare / 3);
        const int step_width = std::min(kStepBarWidth, spare - part_width);
        text = drawn(*steps_, step_width) + "  " + drawn(*part_, part_width);
    } else {
        const Bar& bar = steps_ ? *steps_ : *part_;
        text = drawn(bar, std::min(kStepBarWidth, std::max(0, room - characters(drawn(bar, 0)))));
    }
    std::fprintf(out_, "\r\033[K%s", fitted(text, room).c_str());
    status_drawn_ = true;
}

void Display::end_status_line() {
    if (!status_drawn_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
    status_drawn_ = false;
}

}  // namespace noxqueue
