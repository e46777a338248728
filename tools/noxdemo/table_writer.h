// Writes one new table of the demo, in the release's form or in the older
// release's form, from rows that name fields by their release names.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "schema.h"
#include "xbase/table.h"

namespace noxdemo {

namespace fs = std::filesystem;

using Row = std::vector<std::pair<std::string, xbase::Value>>;

// Sets a field of a row, replacing a value given before.
void set(Row& row, const std::string& field, const xbase::Value& value);

enum class Form { Release, Older };

class TableWriter {
public:
    // Creates the table (replacing any of that name). Its index tags are
    // written when the writer finishes, after the records, in one pass.
    TableWriter(const fs::path& dbf, const TableDef& def, Form form);
    ~TableWriter();   // finishes if finish() was not called
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // Appends a record. A field that this form of the table lacks is left
    // out; a field the older release named otherwise gets its older name.
    xbase::Record add(const Row& values);
    void add_all(const std::vector<Row>& rows);

    // Writes the tags and closes the table.
    void finish();

private:
    std::string stored_name(const std::string& release_name) const;
    // stored_name(), or "" when the table lacks the field; kept per name, as
    // every record of a table names the same few fields.
    const std::string& target_of(const std::string& release_name);

    const TableDef& def_;
    Form form_;
    xbase::Table table_;
    std::map<std::string, std::string, std::less<>> targets_;
};

// Creates a table with the given rows in one call.
void write_table(const fs::path& dbf, const TableDef& def, Form form, const std::vector<Row>& rows = {});

}  // namespace noxdemo
