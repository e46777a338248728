// Internal: the nodes of a compiled expression and the factories the parser
// builds them with. Each node knows its result type and (for texts) the
// longest result it can give; type errors are found while building.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "xbase/expr_compiler.h"

namespace xbase::expr {

// A problem found while compiling; turned into Error(BadExpression).
struct CompileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A field read straight from the record bytes.
struct RawField {
    char type;          // the field's own type (C, N, D, ...)
    uint32_t offset;    // in the record, deletion flag first
    uint16_t length;
    uint8_t decimals;
};

class Node {
public:
    Node(char type, uint16_t width) : type_(type), width_(width) {}
    virtual ~Node() = default;
    virtual Val eval(const Context& ctx) const = 0;
    // A text result written to `out` (room for width() bytes); returns its
    // length. The same bytes as eval() gives; nodes that can write their
    // text without a scratch buffer do so (index keys are made this way).
    virtual size_t write_text(const Context& ctx, char* out) const;
    // The field this node reads as it stands in the record, if it is one.
    virtual const RawField* raw_field() const { return nullptr; }
    virtual bool is_literal() const { return false; }
    char type() const { return type_; }
    uint16_t width() const { return width_; }

private:
    char type_;
    uint16_t width_;
};

using NodePtr = std::unique_ptr<Node>;

NodePtr make_text(std::string text);
NodePtr make_number(double n);
NodePtr make_logical(bool b);
NodePtr make_field(const FieldLayout& field, size_t index);
NodePtr make_not(NodePtr operand);
NodePtr make_negate(NodePtr operand);
// op: + - * / % = == # <> != < > <= >= $ AND OR
NodePtr make_binary(const std::string& op, NodePtr left, NodePtr right);
// A function call by (upper case) name.
NodePtr make_call(const std::string& name, std::vector<NodePtr> args, const Schema& schema);

}  // namespace xbase::expr
