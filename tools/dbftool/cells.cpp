/*
 * Turns one field of a raw record into a Cell, a kind plus finished text, which the JSON and CSV
 * functions then render without knowing the field type. cell_of() settles null first, decodes the
 * value and chooses the text by type. Code page conversion, hex and number formatting all happen
 * there, so both outputs show the same digits and characters.
 */
#include "cells.h"

#include <cmath>
#include <cstdio>

#include "platform/json.h"
#include "xbase/codepage.h"
#include "xbase/field_codec.h"

namespace dbftool {

using namespace xbase;

namespace {

std::string hex(std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        // A plain char may be negative, and c >> 4 would then index before the table; as unsigned,
        // 0xE5 gives "E5".
        auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Cell text(std::string s) { return {Cell::Kind::Text, std::move(s)}; }

Cell number(double n, int decimals) {
    // NaN and infinity have no JSON number form, so they become a null cell.
    if (!std::isfinite(n)) return {};
    return {Cell::Kind::Number, xbase::number_text(n, decimals)};
}

}  // namespace

std::string field_name(const FieldDef& field) { return to_utf8(field.name, 1252); }

// Follows the conventions of the engine's test vectors.
Cell cell_of(TableFileImpl& t, std::string_view rec, size_t index) {
    const DbfHeader& h = t.header();
    const FieldLayout& f = h.fields[index];
    if (is_null(rec, h, f)) return {};
    const FieldDef& d = f.def;
    Value v = t.decode(rec, index);
    // A table that reports code page 0 is read as 1252.
    const int cp = t.code_page() ? t.code_page() : 1252;
    switch (d.type) {
    case ftype::Character: {
        // Taken from the record at full field width, so padding stays in the text.
        std::string_view raw = rec.substr(f.offset, d.length);
        return text(d.binary ? hex(raw) : to_utf8(raw, cp));
    }
    case ftype::Varchar: case ftype::Memo: return text(d.binary ? hex(v.text()) : to_utf8(v.text(), cp));
    case ftype::Varbinary: case ftype::General: case ftype::Blob: return text(hex(v.text()));
    case ftype::Numeric: case ftype::Float: {
        std::string_view raw = rec.substr(f.offset, d.length);
        // Asterisks stand for a number too wide for its field. They are kept as text, so JSON
        // quotes "***" instead of printing an invalid number.
        if (raw.find('*') != std::string_view::npos) return text(std::string(raw));   // overflow mark
        return number(v.number(), d.decimals);
    }
    case ftype::Integer: return number(v.number(), 0);
    case ftype::Double: return number(v.number(), 10);
    case ftype::Currency: return number(v.number(), 4);
    case ftype::Date: return text(v.date().iso());
    case ftype::DateTime: return text(v.datetime().iso());
    case ftype::Logical: return {Cell::Kind::Logical, v.logical() ? "T" : "F"};
    // A type not handled above shows as null.
    default: return {};
    }
}

std::string json_string(std::string_view s) { return platform::json_string(s); }

std::string json_cell(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Kind::Null: return "null";
    case Cell::Kind::Text: return json_string(cell.text);
    // Goes out unquoted, which is why a Number cell must hold only digits in JSON form.
    case Cell::Kind::Number: return cell.text;
    case Cell::Kind::Logical: return cell.text == "T" ? "true" : "false";
    }
    return "null";
}

// RFC 4180: quoted when the text holds a separator, a quote or a line break.
std::string csv_text(std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string out = "\"";
    for (char ch : s) {
        // Quotes inside are doubled: a"b becomes "a""b".
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// Null and empty text both give an empty field here; only JSON tells them apart.
std::string csv_cell(const Cell& cell) { return cell.kind == Cell::Kind::Null ? "" : csv_text(cell.text); }

}  // namespace dbftool
