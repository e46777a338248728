/*
 * Converts between Julian day numbers, calendar parts and fixed-width text. Input text is split
 * into year, month and day and goes through from_ymd, which turns impossible dates into the empty
 * date; the parsers report that result as nullopt. In the other direction the accessors and
 * formatters test for empty first and then unpack the day number with ymd_of. DateTime adds
 * milliseconds since midnight and builds its text on the Date formatters.
 */
#include "xbase/date.h"

#include <ctime>

#include <cstdio>

namespace xbase {
namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Needs m in 1 to 12, as it indexes the table directly; from_ymd tests the month before calling
// it.
int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

struct Ymd { int y, m, d; };

// `v` (0 <= v < 10^width) as `width` decimal digits with leading zeros.
void put_digits(char* p, int v, int width) {
    for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
}

// Gregorian calendar from a Julian day number (Fliegel and Van Flandern).
Ymd ymd_of(int32_t jd) {
    // Years are counted from 1 March, so that the leap day falls at the end; b is the century, d
    // the year in it and m the month with March as 0. For 2440588, b = 67, d = 69, e = 306 and m =
    // 10, and m / 10 carries into the next year: 1970-01-01.
    int64_t a = int64_t{jd} + 32044;
    int64_t b = (4 * a + 3) / 146097;
    int64_t c = a - 146097 * b / 4;
    int64_t d = (4 * c + 3) / 1461;
    int64_t e = c - 1461 * d / 4;
    int64_t m = (5 * e + 2) / 153;
    return {static_cast<int>(100 * b + d - 4800 + m / 10), static_cast<int>(m + 3 - 12 * (m / 10)),
            static_cast<int>(e - (153 * m + 2) / 5 + 1)};
}

// Empty text gives false, so number() is not reached without digits.
bool digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

int number(std::string_view s) {
    int n = 0;
    for (char c : s) n = n * 10 + (c - '0');
    return n;
}

}  // namespace

Date Date::from_ymd(int y, int m, int d) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return Date{};
    // The reverse of ymd_of: a is 1 for January and February, which belong to the previous
    // March-based year. 1970-01-01 gives y2 = 6769 and m2 = 10, and the sum is 2440588.
    int a = (14 - m) / 12;
    int64_t y2 = y + 4800 - a;
    int64_t m2 = m + 12 * a - 3;
    return Date{static_cast<int32_t>(d + (153 * m2 + 2) / 5 + 365 * y2 + y2 / 4 - y2 / 100 + y2 / 400 - 32045)};
}

Date Date::local(std::chrono::system_clock::time_point t) {
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&s, &tm);
    return from_ymd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::optional<Date> Date::parse_dtos(std::string_view t) {
    // Holds for text of zero length too, and comes before the length test, so blanks of any length
    // give the empty date.
    if (t.find_first_not_of(' ') == std::string_view::npos) return Date{};
    if (t.size() != 8 || !digits(t)) return std::nullopt;
    Date d = from_ymd(number(t.substr(0, 4)), number(t.substr(4, 2)), number(t.substr(6, 2)));
    // Eight digits that name no day, such as 20230229 or 00000000, are malformed here, not empty.
    if (d.empty()) return std::nullopt;
    return d;
}

std::optional<Date> Date::parse_iso(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !digits(t.substr(0, 4)) || !digits(t.substr(5, 2)) ||
        !digits(t.substr(8, 2)))
        return std::nullopt;
    Date d = from_ymd(number(t.substr(0, 4)), number(t.substr(5, 2)), number(t.substr(8, 2)));
    if (d.empty()) return std::nullopt;
    return d;
}

int Date::year() const { return empty() ? 0 : ymd_of(julian).y; }
int Date::month() const { return empty() ? 0 : ymd_of(julian).m; }
int Date::day() const { return empty() ? 0 : ymd_of(julian).d; }

std::string Date::dtos() const {
    if (empty()) return std::string(8, ' ');
    Ymd v = ymd_of(julian);
    // Written digit by digit: dates are turned into text for every index
    // key and comparison that holds one.
    if (v.y >= 0) {
        std::string t(8, '0');
        put_digits(&t[0], v.y % 10000, 4);
        put_digits(&t[4], v.m, 2);
        put_digits(&t[6], v.d, 2);
        return t;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", v.y % 10000, v.m, v.d);
    return buf;
}

std::string Date::iso() const {
    if (empty()) return "";
    Ymd v = ymd_of(julian);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.y % 10000, v.m, v.d);
    return buf;
}

DateTime DateTime::from(Date d, int hour, int minute, int second, int millis) {
    // An empty date drops the time as well. Otherwise the parts are added without a range check:
    // 13:05:09.250 becomes 47109250.
    if (d.empty()) return DateTime{};
    return DateTime{d.julian, ((hour * 60 + minute) * 60 + second) * 1000 + millis};
}

std::string DateTime::iso() const {
    if (empty()) return "";
    int ms = millis;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%sT%02d:%02d:%02d.%03d", date().iso().c_str(), ms / 3600000,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return buf;
}

std::string DateTime::ttoc1() const {
    if (empty()) return std::string(14, ' ');
    int s = millis / 1000;
    // put_digits needs values that fit their width, so hours must stay below 100; other values go
    // through snprintf.
    if (s >= 0 && s < 100 * 3600) {
        std::string t = date().dtos();
        const size_t at = t.size();
        t.resize(at + 6);
        put_digits(&t[at], s / 3600, 2);
        put_digits(&t[at + 2], s / 60 % 60, 2);
        put_digits(&t[at + 4], s % 60, 2);
        return t;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%02d%02d%02d", date().dtos().c_str(), s / 3600, s / 60 % 60, s % 60);
    return buf;
}

}  // namespace xbase
