// Parses xBase expressions into node trees (see expr_compiler.h).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "xbase/cdx_key.h"
#include "xbase/error.h"
#include "xbase/expr_compiler.h"
#include "xbase/expr_nodes.h"

namespace xbase::expr {
namespace {

enum class Tok { End, Number, Text, Name, Op, Dot };   // Dot: .AND. .OR. .NOT. .T. .F.

// Only Number tokens set number, and their text stays empty. A Text token holds its characters
// without the quotes, and an Op token its exact spelling.
struct Token {
    Tok kind = Tok::End;
    std::string text;   // upper case for names and dot words
    double number = 0;
};

// The cast to unsigned char matters: std::toupper is undefined for a negative char other than EOF.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Gives one token per call of next(), moving pos_ forward over a view it does not own, so the
// source text must outlive it. Tokens carry their own copies.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    Token next() {
        while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        Token t;
        // The untouched token has kind End, so calls after the last character keep returning End.
        if (pos_ >= s_.size()) return t;
        char c = s_[pos_];
        // Tried before numbers and single operators, so .T. becomes one token. When dot_word()
        // declines, pos_ has not moved: .5 goes on to number(), and the dot in CUST.NAME becomes
        // an operator.
        if (c == '.' && dot_word(t)) return t;
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]))))
            return number();
        if (c == '\'' || c == '"' || c == '[') return text(c == '[' ? ']' : c);
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t start = pos_;
            while (pos_ < s_.size() && name_char(s_[pos_])) ++pos_;
            t.kind = Tok::Name;
            t.text = upper(std::string(s_.substr(start, pos_ - start)));
            return t;
        }
        // Pairs come before single characters, otherwise <= would split into < and =.
        static const char* two[] = {"==", "<>", "!=", "<=", ">=", "->", "**"};
        for (const char* op : two)
            if (s_.substr(pos_, 2) == op) {
                pos_ += 2;
                return op_token(op);
            }
        if (std::strchr("+-*/%=#<>!$(),.^", c)) {
            ++pos_;
            return op_token(std::string(1, c));
        }
        throw CompileError(std::string("unexpected character '") + c + "'");
    }

private:
    static Token op_token(std::string op) {
        Token t;
        t.kind = Tok::Op;
        t.text = std::move(op);
        return t;
    }

    // The distance counts the opening dot and the letters, so a limit of 4 allows three letters:
    // .AND. starting at 0 has its closing dot at 4. On false, neither t nor pos_ has changed.
    bool dot_word(Token& t) {
        size_t end = s_.find('.', pos_ + 1);
        if (end == std::string_view::npos || end - pos_ > 4) return false;
        std::string w = upper(std::string(s_.substr(pos_ + 1, end - pos_ - 1)));
        if (w != "AND" && w != "OR" && w != "NOT" && w != "T" && w != "F" && w != "Y" && w != "N") return false;
        t.kind = Tok::Dot;
        t.text = w;
        pos_ = end + 1;
        return true;
    }

    Token number() {
        const char* begin = s_.data() + pos_;
        size_t n = 0;
        while (pos_ + n < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_ + n])) || s_[pos_ + n] == '.')) {
            // A dot followed by a dot word ends the number: 1.AND. is not meant here, but 1.5 is.
            if (s_[pos_ + n] == '.' && !(pos_ + n + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + n + 1])))) break;
            ++n;
        }
        Token t;
        t.kind = Tok::Number;
        // strtod needs a terminated string, which a view does not promise. The copy also stops it
        // from reading past the n characters taken here.
        t.number = std::strtod(std::string(begin, n).c_str(), nullptr);
        pos_ += n;
        return t;
    }

    // There is no escape character: the text runs to the first closing mark, so a quote can appear
    // only inside one of the other two delimiters, as in "it's".
    Token text(char close) {
        size_t end = s_.find(close, pos_ + 1);
        if (end == std::string_view::npos) throw CompileError("text literal without its closing quote");
        Token t;
        t.kind = Tok::Text;
        t.text = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
        pos_ = end + 1;
        return t;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

// Recursive descent with one method per precedence level, from parse_or (loosest) down to
// parse_primary. cur_ is the single token of lookahead: each level starts with it on its own first
// token and leaves it on the first one it does not take.
class Parser {
public:
    // Reading the first token can already throw CompileError, so construction belongs inside the
    // try block too.
    Parser(std::string_view text, const Schema& schema) : lex_(text), schema_(schema) { advance(); }

    NodePtr parse() {
        NodePtr n = parse_or();
        // Without this check, trailing input would be dropped silently: A B would compile as just
        // A.
        if (cur_.kind != Tok::End) throw CompileError("unexpected '" + describe(cur_) + "'");
        return n;
    }
    // The fields the expression names, each once, in the order they appear.
    const std::vector<size_t>& fields() const { return fields_; }

private:
    static std::string describe(const Token& t) {
        if (t.kind == Tok::Number) return "number";
        if (t.kind == Tok::Dot) return "." + t.text + ".";
        return t.text;
    }
    void advance() { cur_ = lex_.next(); }
    bool is_op(const char* op) const { return cur_.kind == Tok::Op && cur_.text == op; }
    bool is_dot(const char* w) const { return cur_.kind == Tok::Dot && cur_.text == w; }
    void expect(const char* op) {
        if (!is_op(op)) throw CompileError(std::string("expected '") + op + "'" + (cur_.kind == Tok::End ? " at the end" : " before '" + describe(cur_) + "'"));
        advance();
    }

    NodePtr parse_or() {
        NodePtr n = parse_and();
        while (is_dot("OR")) {
            advance();
            n = make_binary("OR", std::move(n), parse_and());
        }
        return n;
    }
    NodePtr parse_and() {
        NodePtr n = parse_not();
        while (is_dot("AND")) {
            advance();
            n = make_binary("AND", std::move(n), parse_not());
        }
        return n;
    }
    // Binds looser than comparisons and tighter than AND, so .NOT. A = B negates the whole
    // comparison. The recursion accepts repeated negations.
    NodePtr parse_not() {
        if (is_op("!") || is_dot("NOT")) {
            advance();
            return make_not(parse_not());
        }
        return parse_compare();
    }
    // Comparisons share one level and group to the left: A = B = C is (A = B) = C. is_op() matches
    // the whole token, so the order of ops does not matter.
    NodePtr parse_compare() {
        NodePtr n = parse_sum();
        static const char* ops[] = {"==", "=", "#", "<>", "!=", "<=", ">=", "<", ">", "$"};
        for (;;) {
            const char* found = nullptr;
            for (const char* op : ops)
                if (is_op(op)) found = op;
            if (!found) return n;
            advance();
            n = make_binary(found, std::move(n), parse_sum());
        }
    }
    NodePtr parse_sum() {
        NodePtr n = parse_product();
        while (is_op("+") || is_op("-")) {
            // Copied because advance() overwrites cur_. The loop groups to the left: 10 - 4 - 3 is
            // (10 - 4) - 3, or 3.
            std::string op = cur_.text;
            advance();
            n = make_binary(op, std::move(n), parse_product());
        }
        return n;
    }
    NodePtr parse_product() {
        NodePtr n = parse_unary();
        while (is_op("*") || is_op("/") || is_op("%")) {
            std::string op = cur_.text;
            advance();
            n = make_binary(op, std::move(n), parse_unary());
        }
        return n;
    }
    // A sign binds tighter than multiplication, so -2 * 3 is (-2) * 3. A plus adds no node and so
    // checks no type.
    NodePtr parse_unary() {
        if (is_op("-")) {
            advance();
            return make_negate(parse_unary());
        }
        if (is_op("+")) {
            advance();
            return parse_unary();
        }
        return parse_primary();
    }
    NodePtr parse_primary() {
        // A copy, since t.text is still needed after advance() has replaced cur_. AND, OR and NOT
        // fall through to the error at the end.
        Token t = cur_;
        switch (t.kind) {
        case Tok::Number: advance(); return make_number(t.number);
        case Tok::Text: advance(); return make_text(t.text);
        case Tok::Dot:
            if (t.text == "T" || t.text == "F" || t.text == "Y" || t.text == "N") {
                advance();
                return make_logical(t.text == "T" || t.text == "Y");
            }
            break;
        case Tok::Op:
            if (t.text == "(") {
                advance();
                NodePtr n = parse_or();
                expect(")");
                return n;
            }
            break;
        case Tok::Name: return parse_name();
        case Tok::End: throw CompileError("expression ends too early");
        }
        throw CompileError("unexpected '" + describe(t) + "'");
    }
    // An opening parenthesis after the name makes it a call, even if a field has the same name.
    // Each argument is a full expression, and the list may be empty.
    NodePtr parse_name() {
        std::string name = cur_.text;
        advance();
        if (is_op("(")) {
            advance();
            std::vector<NodePtr> args;
            if (!is_op(")")) {
                args.push_back(parse_or());
                while (is_op(",")) {
                    advance();
                    args.push_back(parse_or());
                }
            }
            expect(")");
            return make_call(name, std::move(args), schema_);
        }
        if (is_op(".") || is_op("->")) {   // alias: the table itself
            advance();
            // The alias is not compared with the table and serves only the error message:
            // CUST->NAME and NAME build the same node.
            if (cur_.kind != Tok::Name) throw CompileError("field name expected after " + name);
            name = cur_.text;
            advance();
        }
        return field(name);
    }
    // Expects name in upper case, as the lexer delivers it. Indexes are positions in the layout,
    // recorded at first use: B + A + B records B, then A.
    NodePtr field(const std::string& name) {
        const auto& layout = *schema_.layout;
        for (size_t i = 0; i < layout.size(); ++i)
            if (upper(layout[i].def.name) == name) {
                if (std::find(fields_.begin(), fields_.end(), i) == fields_.end()) fields_.push_back(i);
                return make_field(layout[i], i);
            }
        throw CompileError("no field " + name);
    }

    Lexer lex_;
    std::vector<size_t> fields_;
    const Schema& schema_;
    Token cur_;
};

}  // namespace

Expression::Expression(std::string text, std::unique_ptr<Node> root, std::vector<size_t> fields)
    : text_(std::move(text)), root_(std::move(root)), fields_(std::move(fields)) {}
// Defaulted here, where Node is a complete type, as deleting through unique_ptr<Node> requires.
Expression::Expression(Expression&&) noexcept = default;
Expression& Expression::operator=(Expression&&) noexcept = default;
Expression::~Expression() = default;

// Every CompileError from lexing, parsing or node building leaves as Error(BadExpression) with the
// table and source text. Other exceptions pass through unchanged.
Expression Expression::compile(std::string_view text, const Schema& schema) {
    try {
        if (text.find_first_not_of(" \t") == std::string_view::npos) throw CompileError("empty expression");
        Parser parser(text, schema);
        NodePtr root = parser.parse();
        return Expression(std::string(text), std::move(root), parser.fields());
    } catch (const CompileError& e) {
        throw Error(ErrorKind::BadExpression, schema.table,
                    "\"" + std::string(text) + "\": " + e.what());
    }
}

char Expression::type() const { return root_->type(); }
uint16_t Expression::width() const { return root_->width(); }
Val Expression::eval(const Context& ctx) const { return root_->eval(ctx); }

// Must agree with what key() writes, because callers size the buffer by it.
uint16_t Expression::key_length() const {
    switch (type()) {
    case 'C': return width();
    case 'L': return 1;
    default: return 8;
    }
}

void Expression::key(const Context& ctx, char* out) const {
    if (type() == 'C') {
        const size_t n = root_->write_text(ctx, out);
        // Pads short texts to the full width so that all keys have equal length. This relies on
        // write_text() never returning more than width(), as the unsigned difference would wrap.
        std::memset(out + n, ' ', width() - n);
        return;
    }
    Val v = root_->eval(ctx);
    switch (v.type) {
    case 'L': *out = v.b ? 'T' : 'F'; break;
    case 'D': cdx::encode_number(v.jd, out); break;
    // The time becomes a fraction of a day: day 2460000 with 43200000 ms encodes 2460000.5.
    case 'T': cdx::encode_number(v.jd == 0 && v.ms == 0 ? 0.0 : v.jd + v.ms / 86400000.0, out); break;
    default: cdx::encode_number(v.n, out); break;
    }
}

}  // namespace xbase::expr
