// Internal: the per-process shared state of one open table. Every Table
// handle of the same file in this process points at one TableFile; it owns
// the file descriptors, the parsed header, the record cache, the memo file
// and the table's IndexSet. It lives as long as any handle does.
//
// This header is the seam between the table half of the engine and the index
// half: the index code reads records and decodes fields only through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xbase/field.h"
#include "xbase/value.h"

namespace xbase {

namespace fs = std::filesystem;

class IndexSet;

// Where a field lives in the record and which _NullFlags bits belong to it.
struct FieldLayout {
    FieldDef def;
    uint32_t offset = 0;     // from the start of the record (deletion flag = 0)
    int null_bit = -1;       // bit in _NullFlags, -1 when not nullable
    int varlen_bit = -1;     // V/Q "shorter than the field" bit, -1 when none
};

// Whether the bytes of field `from` are the value of field `to` of another
// table of the same code page: the same type, width, decimals and binary
// form, neither a memo, nullable nor of variable length, and `to` no
// autoincrement field.
inline bool stored_alike(const FieldLayout& from, const FieldLayout& to) {
    return from.def.type == to.def.type && from.def.length == to.def.length && from.def.decimals == to.def.decimals &&
           from.def.binary == to.def.binary && !from.def.is_memo() && from.null_bit < 0 && to.null_bit < 0 &&
           from.varlen_bit < 0 && to.varlen_bit < 0 && !to.def.autoinc;
}

class TableFile {
public:
    virtual ~TableFile() = default;

    virtual const fs::path& path() const = 0;
    virtual int code_page() const = 0;
    virtual const std::vector<FieldLayout>& layout() const = 0;   // without _NullFlags
    virtual std::optional<size_t> find_field(std::string_view name) const = 0;
    virtual uint16_t record_length() const = 0;
    virtual uint32_t record_count() const = 0;

    // Raw bytes of a record (deletion flag first), through the cache.
    virtual std::string read_record(uint32_t recno) = 0;
    // Streams records first..record_count() in order, with large reads; the
    // callback gets the record number and its bytes. Used by index builds.
    virtual void scan(const std::function<void(uint32_t, std::string_view)>& fn) = 0;
    // Decodes one field of a record's bytes (memo fields read their memo).
    virtual Value decode(std::string_view record, size_t field) = 0;

    // Structural index flag in the header (byte 28, bit 0x01).
    virtual bool index_flag() const = 0;
    virtual void set_index_flag(bool on) = 0;

    // True while the last handle is closing or the file is exclusively held
    // by the caller's handle; used to decide when a rebuilt .cdx is written.
    virtual int handle_count() const = 0;

    virtual IndexSet& indexes() = 0;
};

}  // namespace xbase
