// Field definitions: what a table declares about each column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

// Field type letters as they stand in the descriptor.
namespace ftype {
inline constexpr char Character = 'C';
inline constexpr char Numeric = 'N';
inline constexpr char Float = 'F';
inline constexpr char Date = 'D';
inline constexpr char DateTime = 'T';
inline constexpr char Logical = 'L';
inline constexpr char Memo = 'M';
inline constexpr char General = 'G';
inline constexpr char Integer = 'I';
inline constexpr char Double = 'B';
inline constexpr char Currency = 'Y';
inline constexpr char Varchar = 'V';
inline constexpr char Varbinary = 'Q';
inline constexpr char Blob = 'W';
inline constexpr char NullFlags = '0';
}  // namespace ftype

struct FieldDef {
    std::string name;        // up to 10 characters, kept as given (upper case on disk by convention)
    char type = ftype::Character;
    uint16_t length = 0;     // bytes in the record; 0 = the type's natural width
    uint8_t decimals = 0;
    bool nullable = false;
    bool binary = false;     // NOCPTRANS
    bool autoinc = false;    // I fields only
    uint32_t autoinc_next = 1;
    uint8_t autoinc_step = 1;

    bool is_memo() const { return type == ftype::Memo || type == ftype::General || type == ftype::Blob; }
    bool is_numeric() const;  // N F I B Y
    bool is_text() const { return type == ftype::Character || type == ftype::Varchar; }
    bool operator==(const FieldDef&) const = default;
};

// Shorthands for building field lists.
FieldDef char_field(std::string name, uint16_t length);
FieldDef numeric_field(std::string name, uint16_t length, uint8_t decimals = 0);
FieldDef date_field(std::string name);
FieldDef datetime_field(std::string name);
FieldDef logical_field(std::string name);
FieldDef memo_field(std::string name);
FieldDef integer_field(std::string name);

// Field names compare without regard to case (ASCII letters; other bytes exactly).
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace xbase
