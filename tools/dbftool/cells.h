// The values of a record as dbftool shows them: text in UTF-8, numbers in
// the field's decimals, dates and times in ISO form, binary data in hex.
// JSON and CSV are two renderings of the same cells.
#pragma once

#include <string>
#include <string_view>

#include "xbase/table_file_impl.h"

namespace dbftool {

struct Cell {
    enum class Kind { Null, Text, Number, Logical } kind = Kind::Null;
    std::string text;   // the text, the number's digits, or "T"/"F"
};

// Field `index` of the raw record `rec`.
Cell cell_of(xbase::TableFileImpl& table, std::string_view rec, size_t index);

// Field names are stored in code page 1252 (German letters in older tables);
// shown, like all text, as UTF-8.
std::string field_name(const xbase::FieldDef& field);

std::string json_string(std::string_view s);
std::string json_cell(const Cell& cell);
std::string csv_cell(const Cell& cell);
std::string csv_text(std::string_view s);

}  // namespace dbftool
