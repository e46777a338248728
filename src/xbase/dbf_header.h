// Internal: the .dbf header and field descriptors: reading them with every
// check a hostile file needs, and building them for new tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/table_file.h"

namespace xbase {

inline constexpr size_t kHeaderPrefix = 32;
inline constexpr size_t kBacklinkSize = 263;
inline constexpr uint8_t kFlagIndex = 0x01;
inline constexpr uint8_t kFlagMemo = 0x02;
inline constexpr char kDeletedMark = '*';

inline bool is_vfp_type(uint8_t type) { return type == 0x30 || type == 0x31 || type == 0x32; }

enum class MemoKind { None, Fpt, Dbt };

struct DbfHeader {
    uint8_t type = 0x30;
    uint8_t flags = 0;
    uint8_t code_page_mark = 0x03;
    uint32_t record_count = 0;
    uint16_t header_length = 0;
    uint16_t record_length = 0;
    std::vector<FieldLayout> fields;       // user fields, without _NullFlags
    std::vector<size_t> descriptor_slot;   // position of each user field's descriptor
    int nullflags_offset = -1;             // in the record; -1 when the table has none
    uint16_t nullflags_length = 0;
    std::string raw;                       // the header bytes as on disk

    bool vfp() const { return is_vfp_type(type); }
    bool has_memo_fields() const;
    MemoKind memo_kind() const;
    // Memo references: 4-byte binary (VFP) or 10 ASCII digits.
    bool binary_memo_refs() const { return vfp(); }

    // Patches `raw` after a change of the fields below.
    void store_count_and_date();
    void store_flags();
    void store_autoinc(size_t field);
};

// Reads the first bytes of a table (at least 32; the whole header when the
// header length allows). Throws NotATable / DamagedHeader naming `path`.
DbfHeader parse_header(const std::filesystem::path& path, std::string_view head, uint64_t file_size);
// The header length a file claims (bytes 8-9), for reading the rest.
uint16_t claimed_header_length(std::string_view first32);
// Record count that the file size gives (for repairs).
uint32_t records_in_file(const DbfHeader& h, uint64_t file_size);

// Checks and completes a field list for a new table of `type` (natural
// widths, upper-case names). Throws InvalidArgument naming `path`.
std::vector<FieldDef> normalize_fields(const std::filesystem::path& path, std::vector<FieldDef> fields,
                                       uint8_t type);
// The type byte Visual FoxPro gives a table with these fields.
uint8_t vfp_type_for(const std::vector<FieldDef>& fields);
// The type a table gets for a spec (type 0: chosen from the fields).
uint8_t type_for_spec(uint8_t requested, const std::vector<FieldDef>& fields);
// Builds the header of a new, empty table with normalized fields.
DbfHeader build_header(uint8_t type, uint8_t code_page_mark, const std::vector<FieldDef>& fields);

}  // namespace xbase
