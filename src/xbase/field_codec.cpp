#include "xbase/field_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "xbase/error.h"
#include "xbase/memo_file.h"
#include "xbase/os_file.h"
#include "xbase/blanks.h"

namespace xbase {

namespace {

// Fields whose bytes are binary numbers rather than text.
[[gnu::always_inline]] inline bool binary_encoded(const FieldLayout& f) {
    switch (f.def.type) {
    case ftype::Integer: case ftype::Double: case ftype::Currency: case ftype::DateTime:
    case ftype::Varchar: case ftype::Varbinary: return true;
    case ftype::Memo: case ftype::General: case ftype::Blob: return f.def.length == 4;
    default: return false;
    }
}

std::string_view bytes_of(std::string_view record, const FieldLayout& f) {
    return record.substr(f.offset, f.def.length);
}

std::string_view trim(std::string_view s) { return trim_blanks(s); }

[[noreturn]] void refuse(const std::filesystem::path& table, const FieldLayout& f, const std::string& why) {
    throw Error(ErrorKind::InvalidArgument, table, "field " + f.def.name + ": " + why);
}

std::string_view varlen_bytes(std::string_view record, const DbfHeader& h, const FieldLayout& f) {
    std::string_view b = bytes_of(record, f);
    if (f.varlen_bit >= 0 && bit_set(record, h, f.varlen_bit)) {
        size_t n = static_cast<unsigned char>(b.back());
        return b.substr(0, std::min(n, b.size() - 1));
    }
    return b;
}

double decode_number_text(std::string_view s) {
    // Most fields are short and mostly blank: the leading blanks eight
    // bytes at a time, then the common form of a stored number (a plain
    // decimal followed by nothing but blanks) read without strtod.
    const size_t first = first_other_than(s, ' ');
    if (first == s.size()) return 0.0;
    const std::string_view rest = s.substr(first);
    if (const auto n = leading_plain_decimal(rest, true)) {
        size_t i = n->length;
        while (i < rest.size() && rest[i] == ' ') ++i;
        if (i == rest.size()) return n->value;
    }
    // Anything else (more digits, an exponent, stray characters) is left
    // to strtod. A text with an asterisk (a number too wide for its field)
    // reads as 0.
    size_t end = s.size();
    while (end > first && s[end - 1] == ' ') --end;
    const std::string_view t = s.substr(first, end - first);
    if (t.find('*') != std::string_view::npos) return 0.0;
    char buf[256];   // N and F fields are at most 20 bytes wide; wider text is cut
    const size_t n = std::min(t.size(), sizeof buf - 1);
    for (size_t i = 0; i < n; ++i) buf[i] = t[i] == ',' ? '.' : t[i];
    buf[n] = '\0';
    return std::strtod(buf, nullptr);
}

}  // namespace

void put_bit(std::string& record, const DbfHeader& h, int bit, bool on) {
    if (bit < 0 || h.nullflags_offset < 0) return;
    size_t at = static_cast<size_t>(h.nullflags_offset) + bit / 8;
    auto b = static_cast<unsigned char>(record[at]);
    b = on ? (b | (1u << (bit % 8))) : (b & ~(1u << (bit % 8)));
    record[at] = static_cast<char>(b);
}

bool is_blank(std::string_view record, const FieldLayout& f) {
    std::string_view b = bytes_of(record, f);
    bool spaces = first_other_than(b, ' ') == b.size();
    if (spaces || !binary_encoded(f)) return spaces;
    return first_other_than(b, '\0') == b.size();
}

uint32_t memo_ref(std::string_view record, const DbfHeader& h, const FieldLayout& f) {
    std::string_view b = bytes_of(record, f);
    if (b.size() == 4) {
        if (b == "    ") return 0;
        return os::le32(b.data());
    }
    std::string_view t = trim(b);
    uint64_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<uint64_t>(c - '0');
        if (n > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(n);
}

void put_memo_ref(std::string& record, const DbfHeader& h, const FieldLayout& f, uint32_t block) {
    char* d = &record[f.offset];
    if (f.def.length == 4) {
        os::put_le32(d, block);
    } else if (block == 0) {
        std::memset(d, ' ', f.def.length);
    } else {
        std::string digits = std::to_string(block);
        std::memset(d, ' ', f.def.length);
        size_t n = std::min<size_t>(digits.size(), f.def.length);
        std::memcpy(d + f.def.length - n, digits.data() + digits.size() - n, n);
    }
}

uint32_t memo_type_of(const FieldDef& f) { return MemoFile::kText; }

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Writes `ganz`, a point and `bruch` as `decimals` digits (none without
// decimals) with a minus sign when `negative`, right aligned in `width`
// bytes at `out` and blanks before; false when they do not fit.
bool put_fixed(char* out, uint16_t width, uint64_t ganz, uint64_t bruch, uint8_t decimals, bool negative) {
    char* p = out + width;
    auto put = [&](char c) {
        if (p == out) return false;
        *--p = c;
        return true;
    };
    if (decimals > 0) {
        for (int d = 0; d < decimals; ++d, bruch /= 10)
            if (!put(static_cast<char>('0' + bruch % 10))) return false;
        if (!put('.')) return false;
    }
    do {
        if (!put(static_cast<char>('0' + ganz % 10))) return false;
        ganz /= 10;
    } while (ganz != 0);
    if (negative && !put('-')) return false;
    while (p != out) *--p = ' ';
    return true;
}

// Writes `n` right aligned into `width` bytes at `out` (asterisks when it
// does not fit): printf's %.*f without the locale and format parsing.
void put_number(char* out, double n, uint16_t width, uint8_t decimals) {
    // Below 1e15 a whole number survives the round trip through an integer.
    auto whole = [](double x) { return std::fabs(x) < 1e15 && static_cast<double>(static_cast<int64_t>(x)) == x; };
    bool fits = false;
    if (whole(n)) {
        // A whole number, the common case: its digits and the decimal
        // zeros as to_chars gives them, written directly. Never "-0": a
        // whole number below 0 is not 0.
        fits = put_fixed(out, width, static_cast<uint64_t>(std::fabs(n)), 0, decimals, n < 0);
    } else if (const double k = decimals <= 15 ? n * kPowersOfTen[decimals] : 0.5; whole(k)) {
        // A number whose value times 10^decimals is a whole number below
        // 1e15 (12.5 with 2 decimals): the product is rounded at most by a
        // quarter, so the decimals to_chars gives are those of the whole
        // number, written with the point before the last decimals ("0.05":
        // a zero before the point). k is not 0, so no "-0" either.
        const auto u = static_cast<uint64_t>(std::fabs(k));
        const auto teiler = static_cast<uint64_t>(kPowersOfTen[decimals]);
        fits = put_fixed(out, width, u / teiler, u % teiler, decimals, n < 0);
    } else if (std::isfinite(n) && std::fabs(n) < 1e300) {
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed, static_cast<int>(decimals));
        if (r.ec == std::errc()) {
            const char* begin = buf;
            if (buf[0] == '-' && std::all_of(buf + 1, r.ptr, [](char c) { return c == '0' || c == '.'; }))
                ++begin;   // no "-0.00"
            const size_t len = static_cast<size_t>(r.ptr - begin);
            if (len <= width) {
                std::memset(out, ' ', width - len);
                std::memcpy(out + width - len, begin, len);
                fits = true;
            }
        }
    }
    if (!fits) std::memset(out, '*', width);
}

}  // namespace

std::string format_number(double n, uint16_t width, uint8_t decimals) {
    std::string s(width, ' ');
    put_number(s.data(), n, width, decimals);
    return s;
}

void put_blank(std::string& record, const DbfHeader& h, const FieldLayout& f) {
    std::memset(&record[f.offset], binary_encoded(f) ? '\0' : ' ', f.def.length);
    put_bit(record, h, f.varlen_bit, true);   // a V/Q field of length 0
}

double decode_field_number(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                           const std::filesystem::path& table) {
    // A blank number field reads as 0 here as its blank Value does.
    if ((f.def.type == ftype::Numeric || f.def.type == ftype::Float) && !is_null(record, h, f))
        return decode_number_text(bytes_of(record, f));
    return decode_field(record, h, f, memo, table).number();
}

Date decode_field_date(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                       const std::filesystem::path& table) {
    if (f.def.type == ftype::Date && !is_null(record, h, f)) {
        // As Date::parse_dtos reads it (blank: the empty date; anything
        // but eight digits of a valid day: the empty date too), the eight
        // bytes tested at once.
        if (f.def.length != 8) return is_blank(record, f) ? Date{} : Date::parse_dtos(bytes_of(record, f)).value_or(Date{});
        uint64_t w;
        std::memcpy(&w, record.data() + f.offset, 8);
        constexpr uint64_t ones = 0x0101010101010101ull;
        const uint64_t low = w - 0x30 * ones, high = w + 0x46 * ones;   // a byte below '0' / above '9' sets its top bit
        if (((low | high) & 0x80 * ones) != 0 || (w & 0x80 * ones) != 0) return Date{};
        const char* b = record.data() + f.offset;
        auto d = [b](int i) { return b[i] - '0'; };
        return Date::from_ymd(d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3), d(4) * 10 + d(5), d(6) * 10 + d(7));
    }
    return decode_field(record, h, f, memo, table).date();
}

DateTime decode_field_datetime(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                               const std::filesystem::path& table) {
    if (f.def.type == ftype::DateTime && !is_null(record, h, f)) {
        if (is_blank(record, f)) return DateTime{};
        const char* b = record.data() + f.offset;
        return DateTime{static_cast<int32_t>(os::le32(b)), static_cast<int32_t>(os::le32(b + 4))};
    }
    return decode_field(record, h, f, memo, table).datetime();
}

bool decode_field_logical(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                          const std::filesystem::path& table) {
    if (f.def.type == ftype::Logical && !is_null(record, h, f)) {
        if (is_blank(record, f)) return false;
        const char c = record[f.offset];
        return c == 'T' || c == 't' || c == 'Y' || c == 'y';
    }
    return decode_field(record, h, f, memo, table).logical();
}

bool field_is_empty(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                    const std::filesystem::path& table) {
    // Text and stored numbers from their bytes, as their Value would say:
    // a character field is empty when it holds only blanks, a number when
    // it reads as 0 (blank and asterisks included).
    if (!is_null(record, h, f)) {
        if (f.def.type == ftype::Character) return first_other_than(bytes_of(record, f), ' ') == f.def.length;
        if (f.def.type == ftype::Numeric || f.def.type == ftype::Float) return decode_number_text(bytes_of(record, f)) == 0.0;
    }
    return decode_field(record, h, f, memo, table).is_empty();
}

std::string blank_record(const DbfHeader& h) {
    std::string r(h.record_length, ' ');
    if (h.nullflags_offset >= 0) std::memset(&r[h.nullflags_offset], 0, h.nullflags_length);
    for (const auto& f : h.fields) {
        put_blank(r, h, f);
        put_bit(r, h, f.null_bit, true);
    }
    return r;
}

Value decode_field(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                   const std::filesystem::path& table) {
    if (is_null(record, h, f)) return Value::null();
    if (is_blank(record, f)) return Value::blank();
    std::string_view b = bytes_of(record, f);
    switch (f.def.type) {
    case ftype::Character: return Value(b);
    case ftype::Varchar:
    case ftype::Varbinary: return Value(varlen_bytes(record, h, f));
    case ftype::Numeric:
    case ftype::Float: return Value(decode_number_text(b));
    case ftype::Integer: return Value(static_cast<double>(static_cast<int32_t>(os::le32(b.data()))));
    case ftype::Double: {
        double d;
        std::memcpy(&d, b.data(), 8);
        return Value(d);
    }
    case ftype::Currency: {
        int64_t v;
        std::memcpy(&v, b.data(), 8);
        return Value(static_cast<double>(v) / 10000.0);
    }
    case ftype::Date: return Value(Date::parse_dtos(b).value_or(Date{}));
    case ftype::DateTime:
        return Value(DateTime{static_cast<int32_t>(os::le32(b.data())), static_cast<int32_t>(os::le32(b.data() + 4))});
    case ftype::Logical: {
        char c = b[0];
        return Value(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    case ftype::Memo:
    case ftype::General:
    case ftype::Blob: {
        uint32_t block = memo_ref(record, h, f);
        if (block == 0) return Value::blank();
        if (!memo) throw Error(ErrorKind::MemoMissing, table, "field " + f.def.name + " refers to a memo, but the table has no memo file");
        return Value(memo->read(block));
    }
    default: throw Error(ErrorKind::DamagedRecord, table, "field " + f.def.name + " has an unknown type");
    }
}

std::string field_text(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                       const std::filesystem::path& table) {
    // Text-encoded fields as they stand: C full width, N and F right aligned.
    if (f.def.type == ftype::Character || f.def.type == ftype::Numeric || f.def.type == ftype::Float)
        return is_null(record, h, f) ? std::string() : std::string(bytes_of(record, f));
    return decode_field(record, h, f, memo, table).text();
}

void encode_field(std::string& record, const DbfHeader& h, const FieldLayout& f, const Value& v, MemoFile* memo,
                  const std::filesystem::path& table) {
    if (v.is_null()) {
        if (f.null_bit < 0) refuse(table, f, "the field does not accept null values");
        if (f.def.is_memo()) put_memo_ref(record, h, f, 0);
        put_blank(record, h, f);
        put_bit(record, h, f.null_bit, true);
        return;
    }
    put_bit(record, h, f.null_bit, false);
    char* d = &record[f.offset];
    const size_t len = f.def.length;
    if (v.is_blank() && !f.def.is_memo()) {
        put_blank(record, h, f);
        return;
    }
    switch (f.def.type) {
    case ftype::Character: {
        const std::string* given = v.text_if();
        std::string converted = given ? std::string() : v.text();
        const std::string& t = given ? *given : converted;
        std::memset(d, ' ', len);
        std::memcpy(d, t.data(), std::min(len, t.size()));
        return;
    }
    case ftype::Varchar:
    case ftype::Varbinary: {
        std::string t = v.text();
        std::memset(d, 0, len);
        std::memcpy(d, t.data(), std::min(len, t.size()));
        bool shorter = t.size() < len;
        if (shorter) d[len - 1] = static_cast<char>(t.size());
        put_bit(record, h, f.varlen_bit, shorter);
        return;
    }
    case ftype::Numeric:
    case ftype::Float: {
        put_number(d, v.number(), f.def.length, f.def.decimals);
        return;
    }
    case ftype::Integer: {
        double n = std::round(v.number());
        if (!(n >= -2147483648.0 && n <= 2147483647.0)) refuse(table, f, "the number does not fit an integer field");
        os::put_le32(d, static_cast<uint32_t>(static_cast<int32_t>(n)));
        return;
    }
    case ftype::Double: {
        double n = v.number();
        std::memcpy(d, &n, 8);
        return;
    }
    case ftype::Currency: {
        double n = std::round(v.number() * 10000.0);
        if (!(std::fabs(n) < 9.2e18)) refuse(table, f, "the amount does not fit a currency field");
        int64_t c = static_cast<int64_t>(n);
        std::memcpy(d, &c, 8);
        return;
    }
    case ftype::Date: {
        Date date = v.date();
        if (date.empty() && !v.is_empty()) refuse(table, f, "'" + v.text() + "' is not a date");
        std::memcpy(d, date.dtos().data(), 8);
        return;
    }
    case ftype::DateTime: {
        DateTime t = v.datetime();
        if (t.empty() && !v.is_empty()) refuse(table, f, "'" + v.text() + "' is not a date and time");
        os::put_le32(d, static_cast<uint32_t>(t.julian));
        os::put_le32(d + 4, static_cast<uint32_t>(t.millis));
        return;
    }
    case ftype::Logical: d[0] = v.logical() ? 'T' : 'F'; return;
    case ftype::Memo:
    case ftype::General:
    case ftype::Blob: {
        std::string t = v.is_blank() ? std::string() : v.text();
        uint32_t old = memo_ref(record, h, f);
        if (t.empty()) {
            put_memo_ref(record, h, f, 0);
            return;
        }
        if (!memo) throw Error(ErrorKind::MemoMissing, table, "the table has no memo file for field " + f.def.name);
        put_memo_ref(record, h, f, memo->write(old, t, memo_type_of(f.def)));
        return;
    }
    default: refuse(table, f, "values of this field type cannot be stored");
    }
}

}  // namespace xbase
