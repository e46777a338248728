// Calendar dates and datetimes as xBase stores them: a Julian day number
// (2440588 = 1970-01-01) and milliseconds since midnight. Day 0 is the empty
// date.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xbase {

struct Date {
    int32_t julian = 0;  // 0 = empty date

    static Date from_ymd(int year, int month, int day);  // invalid -> empty
    // The calendar day of a moment in the local time zone, and today's.
    static Date local(std::chrono::system_clock::time_point t);
    static Date today() { return local(std::chrono::system_clock::now()); }
    // "YYYYMMDD" as stored in a D field; blanks -> empty; nullopt if malformed.
    static std::optional<Date> parse_dtos(std::string_view text);
    // "YYYY-MM-DD"; nullopt if malformed.
    static std::optional<Date> parse_iso(std::string_view text);

    bool empty() const { return julian == 0; }
    int year() const;
    int month() const;
    int day() const;
    std::string dtos() const;  // "YYYYMMDD", 8 blanks when empty
    std::string iso() const;   // "YYYY-MM-DD", "" when empty
    Date plus_days(int days) const { return empty() ? *this : Date{julian + days}; }

    auto operator<=>(const Date&) const = default;
};

struct DateTime {
    int32_t julian = 0;        // 0 = empty
    int32_t millis = 0;        // since midnight

    static DateTime from(Date d, int hour = 0, int minute = 0, int second = 0, int millis = 0);
    bool empty() const { return julian == 0 && millis == 0; }
    Date date() const { return Date{julian}; }
    std::string iso() const;   // "YYYY-MM-DDTHH:MM:SS.mmm", "" when empty
    std::string ttoc1() const; // "YYYYMMDDHHMMSS" (TTOC(x,1)), 14 blanks when empty

    auto operator<=>(const DateTime&) const = default;
};

}  // namespace xbase
