/*
 * Turns values into index keys whose plain byte order is their sort order, and turns keys back
 * into readable text. Numbers, dates and datetimes share one 8-byte form, while character and
 * logical keys stay text. Seeking and describing both choose the form by the tag's type letter,
 * and the calendar functions link dates to the day numbers stored in keys.
 */
#include "xbase/cdx_key.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace xbase::cdx {

void encode_number(double v, char* out) {
    if (v == 0) v = 0;  // -0 sorts as +0
    uint64_t bits = std::bit_cast<uint64_t>(v);
    // Negative doubles grow in bit pattern as they fall in value, so inverting them restores the
    // order: 1.0 (3FF0...) becomes BFF0..., and -1.0 (BFF0...) becomes 400FFF..., which sorts
    // below it.
    bits = (bits & (uint64_t{1} << 63)) ? ~bits : bits ^ (uint64_t{1} << 63);
    for (int i = 7; i >= 0; --i, bits >>= 8) out[i] = static_cast<char>(bits & 0xFF);
}

std::string encode_number(double v) {
    std::string k(8, '\0');
    encode_number(v, k.data());
    return k;
}

double decode_number(std::string_view key) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i)
        bits = (bits << 8) | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0);
    bits = (bits & (uint64_t{1} << 63)) ? bits ^ (uint64_t{1} << 63) : ~bits;
    return std::bit_cast<double>(bits);
}

int32_t julian_of(int y, int m, int d) {
    // Fliegel and Van Flandern's conversion of the proleptic Gregorian calendar.
    int a = (14 - m) / 12;
    // Years run from March, so the leap day comes last: 2000-01-01 gives a = 1, yy = 6799, mm = 10
    // and the result 2451545.
    int yy = y + 4800 - a;
    int mm = m + 12 * a - 3;
    return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

void civil_of(int32_t jd, int& year, int& month, int& day) {
    int a = jd + 32044;
    int b = (4 * a + 3) / 146097;
    int c = a - 146097 * b / 4;
    int d = (4 * c + 3) / 1461;
    int e = c - 1461 * d / 4;
    int m = (5 * e + 2) / 153;
    day = e - (153 * m + 2) / 5 + 1;
    month = m + 3 - 12 * (m / 10);
    year = 100 * b + d - 4800 + m / 10;
}

std::string encode_seek_value(const Value& v, char key_type, uint16_t key_length) {
    switch (key_type) {
    case 'C': {
        // Blanks beyond the key's width change nothing; other bytes there
        // make a value that no key equals (the caller sees the length).
        std::string t = v.text();
        if (t.size() > key_length && t.find_first_not_of(' ', key_length) == std::string::npos) t.resize(key_length);
        return t;
    }
    case 'L': return v.logical() ? "T" : "F";
    case 'D': return encode_number(v.date().julian);
    case 'T': {
        DateTime t = v.datetime();
        // A plain date sought in a datetime tag means its midnight.
        if (v.kind() == Value::Kind::Date) t = DateTime{v.date().julian, 0};
        return encode_number(t.julian + t.millis / 86400000.0);
    }
    default: return encode_number(v.number());
    }
}

std::string describe_key(std::string_view key, char key_type) {
    char buf[64];
    switch (key_type) {
    case 'C': return std::string(key);
    case 'L': return key == "T" ? ".T." : ".F.";
    case 'D':
    case 'T': {
        double n = decode_number(key);
        // Day number 0 stands for the empty date and gives an empty text.
        if (n == 0) return "";
        int32_t jd = static_cast<int32_t>(std::floor(n));
        int y, m, d;
        civil_of(jd, y, m, d);
        if (key_type == 'D') {
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
        } else {
            // The day fraction is rarely exact in binary, so it is rounded to whole milliseconds:
            // .5 gives 43200000, shown as 12:00:00.000.
            long ms = std::lround((n - jd) * 86400000.0);
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02ld:%02ld:%02ld.%03ld", y, m, d,
                          ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
        }
        return buf;
    }
    default:
        std::snprintf(buf, sizeof buf, "%.10g", decode_number(key));
        return buf;
    }
}

}  // namespace xbase::cdx
