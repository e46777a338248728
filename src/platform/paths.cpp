// Windows-style paths resolved on this file system, and the pieces of such paths.
#include "platform/paths.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/charset.h"
#include "platform/detail.h"

namespace platform {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive(std::string_view p) {
    return p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

struct ParsedPath {
    bool absolute = false;
    std::vector<std::string> components;
};

// Splits a path into its components. "." is dropped and ".." takes away the
// component before it, as Windows reads a path; a relative path keeps the
// ".." that climb above the installation root, and the root has no parent.
ParsedPath parse(std::string_view winpath) {
    std::string p = utf8_name(winpath);
    ParsedPath parsed;
    size_t i = 0;
    if (has_drive(p)) {
        parsed.absolute = true;
        i = 2;
    }
    if (i < p.size() && is_separator(p[i])) parsed.absolute = true;
    while (i < p.size()) {
        size_t end = i;
        while (end < p.size() && !is_separator(p[end])) ++end;
        std::string part = p.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parsed.components.empty() && parsed.components.back() != "..")
                parsed.components.pop_back();
            else if (!parsed.absolute)
                parsed.components.push_back(part);
            continue;
        }
        parsed.components.push_back(std::move(part));
    }
    return parsed;
}

// Position just after the folder part of a path: after its last separator,
// or after a drive ("C:name").
size_t name_start(std::string_view p) {
    size_t sep = p.find_last_of("\\/");
    if (sep != std::string_view::npos) return sep + 1;
    return has_drive(p) ? 2 : 0;
}

// Position of the period that begins the extension of a file name, or npos.
// A name that begins with its only period (".profile") has no extension.
size_t extension_dot(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == 0 ? std::string_view::npos : dot;
}

bool stat_mode(std::string_view winpath, mode_t& mode) {
    struct stat st;
    if (::stat(resolve(winpath).c_str(), &st) != 0) return false;
    mode = st.st_mode;
    return true;
}

}  // namespace

fs::path resolve(std::string_view winpath) {
    ParsedPath parsed = parse(winpath);
    fs::path result = parsed.absolute ? fs::path("/") : fs::path();
    bool below_existing = true;   // every component so far was found on disk
    for (const std::string& part : parsed.components) {
        if (part == "..") {
            result /= part;
            continue;
        }
        if (below_existing) {
            if (auto found = detail::find_entry(result, part)) {
                result /= *found;
                continue;
            }
            below_existing = false;
        }
        result /= part;
    }
    return result.empty() ? fs::path(".") : result;
}

std::string current_directory() {
    std::string root = to_windows(fs::current_path());
    if (root.empty() || root.back() != '\\') root += '\\';
    return root;
}

std::string to_windows(const fs::path& p) {
    std::string s = p.string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

bool plain_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || is_separator(static_cast<char>(c)) || c == ':') return false;
    return true;
}

std::string join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    while (!a.empty() && is_separator(a.back())) a.remove_suffix(1);
    while (!b.empty() && is_separator(b.front())) b.remove_prefix(1);
    std::string out(a);
    out += '\\';
    out += b;
    return out;
}

std::string folder_of(std::string_view winpath) {
    return std::string(winpath.substr(0, name_start(winpath)));
}

std::string file_name_of(std::string_view winpath) {
    return std::string(winpath.substr(name_start(winpath)));
}

std::string stem_of(std::string_view winpath) {
    std::string name = file_name_of(winpath);
    size_t dot = extension_dot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string extension_of(std::string_view winpath) {
    std::string name = file_name_of(winpath);
    size_t dot = extension_dot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string force_extension(std::string_view winpath, std::string_view ext) {
    if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
    std::string out = folder_of(winpath) + stem_of(winpath);
    if (!ext.empty()) {
        out += '.';
        out += ext;
    }
    return out;
}

bool exists(std::string_view winpath) {
    mode_t mode;
    return stat_mode(winpath, mode);
}

bool is_directory(std::string_view winpath) {
    mode_t mode;
    return stat_mode(winpath, mode) && S_ISDIR(mode);
}

bool is_file(std::string_view winpath) {
    mode_t mode;
    return stat_mode(winpath, mode) && S_ISREG(mode);
}

}  // namespace platform
