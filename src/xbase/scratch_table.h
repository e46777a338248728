// A table that lives only as long as this object: a working table of a
// conversion, a copy to try something on. When the object goes out of
// scope its table is closed and its files (table, memo, index) removed,
// whatever happened; a file that cannot be removed is of no concern, since
// a scratch table stands under a name nothing else uses.
#pragma once

#include <filesystem>
#include <optional>

#include "xbase/table.h"

namespace xbase {

class ScratchTable {
public:
    // Takes charge of the files at `dbf`, which the caller writes (e.g. as
    // the target of copy_to) and opens itself.
    explicit ScratchTable(fs::path dbf);
    // A new table of this structure at `dbf`, held open exclusively. It is
    // written without flushing anything to disk (it never needs to get
    // there); a table made from it elsewhere (copy_to) is written as safely
    // as ever.
    ScratchTable(fs::path dbf, const TableDef& def);
    ~ScratchTable();
    ScratchTable(const ScratchTable&) = delete;
    ScratchTable& operator=(const ScratchTable&) = delete;

    const fs::path& path() const { return dbf_; }
    // The table made by the constructor. Throws InvalidArgument for a
    // scratch table the caller writes itself.
    Table& table();

private:
    fs::path dbf_;
    std::optional<Table> table_;
};

}  // namespace xbase
