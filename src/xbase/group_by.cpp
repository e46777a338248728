// Records grouped by the value of an expression, in one pass over the table.
#include <map>

#include "xbase/dbf_header.h"
#include "xbase/expr_compiler.h"
#include "xbase/table.h"
#include "xbase/table_file.h"

namespace xbase {
namespace {

Value value_of(const expr::Val& v) {
    switch (v.type) {
    case 'C': return Value(std::string(v.s));
    case 'L': return Value(v.b);
    case 'D': return v.jd == 0 ? Value::blank() : Value(Date{v.jd});
    case 'T': return v.jd == 0 && v.ms == 0 ? Value::blank() : Value(DateTime{v.jd, v.ms});
    default: return Value(v.n);
    }
}

}  // namespace

std::vector<Group> group_by(Table& table, std::string_view expression) {
    TableFile& file = table.file();
    expr::Expression e = expr::Expression::compile(expression, {&file.layout(), file.code_page(), file.path()});
    std::shared_ptr<Table> view = table.shared_view();
    // Keyed by the encoded key, whose bytes sort as an index on the expression sorts.
    std::map<std::string, Group> groups;
    std::string key(e.key_length(), '\0');
    file.scan([&](uint32_t recno, std::string_view record) {
        if (record[0] == kDeletedMark) return;
        expr::Context ctx{record, &file};
        e.key(ctx, key.data());
        auto [it, added] = groups.try_emplace(key);
        if (added) it->second.key = value_of(e.eval(ctx));
        it->second.records.emplace_back(view, recno);
    });
    std::vector<Group> out;
    out.reserve(groups.size());
    for (auto& [k, g] : groups) out.push_back(std::move(g));
    return out;
}

}  // namespace xbase
