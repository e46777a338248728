/*
 * Gives a record's stored bytes as a view from its table's file.
 */
#include "xbase/record_bytes.h"

#include "xbase/table_file_impl.h"

namespace xbase {

std::string_view stored_bytes(const Record& record) {
    return static_cast<TableFileImpl&>(record.table().file()).record_view(record.recno());
}

}  // namespace xbase
