#include "xbase/scratch_table.h"

#include <system_error>

#include "xbase/error.h"
#include "xbase/table_files.h"

namespace xbase {

ScratchTable::ScratchTable(fs::path dbf) : dbf_(std::move(dbf)) {}

ScratchTable::ScratchTable(fs::path dbf, const TableDef& def)
    : dbf_(std::move(dbf)), table_(Table::create(dbf_, def)) {}

ScratchTable::~ScratchTable() {
    table_.reset();
    std::error_code ignored;
    for (const fs::path& file : table_files(dbf_)) fs::remove(file, ignored);
}

Table& ScratchTable::table() {
    if (!table_) throw Error(ErrorKind::InvalidArgument, dbf_, "the scratch table was not created here");
    return *table_;
}

}  // namespace xbase
