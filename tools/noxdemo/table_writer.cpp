/*
 * Turns rows keyed by release field names into a table whose fields may be named otherwise or be
 * absent. The constructor creates the table in the chosen form, add() translates the names of a
 * row through a per-writer cache, and finish() picks the usable index tags and closes the table.
 * Records must therefore be added before finish(); write_table runs the whole sequence.
 */
#include "table_writer.h"

#include <cctype>

#include "older_release.h"
#include "xbase/index.h"

namespace noxdemo {

namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether a key expression names the field (as a whole word, any case).
bool mentions(const std::string& expression, const std::string& field) {
    std::string e = expression, f = field;
    for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The search goes on after a rejected hit: for field "nr" in "pat_nr+nr" the hit at 4 follows
    // an underscore and is passed over, while the one at 7 counts.
    for (size_t at = e.find(f); at != std::string::npos; at = e.find(f, at + 1)) {
        bool starts = at == 0 || !is_name_char(e[at - 1]);
        bool ends = at + f.size() == e.size() || !is_name_char(e[at + f.size()]);
        if (starts && ends) return true;
    }
    return false;
}

xbase::TableDef spec_of(const TableDef& def, Form form) {
    xbase::TableDef spec;
    spec.fields = form == Form::Older ? older_fields(def) : def.fields;
    return spec;
}

}  // namespace

// The definition is kept by reference and read again in finish(), so it must outlive the writer.
TableWriter::TableWriter(const fs::path& dbf, const TableDef& def, Form form)
    : def_(def), form_(form), table_(xbase::Table::create(dbf, spec_of(def, form))) {}

TableWriter::~TableWriter() {
    try {
        finish();
    } catch (...) {
        // A destructor must not throw; finish() is called explicitly on the
        // normal path, so this only runs while another failure unwinds.
    }
}

// An empty result means that the older form has no such field; target_of() and finish() both test
// for it.
std::string TableWriter::stored_name(const std::string& release_name) const {
    if (form_ == Form::Release) return release_name;
    return older_field_name(def_, release_name).value_or(std::string());
}

const std::string& TableWriter::target_of(const std::string& release_name) {
    auto it = targets_.find(release_name);
    if (it == targets_.end()) {
        std::string field = stored_name(release_name);
        if (!field.empty() && !table_.has_field(field)) field.clear();
        // Empty results are cached too. The returned reference stays valid, as later insertions do
        // not move the entries of a std::map.
        it = targets_.emplace(release_name, std::move(field)).first;
    }
    return it->second;
}

xbase::Record TableWriter::add(const Row& values) {
    Row stored;
    stored.reserve(values.size());
    for (const auto& [name, value] : values) {
        const std::string& field = target_of(name);
        if (!field.empty()) stored.emplace_back(field, value);
    }
    return table_.append(stored);
}

void TableWriter::add_all(const std::vector<Row>& rows) {
    for (const auto& row : rows) add(row);
}

void TableWriter::finish() {
    // Makes a second call do nothing, which the destructor relies on after an explicit finish().
    if (!table_.is_open()) return;
    std::vector<xbase::TagDef> tags;
    for (const auto& tag : def_.tags) {
        // The older form keeps the tags whose fields it has.
        bool usable = true;
        for (const auto& f : def_.fields)
            if (mentions(tag.expression, f.name) && stored_name(f.name).empty()) usable = false;
        if (usable) tags.push_back(xbase::parse_tag_clause(tag.name, tag.expression, tag.clause));
    }
    if (!tags.empty()) table_.set_tags(tags);
    table_.close();
}

// The first entry of that name is overwritten in its place; otherwise the field goes to the end of
// the row.
void set(Row& row, const std::string& field, const xbase::Value& value) {
    for (auto& [name, v] : row)
        if (xbase::same_name(name, field)) {
            v = value;
            return;
        }
    row.emplace_back(field, value);
}

void write_table(const fs::path& dbf, const TableDef& def, Form form, const std::vector<Row>& rows) {
    TableWriter writer(dbf, def, form);
    writer.add_all(rows);
    writer.finish();
}

}  // namespace noxdemo
