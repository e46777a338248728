#include "display.h"

#include <charconv>
#include <vector>

namespace noxqueue {

namespace {

constexpr int kBarWidth = 30;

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

// "key: p1 | p2" for a key with parameters, the key alone otherwise.
std::string key_and_parameters(const std::vector<std::string>& parts) {
    std::string text = parts.front();
    for (size_t i = 1; i < parts.size(); ++i) text += (i == 1 ? ": " : " | ") + parts[i];
    return text;
}

}  // namespace

void Display::show(std::string_view message) {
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
        line(terminal_ ? "\033[1;31mFEHLER: " + body + "\033[0m" : "FEHLER: " + body);
        return;
    }
    if (label == "nachricht" || label == "nachrichtparameter" || label == "nachrichtwoerterbuch" ||
        label == "fortschritt") {
        line(key_and_parameters(parts));
        return;
    }
    line((label.empty() ? std::string() : printable(label) + ": ") + body);
}

void Display::line(const std::string& text) {
    end_progress_line();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void Display::progress(const std::string& key, long item, long total) {
    long shown = item < 0 ? 0 : (item > total ? total : item);
    int filled = static_cast<int>(shown * kBarWidth / total);
    std::string bar = key + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') +
                      "] " + std::to_string(item) + "/" + std::to_string(total);
    if (!terminal_) {
        std::fprintf(out_, "%s\n", bar.c_str());
    } else {
        if (progress_open_ && key != progress_key_) end_progress_line();
        std::fprintf(out_, "\r\033[K%s", bar.c_str());
        progress_key_ = key;
        progress_open_ = item < total;
        if (!progress_open_) std::fputc('\n', out_);
    }
    std::fflush(out_);
}

void Display::end_progress_line() {
    if (!progress_open_) return;
    std::fputc('\n', out_);
    progress_open_ = false;
}

}  // namespace noxqueue
