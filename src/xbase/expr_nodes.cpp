/*
 * Builds and evaluates the node tree behind an index key or FOR expression. The make_ functions
 * check operand types, pick a plain function for the operation and fix the result's type and
 * width, throwing CompileError when operands do not fit. At run time eval walks down to the
 * FieldRef and Literal leaves and passes Val results up, with text kept as views into the record,
 * a literal or a node's buffer. write_text is a second route that puts text straight into the
 * caller's buffer and must give the same bytes. The buffers are mutable and unlocked, so one tree
 * serves one thread at a time.
 */
#include "xbase/expr_nodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "xbase/cdx_key.h"
#include "xbase/cdx_layout.h"
#include "xbase/codepage.h"

namespace xbase::expr {
namespace {

// ---- small text and number helpers ---------------------------------------

std::string_view rtrim(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return s.substr(0, n);
}

std::string_view ltrim(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// Numeric field text: blanks, optional sign, digits, optional decimals.
double parse_number(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    int64_t v = 0;
    size_t digits = 0;
    // Stopping at 18 digits keeps v below 10^18, which an int64_t holds. A 19th digit is left over
    // and sends the text to strtod below.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && digits < 18; ++i, ++digits) v = v * 10 + (s[i] - '0');
    // Whole numbers end here: nothing but blanks may follow the digits. "  -42 " gives -42 and a
    // blank field gives 0, while "12.50" stops at the point and goes on to strtod.
    if (i == s.size() || s.substr(i).find_first_not_of(' ') == std::string_view::npos)
        return neg ? -static_cast<double>(v) : static_cast<double>(v);
    // strtod needs a terminating NUL, which field bytes in a record do not have, so up to 63
    // characters are copied first.
    char buf[64];
    size_t n = std::min(s.size(), sizeof buf - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return std::strtod(buf, nullptr);
}

// Fills from the last digit back, with leading zeros: 5 in two places is "05". Higher digits that
// do not fit are dropped, so 123 in two places is "23". The value must not be negative.
void put_digits(char* out, int value, int count) {
    for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// "YYYYMMDD", or 8 blanks for the empty date.
void write_dtos(int32_t jd, char* out) {
    if (jd == 0) { std::memset(out, ' ', 8); return; }
    int y, m, d;
    cdx::civil_of(jd, y, m, d);
    put_digits(out, y, 4);
    put_digits(out + 4, m, 2);
    put_digits(out + 6, d, 2);
}

// STR(): right aligned in `len`, rounded half away from zero; fewer
// decimals when the value does not fit, asterisks when it never does.
// Digits of a scaled whole number with `dec` of them after the point; false
// when it does not fit `len` characters.
bool write_scaled(uint64_t scaled, bool negative, int len, int dec, std::string& out) {
    // The text is built backwards from the end of tmp. With scaled 1250, dec 2, a minus and len 8,
    // the steps give "50", ".50", "12.50" and "-12.50", which is then padded with two blanks on
    // the left.
    char tmp[32];
    int pos = sizeof tmp;
    for (int i = 0; i < dec; ++i, scaled /= 10) tmp[--pos] = static_cast<char>('0' + scaled % 10);
    if (dec > 0) tmp[--pos] = '.';
    // A do-while, so that one digit stands before the point even when nothing is left: scaled 5
    // with dec 2 becomes "0.05".
    do {
        tmp[--pos] = static_cast<char>('0' + scaled % 10);
        scaled /= 10;
    } while (scaled > 0);
    if (negative) tmp[--pos] = '-';
    int k = static_cast<int>(sizeof tmp) - pos;
    if (k > len) return false;
    out.assign(static_cast<size_t>(len - k), ' ');
    out.append(tmp + pos, static_cast<size_t>(k));
    return true;
}

void write_str(double v, int len, int dec, std::string& out) {
    static const double kPow10[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // The test on dec comes first because it guards the index into kPow10. The size limit keeps
    // the scaled value at about 10^15, where a double still holds whole numbers exactly and the
    // cast to uint64_t cannot overflow.
    if (dec < 10 && std::fabs(v) < 1e15 / kPow10[dec]) {
        // The common case without printf: round half away from zero, then digits.
        for (; dec >= 0; --dec) {
            double scaled = std::round(std::fabs(v) * kPow10[dec]);
            // The sign is passed on only if something other than zero remains after rounding, so
            // -0.001 with two decimals prints as "0.00" and not "-0.00".
            if (write_scaled(static_cast<uint64_t>(scaled), v < 0 && scaled != 0, len, dec, out)) return;
        }
        out.assign(static_cast<size_t>(len), '*');
        return;
    }
    // Large values or ten and more decimals go through printf. A result is copied only when k is
    // at most len, which STR() limits to 255, so the copy stays inside tmp even if snprintf had to
    // cut the text.
    char tmp[400];
    for (; dec >= 0; --dec) {
        double scale = std::pow(10.0, dec);
        double r = std::round(std::fabs(v) * scale) / scale;
        if (v < 0 && r != 0) r = -r;
        int k = std::snprintf(tmp, sizeof tmp, "%.*f", dec, r);
        if (k > 0 && k <= len) {
            out.assign(static_cast<size_t>(len - k), ' ');
            out.append(tmp, static_cast<size_t>(k));
            return;
        }
    }
    out.assign(static_cast<size_t>(len), '*');
}

// Case maps of one code page: 1252 as Windows maps it, the German letters
// of the DOS code pages, ASCII for everything else.
struct CaseMap {
    std::array<char, 256> upper, lower;
};

// Starts from the identity, so a byte without a case partner maps to itself. One byte always maps
// to one byte, which is why UPPER and LOWER keep the width of their argument.
CaseMap make_case_map(int code_page) {
    CaseMap m;
    for (int i = 0; i < 256; ++i) m.upper[i] = m.lower[i] = static_cast<char>(i);
    if (code_page == 1252 || code_page == 0) {
        // A string of the 256 byte values in order is converted once, and the result is the table
        // itself: position i holds the mapping of byte i. This relies on the converters keeping
        // length and order.
        std::string all(256, '\0');
        for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
        std::string up = upper_1252(all), lo = lower_1252(all);
        std::copy(up.begin(), up.end(), m.upper.begin());
        std::copy(lo.begin(), lo.end(), m.lower.begin());
        return m;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        m.upper[c] = static_cast<char>(c - 32);
        m.lower[c - 32] = static_cast<char>(c);
    }
    if (code_page == 850 || code_page == 437) {
        // In each pair the lower-case byte comes first and the upper-case byte second.
        const unsigned char pairs[][2] = {{0x84, 0x8E}, {0x94, 0x99}, {0x81, 0x9A}};
        for (auto& p : pairs) {
            m.upper[p[0]] = static_cast<char>(p[1]);
            m.lower[p[1]] = static_cast<char>(p[0]);
        }
    }
    return m;
}

const char* type_name(char t) {
    switch (t) {
    case 'C': return "character";
    case 'N': return "numeric";
    case 'D': return "date";
    case 'T': return "datetime";
    default: return "logical";
    }
}

// ---- leaves --------------------------------------------------------------

class Literal final : public Node {
public:
    // The base takes the text's size as the width before the text is moved into text_. v_.s must
    // be set after that move, since it views the node's own string; a copied or moved Literal
    // would still point at the old one.
    Literal(Val v, std::string text) : Node(v.type, static_cast<uint16_t>(text.size())), text_(std::move(text)), v_(v) {
        v_.s = text_;
    }
    Val eval(const Context&) const override { return v_; }
    bool is_literal() const override { return true; }

private:
    std::string text_;
    Val v_;
};

// Folds field types into the five value types. N, F, I, B and Y all become numbers through the
// default, so make_field has to keep unsupported types away from here.
char value_type_of(char field_type) {
    switch (field_type) {
    case 'C': case 'V': return 'C';
    case 'D': return 'D';
    case 'T': return 'T';
    case 'L': return 'L';
    default: return 'N';
    }
}

// Reads one field at a fixed place in the record. Only C and V have a text width; the other types
// report 0. raw_field lets functions such as STR and DTOS see where the bytes lie, so that they
// can copy them without a conversion.
class FieldRef final : public Node {
public:
    FieldRef(const FieldLayout& f, size_t index)
        : Node(value_type_of(f.def.type), f.def.type == 'C' || f.def.type == 'V' ? f.def.length : 0),
          field_(f.def.type), offset_(f.offset), length_(f.def.length), decimals_(f.def.decimals), index_(index),
          raw_{f.def.type, f.offset, f.def.length, f.def.decimals} {}

    const RawField* raw_field() const override { return &raw_; }

    size_t write_text(const Context& ctx, char* out) const override {
        // Just a C field's bytes are already its value. A V field has to be decoded, so it goes
        // through eval like the remaining types.
        if (field_ != 'C') return Node::write_text(ctx, out);
        if (ctx.record.size() < offset_ + length_) return 0;   // short record: empty value
        std::memcpy(out, ctx.record.data() + offset_, length_);
        return length_;
    }

    Val eval(const Context& ctx) const override {
        Val v;
        v.type = type();
        // The value returned here is the default of the field's type: empty text, 0, the empty
        // date or false.
        if (ctx.record.size() < offset_ + length_) return v;   // short record: empty value
        const char* p = ctx.record.data() + offset_;
        switch (field_) {
        case 'C': v.s = std::string_view(p, length_); break;
        case 'V': {
            // Decoding needs the table. Without one the raw bytes serve as the text. Either way
            // the text is then brought to length_ with blanks, so a V field has the same fixed
            // width as a C field.
            buf_ = ctx.file ? ctx.file->decode(ctx.record, index_).text() : std::string(p, length_);
            buf_.resize(length_, ' ');
            v.s = buf_;
            break;
        }
        case 'N': case 'F': v.n = parse_number(std::string_view(p, length_)); break;
        case 'I': v.n = static_cast<int32_t>(cdx::get_le(p, 4)); break;
        case 'B': { double d; std::memcpy(&d, p, 8); v.n = d; break; }
        // Currency is a 64-bit count of ten-thousandths: 12345 stands for 1.2345.
        case 'Y': { int64_t c; std::memcpy(&c, p, 8); v.n = static_cast<double>(c) / 10000.0; break; }
        case 'D': v.jd = parse_dtos(p); break;
        // Two little-endian 32-bit numbers: the Julian day, then the milliseconds since midnight.
        case 'T': v.jd = static_cast<int32_t>(cdx::get_le(p, 4)); v.ms = static_cast<int32_t>(cdx::get_le(p + 4, 4)); break;
        case 'L': v.b = *p == 'T' || *p == 't' || *p == 'Y' || *p == 'y'; break;
        }
        return v;
    }

private:
    // A character other than a digit, blanks included, makes the date empty (0), as do year 0 and
    // a month or day out of range. The day is checked against 31 whatever the month, so 20230231
    // is passed on to cdx::julian_of.
    static int32_t parse_dtos(const char* p) {
        int y = 0, m = 0, d = 0;
        for (int i = 0; i < 8; ++i)
            if (p[i] < '0' || p[i] > '9') return 0;
        for (int i = 0; i < 4; ++i) y = y * 10 + (p[i] - '0');
        m = (p[4] - '0') * 10 + (p[5] - '0');
        d = (p[6] - '0') * 10 + (p[7] - '0');
        if (y == 0 || m < 1 || m > 12 || d < 1 || d > 31) return 0;
        return cdx::julian_of(y, m, d);
    }

    char field_;
    uint32_t offset_;
    uint16_t length_;
    uint8_t decimals_;
    size_t index_;
    RawField raw_;
    mutable std::string buf_;
};

// ---- operators -----------------------------------------------------------

class Unary final : public Node {
public:
    Unary(char type, NodePtr a, std::function<Val(Val)> f) : Node(type, a->width()), a_(std::move(a)), f_(std::move(f)) {}
    Val eval(const Context& ctx) const override { return f_(a_->eval(ctx)); }

private:
    NodePtr a_;
    std::function<Val(Val)> f_;
};

// Compares texts as xBase does without SET EXACT: `=` looks only at the
// length of the right operand; the others compare blank padded.
int compare_text(std::string_view a, std::string_view b) {
    size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? a[i] : ' ', y = i < b.size() ? b[i] : ' ';
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool text_equal(std::string_view a, std::string_view b, bool exact) {
    // The exact form also compares lengths: "AB" == "AB " is false.
    if (exact) return a == b;
    // Cutting the left text to the right one's length makes this a prefix test: "Smithson" =
    // "Smith" holds, "Smith" = "Smithson" does not. An empty right operand matches every text.
    return compare_text(a.substr(0, std::min(a.size(), b.size())), b) == 0;
}

// Gives -1, 0 or 1. Both values must have the same type, which make_compare ensures, because only
// a.type selects the member compared. Datetimes compare by day and then by milliseconds; false
// comes before true.
int compare(const Val& a, const Val& b) {
    switch (a.type) {
    case 'C': return compare_text(a.s, b.s);
    case 'N': return a.n < b.n ? -1 : a.n > b.n ? 1 : 0;
    case 'D': return a.jd < b.jd ? -1 : a.jd > b.jd ? 1 : 0;
    case 'T': return a.jd != b.jd ? (a.jd < b.jd ? -1 : 1) : a.ms < b.ms ? -1 : a.ms > b.ms ? 1 : 0;
    default: return static_cast<int>(a.b) - static_cast<int>(b.b);
    }
}

Val logical(bool b) {
    Val v;
    v.type = 'L';
    v.b = b;
    return v;
}

// Evaluates both operands and hands them to a plain function pointer. The functions capture
// nothing, so they get the node itself for its result type and its buffer.
class Binary final : public Node {
public:
    using Fn = Val (*)(const Binary&, const Val&, const Val&);
    Binary(char type, uint16_t width, NodePtr a, NodePtr b, Fn fn)
        : Node(type, width), a_(std::move(a)), b_(std::move(b)), fn_(fn) {}
    Val eval(const Context& ctx) const override {
        Val x = a_->eval(ctx);
        Val y = b_->eval(ctx);
        return fn_(*this, x, y);
    }
    size_t write_text(const Context& ctx, char* out) const override;
    // Holds the text of a concatenation. The returned view points here and is overwritten by this
    // node's next evaluation.
    mutable std::string buf;

private:
    NodePtr a_, b_;
    Fn fn_;
};

// .AND. / .OR. evaluate their right operand only when needed.
class Logic final : public Node {
public:
    Logic(bool is_and, NodePtr a, NodePtr b) : Node('L', 0), and_(is_and), a_(std::move(a)), b_(std::move(b)) {}
    Val eval(const Context& ctx) const override {
        bool x = a_->eval(ctx).b;
        // For .AND. a false left side settles the result, for .OR. a true one does; in both cases
        // that is x differing from and_, and x is then the answer. Otherwise the right operand
        // alone decides.
        if (x != and_) return logical(x);
        return logical(b_->eval(ctx).b);
    }

private:
    bool and_;
    NodePtr a_, b_;
};

Val concat(const Binary& self, const Val& a, const Val& b) {
    self.buf.assign(a.s);
    self.buf.append(b.s);
    Val v;
    v.s = self.buf;
    return v;
}

// A concatenation writes its operands one after the other.
size_t Binary::write_text(const Context& ctx, char* out) const {
    // The function pointer tells a plain `+` on texts from the other operators. concat_trim cannot
    // take this route, because it moves blanks from the middle to the end.
    if (fn_ != concat) return Node::write_text(ctx, out);
    size_t n = a_->write_text(ctx, out);
    // The right operand starts where the left one really ended, not at its width. After a left
    // part such as ALLTRIM() that came out short there is therefore no gap, just as in concat.
    return n + b_->write_text(ctx, out + n);
}

// xBase `-` on texts: the left operand's trailing blanks go to the end.
Val concat_trim(const Binary& self, const Val& a, const Val& b) {
    std::string_view left = rtrim(a.s);
    self.buf.assign(left);
    self.buf.append(b.s);
    // Putting the trimmed blanks back keeps the total length: "AB  " - "CD" gives "ABCD  ", six
    // characters like "AB  " + "CD".
    self.buf.append(a.s.size() - left.size(), ' ');
    Val v;
    v.s = self.buf;
    return v;
}

Val number(double n) {
    Val v;
    v.type = 'N';
    v.n = n;
    return v;
}

Val date_plus(int32_t jd, int32_t ms, char type, double days_or_seconds) {
    Val v;
    v.type = type;
    // An empty date stays empty whatever is added, so a blank field does not turn into a day near
    // the start of the Julian count.
    if (jd == 0 && ms == 0) return v;
    if (type == 'D') {
        // Fractions of a day are floored: adding 1.9 moves one day on, adding -0.5 moves one day
        // back.
        v.jd = jd + static_cast<int32_t>(std::floor(days_or_seconds));
    } else {
        // Day and time are joined into one 64-bit count of milliseconds so that a carry crosses
        // midnight. Day 1 at 86399000 ms plus 2 seconds is 172801000, which splits into day 2 and
        // 1000 ms.
        int64_t total = int64_t{jd} * 86400000 + ms + std::llround(days_or_seconds * 1000.0);
        v.jd = static_cast<int32_t>(total / 86400000);
        v.ms = static_cast<int32_t>(total % 86400000);
    }
    return v;
}

double seconds_between(const Val& a, const Val& b) {
    // The day difference is widened first, since 25 days in milliseconds already exceed 32 bits.
    // Dividing by a double keeps fractions of a second.
    return ((int64_t{a.jd} - b.jd) * 86400000 + (a.ms - b.ms)) / 1000.0;
}

// Chooses the operation from the operand types. Texts take + and -, numbers take all five
// operators, a date or datetime takes a number of days or seconds, and two of the same kind
// subtract to days or seconds. A date mixed with a datetime falls through to the error.
NodePtr make_arith(const std::string& op, NodePtr a, NodePtr b) {
    char ta = a->type(), tb = b->type();
    // Computed in int and capped, because the sum of two 16-bit widths may not fit the node's
    // uint16_t.
    uint16_t w = static_cast<uint16_t>(std::min<int>(a->width() + b->width(), 65535));
    if (ta == 'C' && tb == 'C' && (op == "+" || op == "-"))
        return std::make_unique<Binary>('C', w, std::move(a), std::move(b), op == "+" ? concat : concat_trim);
    if (ta == 'N' && tb == 'N') {
        Binary::Fn fn = nullptr;
        switch (op[0]) {
        case '+': fn = [](const Binary&, const Val& x, const Val& y) { return number(x.n + y.n); }; break;
        case '-': fn = [](const Binary&, const Val& x, const Val& y) { return number(x.n - y.n); }; break;
        case '*': fn = [](const Binary&, const Val& x, const Val& y) { return number(x.n * y.n); }; break;
        // Division by zero gives 0, as does the remainder below, so one such record yields an
        // ordinary key and not an infinity or NaN.
        case '/': fn = [](const Binary&, const Val& x, const Val& y) { return number(y.n == 0 ? 0 : x.n / y.n); }; break;
        case '%': fn = [](const Binary&, const Val& x, const Val& y) { return number(y.n == 0 ? 0 : std::fmod(x.n, y.n)); }; break;
        }
        return std::make_unique<Binary>('N', 0, std::move(a), std::move(b), fn);
    }
    if ((ta == 'D' || ta == 'T') && tb == 'N' && (op == "+" || op == "-")) {
        // The leading + turns each lambda into a function pointer; two different lambda types
        // would have no common type for the conditional operator.
        Binary::Fn fn = op == "+"
            ? +[](const Binary& s, const Val& x, const Val& y) { return date_plus(x.jd, x.ms, s.type(), y.n); }
            : +[](const Binary& s, const Val& x, const Val& y) { return date_plus(x.jd, x.ms, s.type(), -y.n); };
        return std::make_unique<Binary>(ta, 0, std::move(a), std::move(b), fn);
    }
    if (ta == 'N' && (tb == 'D' || tb == 'T') && op == "+")
        return make_arith(op, std::move(b), std::move(a));
    if (ta == tb && (ta == 'D' || ta == 'T') && op == "-") {
        Binary::Fn fn = ta == 'D' ? +[](const Binary&, const Val& x, const Val& y) { return number(double(x.jd) - y.jd); }
                                  : +[](const Binary&, const Val& x, const Val& y) { return number(seconds_between(x, y)); };
        return std::make_unique<Binary>('N', 0, std::move(a), std::move(b), fn);
    }
    throw CompileError(std::string("operator ") + op + " cannot combine " + type_name(ta) + " and " + type_name(tb));
}

NodePtr make_compare(const std::string& op, NodePtr a, NodePtr b) {
    // Types must match exactly, so a date cannot be compared with a datetime. The functions below
    // rely on this and look at the type of x alone.
    if (a->type() != b->type())
        throw CompileError("cannot compare " + std::string(type_name(a->type())) + " with " + type_name(b->type()));
    Binary::Fn fn = nullptr;
    if (op == "=") fn = [](const Binary&, const Val& x, const Val& y) { return logical(x.type == 'C' ? text_equal(x.s, y.s, false) : compare(x, y) == 0); };
    else if (op == "==") fn = [](const Binary&, const Val& x, const Val& y) { return logical(x.type == 'C' ? text_equal(x.s, y.s, true) : compare(x, y) == 0); };
    else if (op == "#" || op == "<>" || op == "!=") fn = [](const Binary&, const Val& x, const Val& y) { return logical(x.type == 'C' ? !text_equal(x.s, y.s, false) : compare(x, y) != 0); };
    else if (op == "<") fn = [](const Binary&, const Val& x, const Val& y) { return logical(compare(x, y) < 0); };
    else if (op == ">") fn = [](const Binary&, const Val& x, const Val& y) { return logical(compare(x, y) > 0); };
    else if (op == "<=") fn = [](const Binary&, const Val& x, const Val& y) { return logical(compare(x, y) <= 0); };
    else if (op == ">=") fn = [](const Binary&, const Val& x, const Val& y) { return logical(compare(x, y) >= 0); };
    else if (op == "$") {
        // Checking the left operand is enough, as both have the same type by now. `x $ y` asks
        // whether x occurs inside y: "AB" $ "CABD" is true, and an empty x is found in every text.
        if (a->type() != 'C') throw CompileError("operator $ needs texts");
        fn = [](const Binary&, const Val& x, const Val& y) { return logical(y.s.find(x.s) != std::string_view::npos); };
    }
    return std::make_unique<Binary>('L', 0, std::move(a), std::move(b), fn);
}

// ---- functions -----------------------------------------------------------

// A function call: arguments, constant parameters read at compile time, a
// scratch buffer for its text result.
class Call final : public Node {
public:
    using Fn = Val (*)(const Call&, const Context&);
    // Writes the text result to `out` as write_text does.
    using Writer = size_t (*)(const Call&, const Context&, char* out);
    Call(char type, uint16_t width, std::vector<NodePtr> args, Fn fn)
        : Node(type, width), args(std::move(args)), fn_(fn) {}
    Val eval(const Context& ctx) const override { return fn_(*this, ctx); }
    size_t write_text(const Context& ctx, char* out) const override {
        return writer ? writer(*this, ctx, out) : Node::write_text(ctx, out);
    }
    // Names the base version explicitly. A writer that gives up calls this; going through
    // write_text would lead back to the same writer without end.
    size_t evaluated_text(const Context& ctx, char* out) const { return Node::write_text(ctx, out); }
    Val arg(size_t i, const Context& ctx) const { return args[i]->eval(ctx); }

    std::vector<NodePtr> args;
    Writer writer = nullptr;
    int p1 = 0, p2 = 0;
    std::shared_ptr<const CaseMap> case_map;
    mutable std::string buf;

private:
    Fn fn_;
};

Val text_of(std::string_view s) {
    Val v;
    v.s = s;
    return v;
}

// ---- text results written straight from the record bytes --------------
//
// The common index keys (STR of a whole-number field, DTOS of a date field,
// UPPER of texts) are written from the field's bytes where those already are
// the result; any other content takes the evaluation, so the keys are the
// same either way.

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int days_in_month(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// The bytes of the field `f` in the record, or empty for a short record.
std::string_view field_bytes(const RawField& f, const Context& ctx) {
    // The empty view fails the checks of both writers below, so a short record takes the
    // evaluation and gets the key of an empty value.
    if (ctx.record.size() < f.offset + f.length) return {};
    return ctx.record.substr(f.offset, f.length);
}

// STR(field, len) of a whole-number field: the field's text when it is a
// whole number as STR writes it (blanks, an optional minus, digits without
// a leading zero) and fits `len`, right aligned.
size_t str_of_whole_field(const Call& c, const Context& ctx, char* out) {
    // With the field "   -42" and len 10, i is 3, first_digit 4, digits 2 and shown 3, so seven
    // blanks and "-42" are written.
    std::string_view t = field_bytes(*c.args[0]->raw_field(), ctx);
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    const size_t first_digit = i + (i < t.size() && t[i] == '-');
    const size_t digits = t.size() - first_digit;
    const size_t len = static_cast<size_t>(c.p1), shown = t.size() - i;
    // Each condition rules out text that STR would write differently: "007" and "-0" lose
    // characters, an empty field becomes 0, and a number longer than len becomes asterisks. Up to
    // 15 digits a double is exact, so both routes agree.
    bool plain = digits >= 1 && digits <= 15 && shown <= len && (digits == 1 || t[first_digit] != '0') &&
                 !(first_digit > i && t[first_digit] == '0');
    for (size_t k = first_digit; plain && k < t.size(); ++k) plain = is_digit(t[k]);
    if (!plain) return c.evaluated_text(ctx, out);
    std::memset(out, ' ', len - shown);
    std::memcpy(out + (len - shown), t.data() + i, shown);
    return len;
}

// DTOS(field) of a date field: its bytes when they are a valid date or blank.
size_t dtos_of_date_field(const Call& c, const Context& ctx, char* out) {
    std::string_view t = field_bytes(*c.args[0]->raw_field(), ctx);
    // Eight blanks are also what write_dtos writes for the empty date, so they can be copied as
    // they are.
    bool kept = t.size() == 8 && t.find_first_not_of(' ') == std::string_view::npos;
    if (!kept && t.size() == 8 && std::all_of(t.begin(), t.end(), is_digit)) {
        const int y = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
        const int m = (t[4] - '0') * 10 + (t[5] - '0'), d = (t[6] - '0') * 10 + (t[7] - '0');
        // Stricter than parse_dtos: the day must exist in that month. 20230231 is not copied but
        // evaluated, so its key is whatever the conversion to a Julian day and back yields.
        kept = y > 0 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
    }
    if (!kept) return c.evaluated_text(ctx, out);
    std::memcpy(out, t.data(), 8);
    return 8;
}

template <bool Up>
size_t case_mapped(const Call& c, const Context& ctx, char* out) {
    // The argument writes into `out` first and is then mapped in place, which works because a
    // mapping does not change the length. The cast to unsigned char keeps bytes from 0x80 up from
    // becoming negative indexes.
    const size_t n = c.args[0]->write_text(ctx, out);
    const auto& map = Up ? c.case_map->upper : c.case_map->lower;
    for (size_t i = 0; i < n; ++i) out[i] = map[static_cast<unsigned char>(out[i])];
    return n;
}

bool whole_number_field(const Node& n) {
    const RawField* f = n.raw_field();
    // N and F hold their number as text, while I, B and Y hold it in binary and have no digits to
    // copy.
    return f && (f->type == 'N' || f->type == 'F') && f->decimals == 0;
}

// The checks and the node creation that the function branches share. It refers to make_call's
// arguments and must not outlive that call. call() moves the arguments into the node, so widths,
// types and constants have to be read before it; afterwards they are reached through the new
// node's args.
struct Builder {
    const std::string& name;
    std::vector<NodePtr>& args;
    const Schema& schema;

    // Words the message to suit the limits: "STR() takes 1 to 3 arguments, not 4", or "DTOS()
    // takes 1 argument, not 2".
    void arity(size_t lo, size_t hi) const {
        if (args.size() < lo || args.size() > hi)
            throw CompileError(name + "() takes " + std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi)) +
                               " argument" + (hi == 1 ? "" : "s") + ", not " + std::to_string(args.size()));
    }
    void type(size_t i, const char* allowed) const {
        if (!std::strchr(allowed, args[i]->type()))
            throw CompileError(name + "() cannot take a " + type_name(args[i]->type()) + " argument " + std::to_string(i + 1));
    }
    // A whole-number argument that must be a literal because it fixes the result's width.
    int constant(size_t i) const {
        if (!args[i]->is_literal() || args[i]->type() != 'N')
            throw CompileError(name + "() needs a constant number as argument " + std::to_string(i + 1));
        // A literal ignores the context, so an empty one will do. The number is rounded, not cut:
        // 2.5 counts as 3.
        return static_cast<int>(std::lround(args[i]->eval(Context{}).n));
    }
    std::unique_ptr<Call> call(char type, int width, Call::Fn fn) const {
        // The width arrives as an int so that it can be checked before it is narrowed to 16 bits.
        if (width < 0 || width > 65535) throw CompileError(name + "() gives a text of impossible length");
        return std::make_unique<Call>(type, static_cast<uint16_t>(width), std::move(args), fn);
    }
};

// Each branch follows the same order: check the arguments, work out the width, create the node
// with its function, then set parameters and a writer if there is one. Names are compared as
// written here, so the caller must pass them in upper case.
NodePtr build_call(Builder b) {
    const std::string& n = b.name;
    if (n == "STR") {
        b.arity(1, 3);
        b.type(0, "N");
        int len = b.args.size() > 1 ? b.constant(1) : 10;
        int dec = b.args.size() > 2 ? b.constant(2) : 0;
        if (len < 1 || len > 255 || dec < 0) throw CompileError("STR() length out of range");
        auto c = b.call('C', len, [](const Call& c, const Context& x) {
            write_str(c.arg(0, x).n, c.p1, c.p2, c.buf);
            return text_of(c.buf);
        });
        c->p1 = len;
        c->p2 = std::min(dec, len);
        // Copying the field's text is right only without decimals; STR(n, 8, 2) has to add a point
        // and zeros even to a whole number.
        if (c->p2 == 0 && whole_number_field(*c->args[0])) c->writer = str_of_whole_field;
        return c;
    }
    if (n == "DTOS") {
        b.arity(1, 1);
        b.type(0, "DT");
        auto c = b.call('C', 8, [](const Call& c, const Context& x) {
            c.buf.resize(8);
            write_dtos(c.arg(0, x).jd, c.buf.data());
            return text_of(c.buf);
        });
        const RawField* f = c->args[0]->raw_field();
        // A datetime field stores binary numbers, so DTOS can copy bytes only from an
        // eight-character date field.
        if (f && f->type == 'D' && f->length == 8) c->writer = dtos_of_date_field;
        return c;
    }
    if (n == "DTOC") {
        b.arity(1, 2);
        b.type(0, "DT");
        // A second argument of 1 picks the YYYYMMDD form, whose bytes sort by date; MM/DD/YY sorts
        // by month first. The choice is made once here and not per record.
        bool sortable = b.args.size() > 1 && b.constant(1) == 1;
        return b.call('C', 8, sortable ? +[](const Call& c, const Context& x) {
            c.buf.resize(8);
            write_dtos(c.arg(0, x).jd, c.buf.data());
            return text_of(c.buf);
        } : +[](const Call& c, const Context& x) {
            // MM/DD/YY, xBase's default date format.
            int32_t jd = c.arg(0, x).jd;
            // The slashes are in place from the start and the digits go in at 0, 3 and 6. An empty
            // date keeps the blanks between the slashes.
            c.buf = "  /  /  ";
            if (jd != 0) {
                int y, m, d;
                cdx::civil_of(jd, y, m, d);
                put_digits(c.buf.data(), m, 2);
                put_digits(c.buf.data() + 3, d, 2);
                put_digits(c.buf.data() + 6, y % 100, 2);
            }
            return text_of(c.buf);
        });
    }
    if (n == "TTOC") {
        b.arity(1, 2);
        b.type(0, "DT");
        bool sortable = b.args.size() > 1 && b.constant(1) == 1;
        // The sortable form is YYYYMMDDHHMMSS, 14 characters; the other needs 20. An empty value
        // is written as blanks of the same length, so the width does not vary.
        return b.call('C', sortable ? 14 : 20, sortable ? +[](const Call& c, const Context& x) {
            Val t = c.arg(0, x);
            c.buf.assign(14, ' ');
            if (t.jd != 0) {
                write_dtos(t.jd, c.buf.data());
                // 49530000 ms are 49530 seconds: 49530 / 3600 is 13, 49530 / 60 % 60 is 45 and
                // 49530 % 60 is 30, so the time reads 134530. Milliseconds are dropped, and a
                // plain date gives 000000.
                int s = t.ms / 1000;
                put_digits(c.buf.data() + 8, s / 3600, 2);
                put_digits(c.buf.data() + 10, s / 60 % 60, 2);
                put_digits(c.buf.data() + 12, s % 60, 2);
            }
            return text_of(c.buf);
        } : +[](const Call& c, const Context& x) {
            // MM/DD/YY HH:MM:SS AM
            Val t = c.arg(0, x);
            c.buf.assign(20, ' ');
            if (t.jd != 0) {
                int y, m, d;
                cdx::civil_of(t.jd, y, m, d);
                int s = t.ms / 1000, h = s / 3600;
                char tmp[32];
                // On a 12-hour clock both hour 0 and hour 12 show as 12: midnight is 12:00:00 AM,
                // noon 12:00:00 PM, and hour 13 is 01 PM.
                std::snprintf(tmp, sizeof tmp, "%02d/%02d/%02d %02d:%02d:%02d %s", m, d, y % 100,
                              h % 12 == 0 ? 12 : h % 12, s / 60 % 60, s % 60, h < 12 ? "AM" : "PM");
                c.buf.assign(tmp, 20);
            }
            return text_of(c.buf);
        });
    }
    if (n == "UPPER" || n == "LOWER") {
        b.arity(1, 1);
        b.type(0, "C");
        int w = b.args[0]->width();
        bool up = n == "UPPER";
        auto c = b.call('C', w, up ? +[](const Call& c, const Context& x) {
            std::string_view s = c.arg(0, x).s;
            c.buf.resize(s.size());
            for (size_t i = 0; i < s.size(); ++i) c.buf[i] = c.case_map->upper[static_cast<unsigned char>(s[i])];
            return text_of(c.buf);
        } : +[](const Call& c, const Context& x) {
            std::string_view s = c.arg(0, x).s;
            c.buf.resize(s.size());
            for (size_t i = 0; i < s.size(); ++i) c.buf[i] = c.case_map->lower[static_cast<unsigned char>(s[i])];
            return text_of(c.buf);
        });
        // The map is built once while compiling, so a record costs one table lookup per byte.
        c->case_map = std::make_shared<CaseMap>(make_case_map(b.schema.code_page));
        c->writer = up ? case_mapped<true> : case_mapped<false>;
        return c;
    }
    if (n == "ALLTRIM" || n == "LTRIM" || n == "RTRIM" || n == "TRIM") {
        b.arity(1, 1);
        b.type(0, "C");
        // The trimmed length differs from record to record, so the width stays that of the
        // argument, the longest the result can get. The results are views into the argument's text
        // and need no buffer.
        int w = b.args[0]->width();
        if (n == "ALLTRIM") return b.call('C', w, [](const Call& c, const Context& x) { return text_of(ltrim(rtrim(c.arg(0, x).s))); });
        if (n == "LTRIM") return b.call('C', w, [](const Call& c, const Context& x) { return text_of(ltrim(c.arg(0, x).s)); });
        return b.call('C', w, [](const Call& c, const Context& x) { return text_of(rtrim(c.arg(0, x).s)); });
    }
    if (n == "LEFT" || n == "RIGHT") {
        b.arity(2, 2);
        b.type(0, "C");
        int len = std::max(0, b.constant(1));
        auto c = b.call('C', len, n == "LEFT" ? +[](const Call& c, const Context& x) {
            return text_of(c.arg(0, x).s.substr(0, static_cast<size_t>(c.p1)));
        } : +[](const Call& c, const Context& x) {
            std::string_view s = c.arg(0, x).s;
            // RIGHT of "ABCDE" with 2 starts at 5 - 2 = 3 and gives "DE". The inner min keeps the
            // subtraction from wrapping when the text is shorter than the count; the whole text is
            // returned then.
            return text_of(s.substr(s.size() - std::min(s.size(), static_cast<size_t>(c.p1))));
        });
        c->p1 = len;
        return c;
    }
    if (n == "SUBSTR") {
        b.arity(2, 3);
        b.type(0, "C");
        b.type(1, "N");
        int w = b.args[0]->width();
        int len = b.args.size() > 2 ? std::max(0, b.constant(2)) : -1;
        // Without a length, a constant start still narrows the width: from a 10-character text,
        // start 4 leaves 10 - 4 + 1 = 7. A start that varies by record leaves the full width.
        // is_literal is asked first because constant() would throw on such a start.
        if (len < 0 && b.args[1]->is_literal()) w = std::max(0, w - std::max(1, b.constant(1)) + 1);
        auto c = b.call('C', len >= 0 ? len : w, [](const Call& c, const Context& x) {
            std::string_view s = c.arg(0, x).s;
            long start = std::lround(c.arg(1, x).n);
            // Positions count from 1, and a smaller start is treated as 1. A start beyond the end
            // gives the empty text; this is tested before substr, which would throw for a position
            // past the end.
            if (start < 1) start = 1;
            if (static_cast<size_t>(start) > s.size()) return text_of({});
            s = s.substr(static_cast<size_t>(start - 1));
            return text_of(c.p1 >= 0 ? s.substr(0, static_cast<size_t>(c.p1)) : s);
        });
        // A p1 of -1 means that no length was given and the text runs to its end.
        c->p1 = len;
        return c;
    }
    if (n == "PADL" || n == "PADR" || n == "PADC") {
        b.arity(2, 3);
        b.type(0, "C");
        int len = std::max(0, b.constant(1));
        if (b.args.size() > 2) b.type(2, "C");
        auto c = b.call('C', len, [](const Call& c, const Context& x) {
            std::string_view s = c.arg(0, x).s;
            // Just the first character of the third argument is used, with a blank in its place
            // when that text is empty.
            char fill = c.args.size() > 2 ? (c.arg(2, x).s.empty() ? ' ' : c.arg(2, x).s[0]) : ' ';
            size_t len = static_cast<size_t>(c.p1);
            // A text that is too long keeps its first len characters, for PADL as well.
            if (s.size() >= len) return text_of(s.substr(0, len));
            // "ABC" padded to 6 has pad 3. PADL puts 3 before it, PADR 0, and PADC 3 / 2 = 1
            // before and 2 after.
            size_t pad = len - s.size(), before = c.p2 == 0 ? pad : c.p2 == 1 ? 0 : pad / 2;
            c.buf.assign(before, fill);
            c.buf.append(s);
            c.buf.append(pad - before, fill);
            return text_of(c.buf);
        });
        c->p1 = len;
        c->p2 = n == "PADL" ? 0 : n == "PADR" ? 1 : 2;
        return c;
    }
    if (n == "IIF") {
        b.arity(3, 3);
        b.type(0, "L");
        // The node has one type fixed at compile time, so both branches must agree on it. The
        // wider branch sets the width, and only the chosen branch is evaluated for a record.
        if (b.args[1]->type() != b.args[2]->type())
            throw CompileError("IIF() branches give different types");
        int w = std::max(b.args[1]->width(), b.args[2]->width());
        return b.call(b.args[1]->type(), w, [](const Call& c, const Context& x) {
            return c.arg(0, x).b ? c.arg(1, x) : c.arg(2, x);
        });
    }
    if (n == "DELETED") {
        b.arity(0, 0);
        return b.call('L', 0, [](const Call&, const Context& x) { return logical(!x.record.empty() && x.record[0] == '*'); });
    }
    if (n == "EMPTY") {
        b.arity(1, 1);
        return b.call('L', 0, [](const Call& c, const Context& x) {
            Val v = c.arg(0, x);
            switch (v.type) {
            // The length 5 is given explicitly because the set contains a NUL, which would end it
            // as a C string. A field filled with zero bytes therefore counts as empty too.
            case 'C': return logical(v.s.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos);
            case 'N': return logical(v.n == 0);
            case 'L': return logical(!v.b);
            default: return logical(v.jd == 0 && v.ms == 0);
            }
        });
    }
    if (n == "VAL") {
        b.arity(1, 1);
        b.type(0, "C");
        return b.call('N', 0, [](const Call& c, const Context& x) {
            std::string_view s = c.arg(0, x).s;
            // buf is used here to get a NUL-terminated copy for strtod, not for the result. Up to
            // 64 characters are read, and parsing ends at the first that fits no number: "12abc"
            // gives 12, "abc" gives 0.
            c.buf.assign(s.substr(0, 64));
            return number(std::strtod(c.buf.c_str(), nullptr));
        });
    }
    if (n == "BINTOC") {
        b.arity(1, 2);
        b.type(0, "N");
        int size = b.args.size() > 1 ? b.constant(1) : 4;
        if (size != 1 && size != 2 && size != 4 && size != 8) throw CompileError("BINTOC() size must be 1, 2, 4 or 8");
        auto c = b.call('C', size, [](const Call& c, const Context& x) {
            double v = c.arg(0, x).n;
            c.buf.resize(static_cast<size_t>(c.p1));
            if (c.p1 == 8) {
                cdx::encode_number(v, c.buf.data());
            } else {
                // Big-endian two's complement with the sign bit flipped, so bytes sort like numbers.
                int bits = c.p1 * 8;
                double lo = -std::ldexp(1.0, bits - 1), hi = std::ldexp(1.0, bits - 1) - 1;
                // The fraction is dropped and the value clamped to the range of the size, so 300
                // in one byte is stored as 127. Clamping must come before the cast, since
                // converting an out-of-range double to an integer is undefined.
                int64_t n = static_cast<int64_t>(std::clamp(std::trunc(v), lo, hi));
                // In two bytes, 1 becomes 80 01 and -1 becomes 7F FF, so -1 sorts first in a
                // bytewise comparison. The loop below takes just the low bytes, so the upper bits
                // of a negative number do not matter.
                uint64_t u = static_cast<uint64_t>(n) ^ (uint64_t{1} << (bits - 1));
                for (int i = c.p1 - 1; i >= 0; --i, u >>= 8) c.buf[static_cast<size_t>(i)] = static_cast<char>(u & 0xFF);
            }
            return text_of(c.buf);
        });
        c->p1 = size;
        return c;
    }
    if (n == "INT") {
        b.arity(1, 1);
        b.type(0, "N");
        return b.call('N', 0, [](const Call& c, const Context& x) { return number(std::trunc(c.arg(0, x).n)); });
    }
    if (n == "ROUND") {
        b.arity(2, 2);
        b.type(0, "N");
        b.type(1, "N");
        return b.call('N', 0, [](const Call& c, const Context& x) {
            // A negative number of places rounds before the point: 1234 to -2 places has scale
            // 0.01, becomes 12 and ends as 1200.
            double scale = std::pow(10.0, std::lround(c.arg(1, x).n));
            double v = c.arg(0, x).n;
            // Rounding the absolute value and restoring the sign treats both sides of zero alike:
            // 2.5 goes to 3 and -2.5 to -3.
            return number(std::copysign(std::round(std::fabs(v) * scale) / scale, v));
        });
    }
    if (n == "LEN") {
        b.arity(1, 1);
        b.type(0, "C");
        // Trailing blanks count, so for a C field this is the field's length unless the argument
        // is trimmed first.
        return b.call('N', 0, [](const Call& c, const Context& x) { return number(static_cast<double>(c.arg(0, x).s.size())); });
    }
    if (n == "YEAR" || n == "MONTH" || n == "DAY") {
        b.arity(1, 1);
        b.type(0, "DT");
        auto c = b.call('N', 0, [](const Call& c, const Context& x) {
            int32_t jd = c.arg(0, x).jd;
            // The empty date gives 0 for year, month and day without a conversion.
            if (jd == 0) return number(0);
            int y, m, d;
            cdx::civil_of(jd, y, m, d);
            return number(c.p1 == 0 ? y : c.p1 == 1 ? m : d);
        });
        c->p1 = n == "YEAR" ? 0 : n == "MONTH" ? 1 : 2;
        return c;
    }
    throw CompileError("unknown function " + n + "()");
}

}  // namespace

// The general route: evaluates, copies the text and returns the number of bytes written, without
// padding. `out` must have room for width() bytes; a longer value is cut there. Nodes without a
// text width write nothing.
size_t Node::write_text(const Context& ctx, char* out) const {
    const Val v = eval(ctx);
    const size_t n = std::min<size_t>(v.s.size(), width());
    std::memcpy(out, v.s.data(), n);
    return n;
}

// v.s is left empty here; the Literal constructor points it at its own copy of the text.
NodePtr make_text(std::string text) {
    Val v;
    v.type = 'C';
    return std::make_unique<Literal>(v, std::move(text));
}

// Numbers and logicals pass an empty text, which gives their nodes the width 0.
NodePtr make_number(double n) { return std::make_unique<Literal>(number(n), std::string()); }
NodePtr make_logical(bool b) { return std::make_unique<Literal>(logical(b), std::string()); }

NodePtr make_field(const FieldLayout& field, size_t index) {
    // Lists the field types FieldRef can read. Without this check another type would be taken for
    // a number by value_type_of, and eval would return 0 for it.
    switch (field.def.type) {
    case 'C': case 'V': case 'N': case 'F': case 'I': case 'B': case 'Y': case 'D': case 'T': case 'L':
        return std::make_unique<FieldRef>(field, index);
    default:
        throw CompileError("field " + field.def.name + " of type " + std::string(1, field.def.type) +
                           " cannot be used in an expression");
    }
}

NodePtr make_not(NodePtr a) {
    if (a->type() != 'L') throw CompileError("! needs a logical operand");
    return std::make_unique<Unary>('L', std::move(a), [](Val v) { return logical(!v.b); });
}

NodePtr make_negate(NodePtr a) {
    if (a->type() != 'N') throw CompileError("unary - needs a number");
    return std::make_unique<Unary>('N', std::move(a), [](Val v) { return number(-v.n); });
}

// Expects AND and OR without their dots. What is neither one of these nor an arithmetic operator
// is handed to make_compare. Logical operands are checked here because Logic reads the b member of
// both without looking at the type.
NodePtr make_binary(const std::string& op, NodePtr a, NodePtr b) {
    if (op == "AND" || op == "OR") {
        if (a->type() != 'L' || b->type() != 'L') throw CompileError("." + op + ". needs logical operands");
        return std::make_unique<Logic>(op == "AND", std::move(a), std::move(b));
    }
    if (op == "+" || op == "-" || op == "*" || op == "/" || op == "%") return make_arith(op, std::move(a), std::move(b));
    return make_compare(op, std::move(a), std::move(b));
}

NodePtr make_call(const std::string& name, std::vector<NodePtr> args, const Schema& schema) {
    // The Builder holds references to name, args and schema. These live until the return, by which
    // time the finished node owns the arguments.
    return build_call(Builder{name, args, schema});
}

}  // namespace xbase::expr
