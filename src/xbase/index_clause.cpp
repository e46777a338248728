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

TagDef parse_tag_clause(std::string name, std::string expression, const std::string& clause) {
    TagDef d;
    d.name = std::move(name);
    d.expression = std::move(expression);
    size_t pos = 0;
    auto fail = [&](const std::string& why) {
        return Error(ErrorKind::BadExpression, std::filesystem::path(),
                     "index tag " + d.name + ": cannot read clause \"" + clause + "\": " + why);
    };
    for (;;) {
        while (pos < clause.size() && std::isspace(static_cast<unsigned char>(clause[pos]))) ++pos;
        if (pos >= clause.size()) break;
        size_t end = pos;
        while (end < clause.size() && !std::isspace(static_cast<unsigned char>(clause[end]))) ++end;
        std::string word = upper(clause.substr(pos, end - pos));
        pos = end;
        if (word == "FOR") {
            size_t first = clause.find_first_not_of(" \t", pos);
            size_t last = clause.find_last_not_of(" \t\r\n");
            if (first == std::string::npos) throw fail("FOR without an expression");
            d.for_expression = clause.substr(first, last - first + 1);
            break;
        }
        if (keyword(word, "DESCENDING")) d.descending = true;
        else if (keyword(word, "ASCENDING")) d.descending = false;
        else if (keyword(word, "UNIQUE")) d.unique = true;
        else if (keyword(word, "CANDIDATE")) d.candidate = d.unique = true;
        else throw fail("unknown word \"" + word + "\"");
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
