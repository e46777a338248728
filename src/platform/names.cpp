// Comparison, ordering and wildcard matching of names without regard to case.
// Names are compared by their upper-case characters, the way the Windows file
// systems of the installations order a folder ("_x" after "Z", "ß" as itself);
// names equal that way are ordered by their bytes so that every order is total.
#include "platform/charset.h"
#include "platform/detail.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace platform {

namespace {

std::u32string folded(std::string_view s) {
    std::u32string cps = code_points(s);
    for (char32_t& c : cps) c = upper_case(c);
    return cps;
}

// Lower case of code page 1252 bytes, for text that is not UTF-8.
char lower_1252(unsigned char b) {
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) return static_cast<char>(b + 0x20);
    if (b == 0x8A || b == 0x8C || b == 0x8E) return static_cast<char>(b + 0x10);
    if (b == 0x9F) return static_cast<char>(0xFF);
    return static_cast<char>(b);
}

// Classic wildcard match with one back-track point per star.
bool match(const std::u32string& mask, const std::u32string& name) {
    size_t m = 0, n = 0, star = std::u32string::npos, resume = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == U'*') {
            star = m++;
            resume = n;
        } else if (star != std::u32string::npos) {
            m = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == U'*') ++m;
    return m == mask.size();
}

}  // namespace

std::u32string detail::name_key(std::string_view name) { return folded(name); }

bool iequals(std::string_view a, std::string_view b) {
    return a == b || folded(a) == folded(b);
}

bool iless(std::string_view a, std::string_view b) {
    auto fa = folded(a), fb = folded(b);
    if (fa != fb) return fa < fb;
    return a < b;
}

std::string lower(std::string_view s) {
    if (is_utf8(s)) {
        std::u32string cps = code_points(s);
        for (char32_t& c : cps) c = lower_case(c);
        return to_utf8(cps);
    }
    std::string out(s);
    for (char& c : out) c = lower_1252(static_cast<unsigned char>(c));
    return out;
}

// Besides * and ?, two habits of Windows masks hold: "*.*" matches every
// name (also one without a period), and a mask ending in a period matches
// names without an extension ("*." matches "readme").
bool wildcard_match(std::string_view mask, std::string_view name) {
    if (mask == "*.*") return true;
    auto fmask = folded(mask), fname = folded(name);
    if (match(fmask, fname)) return true;
    if (!fmask.empty() && fmask.back() == U'.' && fname.find(U'.') == std::u32string::npos) {
        fmask.pop_back();
        return match(fmask, fname);
    }
    return false;
}

}  // namespace platform
