// Internal: how field values are stored in record bytes, both ways.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "xbase/dbf_header.h"
#include "xbase/value.h"

namespace xbase {

class MemoFile;

// Inline: every field read asks whether its field is null.
inline bool bit_set(std::string_view record, const DbfHeader& h, int bit) {
    if (bit < 0 || h.nullflags_offset < 0) return false;
    const size_t at = static_cast<size_t>(h.nullflags_offset) + static_cast<size_t>(bit / 8);
    return (static_cast<unsigned char>(record[at]) >> (bit % 8)) & 1;
}
void put_bit(std::string& record, const DbfHeader& h, int bit, bool on);

inline bool is_null(std::string_view record, const DbfHeader& h, const FieldLayout& f) {
    return f.null_bit >= 0 && bit_set(record, h, f.null_bit);
}
// Only blanks on disk (binary fields: only blanks or only zeros), never filled.
bool is_blank(std::string_view record, const FieldLayout& f);

// Memo reference of a memo field (0: no memo).
uint32_t memo_ref(std::string_view record, const DbfHeader& h, const FieldLayout& f);
void put_memo_ref(std::string& record, const DbfHeader& h, const FieldLayout& f, uint32_t block);
// Block type a memo of this field gets.
uint32_t memo_type_of(const FieldDef& f);

// The plain decimal a text starts with: an optional sign, 1 to 15 digits
// and at most one decimal point ('.', and ',' too when `comma`), read
// without strtod: the digits as a whole number are exact in a double, and
// so is their power of ten, so their quotient is the correctly rounded
// value strtod gives. `length`: the characters it takes. Nullopt when the
// text starts with no such number (no digit, or more than 15).
// Inline: every stored number is read through it.
struct PlainDecimal {
    double value;
    size_t length;
};
inline std::optional<PlainDecimal> leading_plain_decimal(std::string_view text, bool comma) {
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
    uint64_t digits = 0;
    int count = 0, decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c - '0') <= 9) {
            if (++count > 15) return std::nullopt;
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            decimals += point;
        } else if ((c == '.' || (comma && c == ',')) && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (count == 0) return std::nullopt;
    const double n = static_cast<double>(digits) / powers[decimals];
    return PlainDecimal{negative ? -n : n, i};
}

// A number as an N/F field of this width stores it: right aligned with the
// field's decimals, or asterisks when it does not fit.
std::string format_number(double n, uint16_t width, uint8_t decimals);

// The field bytes of a blank record (nullable fields become null, as xBase's
// APPEND BLANK leaves them).
std::string blank_record(const DbfHeader& h);
void put_blank(std::string& record, const DbfHeader& h, const FieldLayout& f);

// Decodes a field; memo fields read their memo from `memo` (nullptr: the
// table has none). `table` is named in errors.
Value decode_field(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                   const std::filesystem::path& table);
// The number of a field, as decode_field(...).number() gives it; stored
// numbers (N and F fields) are read from their text without a Value.
double decode_field_number(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                           const std::filesystem::path& table);
// The date, date and time, and logical value of a field, as
// decode_field(...).date(), .datetime(), .logical() give them; fields of
// that type are read from their bytes without a Value.
Date decode_field_date(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                       const std::filesystem::path& table);
DateTime decode_field_datetime(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                               const std::filesystem::path& table);
bool decode_field_logical(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                          const std::filesystem::path& table);
// Whether a field is empty, as decode_field(...).is_empty() says; character
// fields and stored numbers are judged from their bytes without a Value.
bool field_is_empty(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                    const std::filesystem::path& table);
// Text of a field as xBase's field access gives it (C full width, V actual).
std::string field_text(std::string_view record, const DbfHeader& h, const FieldLayout& f, MemoFile* memo,
                       const std::filesystem::path& table);

// Stores a value. Throws InvalidArgument when it cannot be stored (null in a
// field without null support, a number beyond an integer field, ...).
void encode_field(std::string& record, const DbfHeader& h, const FieldLayout& f, const Value& v, MemoFile* memo,
                  const std::filesystem::path& table);

}  // namespace xbase
