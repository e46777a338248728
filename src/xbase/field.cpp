/*
 * Builds field definitions by type and tells which types count as numbers. The character and
 * numeric builders also set a length, while the others go through typed().
 */
#include "xbase/field.h"

namespace xbase {

// Binary types count as well as those stored as digits; dates, logicals and memos do not.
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
// Sets only name and type, so length and decimals keep whatever FieldDef starts with.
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

}  // namespace xbase
