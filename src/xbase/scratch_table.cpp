#include "xbase/scratch_table.h"

#include <system_error>

#include "xbase/dbf_header.h"
#include "xbase/error.h"
#include "xbase/file_set.h"
#include "xbase/os_file.h"
#include "xbase/table_file_impl.h"
#include "xbase/table_files.h"
#include "xbase/table_writer.h"

namespace xbase {
namespace {

// Writes an empty table of `def` at `dbf`, replacing a table of that name
// (one a crash left behind), and flushes nothing: a scratch table is thrown
// away with its handle, so it never needs to reach the disk. A crash
// leaves at worst a stray scratch table or temporaries, which the next
// scratch table of that name replaces.
void create_unflushed(const fs::path& dbf, const TableDef& def) {
    const uint8_t type = type_for_spec(def.type_byte, def.fields);
    const std::vector<FieldDef> fields = normalize_fields(dbf, def.fields, type);
    const DbfHeader header = build_header(type, def.code_page_mark, fields);

    recover_file_set(dbf);
    std::optional<os::File> old_lock;
    if (file_exists(dbf)) {
        old_lock = os::File::open_existing(dbf, true);
        if (old_lock && !old_lock->try_lock(true))
            throw Error(ErrorKind::InUse, dbf, "the table is open elsewhere and cannot be used exclusively");
    }
    FileSetReplacement set(dbf);
    // Looked up before the new files join them (their temporary names are no table's).
    const std::vector<fs::path> older = table_files(dbf);
    NewTableFiles out(set, dbf, header, def.memo_block_size ? def.memo_block_size : 64);
    out.finish(false);
    // Files of an older table of this name that the new one does not have.
    for (const fs::path& p : older)
        if (p != dbf && p != out.memo_final()) set.remove_on_commit(p);
    set.commit_unsynced();
}

void remove_table_files(const fs::path& dbf) {
    std::error_code ignored;
    for (const fs::path& file : table_files(dbf)) fs::remove(file, ignored);
}

}  // namespace

ScratchTable::ScratchTable(fs::path dbf) : dbf_(std::move(dbf)) {}

ScratchTable::ScratchTable(fs::path dbf, const TableDef& def) : dbf_(std::move(dbf)) {
    create_unflushed(dbf_, def);
    try {
        table_ = Table::open(dbf_, OpenOptions{OpenMode::Exclusive});
    } catch (...) {
        remove_table_files(dbf_);
        throw;
    }
}

ScratchTable::~ScratchTable() {
    table_.reset();
    remove_table_files(dbf_);
}

Table& ScratchTable::table() {
    if (!table_) throw Error(ErrorKind::InvalidArgument, dbf_, "the scratch table was not created here");
    return *table_;
}

}  // namespace xbase
