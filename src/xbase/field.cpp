#include "xbase/field.h"

namespace xbase {

bool FieldDef::is_numeric() const {
    switch (type) {
    case ftype::Numeric:
    case ftype::Float:
    case ftype::Integer:
    case ftype::Double:
    case ftype::Currency: return true;
    default: return false;
    }
}

FieldDef char_field(std::string name, uint16_t length) {
    FieldDef f;
    f.name = std::move(name);
    f.type = ftype::Character;
    f.length = length;
    return f;
}

FieldDef numeric_field(std::string name, uint16_t length, uint8_t decimals) {
    FieldDef f;
    f.name = std::move(name);
    f.type = ftype::Numeric;
    f.length = length;
    f.decimals = decimals;
    return f;
}

namespace {
FieldDef typed(std::string name, char type) {
    FieldDef f;
    f.name = std::move(name);
    f.type = type;
    return f;
}
}  // namespace

FieldDef date_field(std::string name) { return typed(std::move(name), ftype::Date); }
FieldDef datetime_field(std::string name) { return typed(std::move(name), ftype::DateTime); }
FieldDef logical_field(std::string name) { return typed(std::move(name), ftype::Logical); }
FieldDef memo_field(std::string name) { return typed(std::move(name), ftype::Memo); }
FieldDef integer_field(std::string name) { return typed(std::move(name), ftype::Integer); }

bool same_name(std::string_view a, std::string_view b) {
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
