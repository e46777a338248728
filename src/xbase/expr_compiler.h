// Internal: xBase expressions as index keys and FOR clauses use them,
// compiled once into a tree and evaluated per record without allocating.
//
// Supported: field references (an alias before `.` or `->` is ignored),
// string, numeric and logical literals, + and - on texts (- moves the left
// operand's trailing blanks to the end), + - * / on numbers, date
// arithmetic, comparisons (= == # <> != < > <= >= $), ! .NOT. .AND. .OR.,
// and the functions that application indexes use (STR, DTOS, DTOC, TTOC,
// UPPER, LOWER, ALLTRIM, LTRIM, RTRIM, TRIM, LEFT, RIGHT, SUBSTR, PADL,
// PADR, IIF, DELETED, EMPTY, VAL, BINTOC, and a few more). Names are
// matched without regard to case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/table_file.h"

namespace xbase::expr {

// The value of an expression for one record. Text points into the record,
// the expression's literals or a node's scratch buffer, and stays valid
// until the next evaluation.
struct Val {
    char type = 'C';        // C N D T L
    std::string_view s;     // C
    double n = 0;           // N
    int32_t jd = 0;         // D, T: Julian day (0 = empty)
    int32_t ms = 0;         // T: milliseconds since midnight
    bool b = false;         // L
};

// What an expression is evaluated against.
struct Context {
    std::string_view record;      // whole record bytes, deletion flag first
    TableFile* file = nullptr;    // for fields that need decoding (V)
};

class Node;

// What an expression needs from the table it is compiled for.
struct Schema {
    const std::vector<FieldLayout>* layout = nullptr;
    int code_page = 1252;
    std::filesystem::path table;  // named in errors
};

class Expression {
public:
    // Throws Error(BadExpression) naming the expression and the table.
    static Expression compile(std::string_view text, const Schema& schema);
    Expression(Expression&&) noexcept;
    Expression& operator=(Expression&&) noexcept;
    ~Expression();

    const std::string& text() const { return text_; }
    char type() const;          // C N D T L
    uint16_t width() const;     // fixed width of a C result (longest it gets)
    // The fields the expression names (positions in the schema's layout).
    const std::vector<size_t>& fields() const { return fields_; }

    Val eval(const Context& ctx) const;
    bool test(const Context& ctx) const { return eval(ctx).b; }   // for FOR clauses

    // Index key of this expression: type C -> width bytes, blank padded;
    // L -> 1 byte; N, D, T -> 8 bytes as cdx::encode_number.
    uint16_t key_length() const;
    void key(const Context& ctx, char* out) const;

private:
    Expression(std::string text, std::unique_ptr<Node> root, std::vector<size_t> fields);
    std::string text_;
    std::unique_ptr<Node> root_;
    std::vector<size_t> fields_;
};

}  // namespace xbase::expr
