// The clause after "TAG name" in an index declaration, and the tag list of
// a .cdx file.
#include <cctype>

#include "xbase/cdx_layout.h"
#include "xbase/cdx_reader.h"
#include "xbase/error.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace xbase {
namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// xBase keywords may be cut to four letters or more.
bool keyword(const std::string& word, const char* full) {
    std::string f(full);
    return word.size() >= 4 && word.size() <= f.size() && f.compare(0, word.size(), word) == 0;
}

}  // namespace

// Applies one keyword of the clause; false when the word is none.
bool apply_keyword(const std::string& word, TagDef& d) {
    if (keyword(word, "DESCENDING")) d.descending = true;
    else if (keyword(word, "ASCENDING")) d.descending = false;
    else if (keyword(word, "UNIQUE")) d.unique = true;
    else if (keyword(word, "CANDIDATE")) d.candidate = d.unique = true;
    else if (!keyword(word, "COMPACT") && !keyword(word, "ADDITIVE")) return false;   // both change nothing in a .cdx
    return true;
}

TagDef parse_tag_clause(std::string name, std::string expression, const std::string& clause) {
    TagDef d;
    d.name = std::move(name);
    d.expression = std::move(expression);
    auto fail = [&](const std::string& why) {
        return Error(ErrorKind::BadExpression, std::filesystem::path(),
                     "index tag " + d.name + ": cannot read clause \"" + clause + "\": " + why);
    };
    auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t pos = 0;
    for (;;) {
        while (pos < clause.size() && is_space(clause[pos])) ++pos;
        if (pos >= clause.size()) break;
        size_t end = pos;
        while (end < clause.size() && !is_space(clause[end])) ++end;
        std::string word = upper(clause.substr(pos, end - pos));
        pos = end;
        if (word != "FOR") {
            if (!apply_keyword(word, d)) throw fail("unknown word \"" + word + "\"");
            continue;
        }
        // The FOR expression runs to the end, except for keywords that xBase
        // also allows after it ("FOR !DELETED() DESCENDING").
        std::string rest = clause.substr(pos);
        for (;;) {
            size_t last = rest.find_last_not_of(" \t\r\n");
            if (last == std::string::npos) break;
            size_t start = last;
            while (start > 0 && !is_space(rest[start - 1])) --start;
            if (start == 0 || !apply_keyword(upper(rest.substr(start, last - start + 1)), d)) {
                rest.resize(last + 1);
                break;
            }
            rest.resize(start);
        }
        size_t first = rest.find_first_not_of(" \t");
        if (first == std::string::npos) throw fail("FOR without an expression");
        d.for_expression = rest.substr(first);
        break;
    }
    return d;
}

std::vector<TagInfo> read_cdx_tags(const std::filesystem::path& cdx) {
    // Key types come from the expressions, which need the table's fields:
    // ask the table beside the index when there is one.
    std::filesystem::path dbf = cdx;
    dbf.replace_extension(".dbf");
    if (!std::filesystem::exists(dbf)) dbf.replace_extension(".DBF");
    if (std::filesystem::exists(dbf)) {
        try {
            Table t = Table::open(dbf, OpenOptions{});
            if (t.index_path() && std::filesystem::equivalent(*t.index_path(), cdx)) return t.tags();
        } catch (const Error& e) {
            // Held exclusively, or not a readable table: the file alone then.
            if (e.kind() == ErrorKind::DamagedIndex || e.kind() == ErrorKind::BadExpression) throw;
        }
    }
    cdx::Reader r = cdx::Reader::open(cdx);
    std::vector<TagInfo> out;
    for (const cdx::TagHeader& h : r.tags()) out.push_back(cdx::tag_info(h));
    return out;
}

}  // namespace xbase
