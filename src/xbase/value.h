// A field value as the engine hands it out and takes it in. Text is bytes in
// the table's code page; conversion to UTF-8 happens at the edges only.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "xbase/date.h"

namespace xbase {

// A number as xBase's text conversion shows it: fixed point with at most
// `decimals` places, no exponent, trailing zeros after the point dropped.
std::string number_text(double n, int decimals = 10);

class Value {
public:
    enum class Kind { Blank, Null, Text, Number, Logical, Date, DateTime };

    Value() = default;  // blank: the never-filled state of a field
    Value(std::string text) : v_(std::move(text)) {}
    Value(std::string_view text) : v_(std::string(text)) {}
    Value(const char* text) : v_(std::string(text)) {}
    Value(double n) : v_(n) {}
    Value(int n) : v_(static_cast<double>(n)) {}
    Value(long n) : v_(static_cast<double>(n)) {}
    Value(long long n) : v_(static_cast<double>(n)) {}
    Value(unsigned n) : v_(static_cast<double>(n)) {}
    Value(bool b) : v_(b) {}
    Value(xbase::Date d) : v_(d) {}
    Value(xbase::DateTime t) : v_(t) {}

    static Value blank() { return Value(); }
    static Value null() { Value v; v.v_ = NullTag{}; return v; }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_blank() const { return kind() == Kind::Blank; }
    bool is_null() const { return kind() == Kind::Null; }
    // Blank, null, or a value xBase's EMPTY() calls empty: only blanks, 0, false, empty date.
    bool is_empty() const;

    // Coercions: a blank or null value gives "", 0, false or the empty date;
    // a value of another kind is converted the way xBase shows it.
    std::string text() const;
    // The text of a text value itself (no copy); nullptr for other kinds.
    const std::string* text_if() const { return std::get_if<std::string>(&v_); }
    double number() const;
    bool logical() const;
    xbase::Date date() const;
    xbase::DateTime datetime() const;

    bool operator==(const Value&) const = default;

private:
    struct BlankTag { bool operator==(const BlankTag&) const = default; };
    struct NullTag { bool operator==(const NullTag&) const = default; };
    std::variant<BlankTag, NullTag, std::string, double, bool, xbase::Date, xbase::DateTime> v_;
};

// Field values by field name (append, multi-field writes, seeks by values).
using NamedValues = std::vector<std::pair<std::string, Value>>;

}  // namespace xbase
