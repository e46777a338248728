/*
 * Reads a value of one kind as another: text, number, logical, date or date with time. The
 * accessors switch on kind() and then take that alternative out of v_ with std::get, which throws
 * if the two disagree. Text is trimmed and parsed on each call, nothing being cached. A kind with
 * no sensible conversion, or text that does not parse, gives an empty or zero result rather than
 * an error.
 */
#include "xbase/value.h"
#include "xbase/blanks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace xbase {

std::string number_text(double n, int decimals) {
    if (!std::isfinite(n)) return "0";
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, n);
    std::string s = buf;
    // Zeros are stripped only behind a decimal point, so 100 with no decimals stays "100", while
    // "2.50" becomes "2.5" and "3.00" becomes "3".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A small negative number can round to "-0.00", which the stripping has cut to "-0".
    if (s == "-0") s = "0";
    return s;
}

namespace {

std::string_view trim(std::string_view s) { return trim_blanks(s); }

// xBase's VAL(): the leading number of a text, 0 when there is none.
double val(std::string_view text) {
    // The copy supplies the terminating null that strtod needs; parsing stops at the first
    // character that does not fit, so "12 kg" gives 12.
    std::string t(trim(text));
    return t.empty() ? 0.0 : std::strtod(t.c_str(), nullptr);
}

bool digits_only(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Blank text is a valid empty value, while nullopt means unreadable. Eight leading digits are
// tried before the ISO form, whose dashes fail that test.
std::optional<DateTime> parse_datetime(std::string_view t) {
    t = trim(t);
    if (t.empty()) return DateTime{};
    auto time_part = [](std::string_view hms, int& ms) {
        // "HHMMSS" or "HH:MM:SS[.mmm]"
        int h = 0, m = 0, s = 0, f = 0;
        if (hms.size() == 6 && digits_only(hms)) {
            h = std::atoi(std::string(hms.substr(0, 2)).c_str());
            m = std::atoi(std::string(hms.substr(2, 2)).c_str());
            s = std::atoi(std::string(hms.substr(4, 2)).c_str());
        } else if (std::sscanf(std::string(hms).c_str(), "%d:%d:%d.%d", &h, &m, &s, &f) < 2) {
            return false;
        }
        if (h > 23 || m > 59 || s > 59 || h < 0 || m < 0 || s < 0 || f < 0 || f > 999) return false;
        // Milliseconds since midnight: 13:05:09 gives ((13 * 60 + 5) * 60 + 9) * 1000 = 47109000.
        ms = ((h * 60 + m) * 60 + s) * 1000 + f;
        return true;
    };
    int ms = 0;
    if (t.size() >= 8 && digits_only(t.substr(0, 8))) {  // TTOC(x,1) or DTOS
        auto d = Date::parse_dtos(t.substr(0, 8));
        if (!d) return std::nullopt;
        if (t.size() > 8 && !time_part(t.substr(8), ms)) return std::nullopt;
        return DateTime{d->julian, ms};
    }
    if (t.size() >= 10) {
        auto d = Date::parse_iso(t.substr(0, 10));
        if (!d) return std::nullopt;
        // The character at index 10 separates date and time and is skipped unchecked; with nothing
        // after it the time stays midnight.
        if (t.size() > 11 && !time_part(t.substr(11), ms)) return std::nullopt;
        return DateTime{d->julian, ms};
    }
    return std::nullopt;
}

}  // namespace

bool Value::is_empty() const {
    switch (kind()) {
    case Kind::Blank:
    case Kind::Null: return true;
    case Kind::Text: return trim(std::get<std::string>(v_)).empty();
    case Kind::Number: return std::get<double>(v_) == 0.0;
    case Kind::Logical: return !std::get<bool>(v_);
    case Kind::Date: return std::get<xbase::Date>(v_).empty();
    case Kind::DateTime: return std::get<xbase::DateTime>(v_).empty();
    }
    return true;
}

std::string Value::text() const {
    switch (kind()) {
    case Kind::Text: return std::get<std::string>(v_);
    case Kind::Number: return number_text(std::get<double>(v_));
    case Kind::Logical: return std::get<bool>(v_) ? "T" : "F";
    case Kind::Date: return std::get<xbase::Date>(v_).dtos();
    case Kind::DateTime: return std::get<xbase::DateTime>(v_).ttoc1();
    default: return "";
    }
}

double Value::number() const {
    switch (kind()) {
    case Kind::Text: return val(std::get<std::string>(v_));
    case Kind::Number: return std::get<double>(v_);
    case Kind::Logical: return std::get<bool>(v_) ? 1.0 : 0.0;
    default: return 0.0;
    }
}

bool Value::logical() const {
    switch (kind()) {
    case Kind::Logical: return std::get<bool>(v_);
    case Kind::Number: return std::get<double>(v_) != 0.0;
    case Kind::Text: {
        auto t = trim(std::get<std::string>(v_));
        if (t.empty()) return false;
        // Skips the leading dot of ".T."; a lone "." is kept and reads as false.
        char c = t[0] == '.' && t.size() > 1 ? t[1] : t[0];
        return c == 'T' || c == 't' || c == 'Y' || c == 'y' || c == 'J' || c == 'j';
    }
    default: return false;
    }
}

xbase::Date Value::date() const {
    switch (kind()) {
    case Kind::Date: return std::get<xbase::Date>(v_);
    case Kind::DateTime: return std::get<xbase::DateTime>(v_).date();
    case Kind::Text: {
        auto t = trim(std::get<std::string>(v_));
        if (auto d = Date::parse_dtos(t)) return *d;
        if (auto d = Date::parse_iso(t)) return *d;
        return {};
    }
    default: return {};
    }
}

xbase::DateTime Value::datetime() const {
    switch (kind()) {
    case Kind::DateTime: return std::get<xbase::DateTime>(v_);
    case Kind::Date: return DateTime{std::get<xbase::Date>(v_).julian, 0};
    // Blank and unreadable text both end as the empty DateTime here, so callers cannot tell them
    // apart.
    case Kind::Text: return parse_datetime(std::get<std::string>(v_)).value_or(DateTime{});
    default: return {};
    }
}

}  // namespace xbase
