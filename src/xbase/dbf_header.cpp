/*
 * Translates between the bytes of a .dbf header and DbfHeader. parse_header checks the bytes of an
 * existing table against themselves and the file size, and throws at the first contradiction. For
 * a new table, normalize_fields checks and completes the definitions, and build_header lays them
 * out; it relies on the limits set there. Both directions share assign_bits, so the _NullFlags
 * bits are numbered the same way. The header bytes are kept in raw, and the store methods patch
 * single values in them without rebuilding the rest.
 */
#include "xbase/dbf_header.h"

#include <ctime>

#include "xbase/error.h"
#include "xbase/os_file.h"

namespace xbase {
namespace {

constexpr uint8_t kFieldSystem = 0x01;
constexpr uint8_t kFieldNullable = 0x02;
constexpr uint8_t kFieldBinary = 0x04;
constexpr uint8_t kFieldAutoinc = 0x08;

bool known_type(uint8_t t) {
    switch (t) {
    case 0x03: case 0x30: case 0x31: case 0x32: case 0x83: case 0xF5: case 0xFB: return true;
    default: return false;
    }
}

[[noreturn]] void damaged(const std::filesystem::path& p, const std::string& what) {
    throw Error(ErrorKind::DamagedHeader, p, what);
}

// The name ends at the first zero byte or after 11 bytes; trailing blanks are dropped, so a name
// of blanks comes out empty and parse_header refuses it.
std::string field_name(const unsigned char* d) {
    std::string name;
    for (int i = 0; i < 11 && d[i] != 0; ++i) name += static_cast<char>(d[i]);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

// Width a field of this type must have, 0 when the width is free.
uint16_t fixed_width(char type, bool vfp) {
    switch (type) {
    case ftype::Date: case ftype::DateTime: case ftype::Double: case ftype::Currency: return 8;
    case ftype::Logical: return 1;
    case ftype::Integer: return 4;
    case ftype::Memo: case ftype::General: case ftype::Blob: return vfp ? 4 : 10;
    default: return 0;
    }
}

// Looser than fixed_width for memo and general fields: 4 and 10 are both accepted whatever the
// table type. Unknown types give false.
bool plausible_width(char type, uint32_t len, bool vfp) {
    switch (type) {
    case ftype::Character: return len >= 1;
    case ftype::Numeric: case ftype::Float: return len >= 1 && len <= 32;
    case ftype::Varchar: case ftype::Varbinary: return vfp && len >= 1 && len <= 254;
    case ftype::Blob: return vfp && len == 4;
    case ftype::Memo: case ftype::General: return len == 4 || len == 10;
    case ftype::Date: case ftype::DateTime: case ftype::Double: case ftype::Currency: case ftype::Logical:
    case ftype::Integer: return len == fixed_width(type, vfp);
    default: return false;
    }
}

// Hands out _NullFlags bits in field order: V/Q fields their "shorter" bit
// first, nullable fields their null bit.
int assign_bits(std::vector<FieldLayout>& fields) {
    int bits = 0;
    for (auto& f : fields) {
        f.varlen_bit = (f.def.type == ftype::Varchar || f.def.type == ftype::Varbinary) ? bits++ : -1;
        f.null_bit = f.def.nullable ? bits++ : -1;
    }
    return bits;
}

void put_today(std::string& raw, bool vfp) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Visual FoxPro types get the year within the century, others the years since 1900: 2024 is
    // stored as 24 or as 124.
    raw[1] = static_cast<char>(vfp ? tm.tm_year % 100 : tm.tm_year);
    raw[2] = static_cast<char>(tm.tm_mon + 1);
    raw[3] = static_cast<char>(tm.tm_mday);
}

}  // namespace

bool DbfHeader::has_memo_fields() const {
    for (const auto& f : fields)
        if (f.def.is_memo()) return true;
    return false;
}

MemoKind DbfHeader::memo_kind() const {
    // Without memo fields the type byte does not matter. With them, 0x83 means a .dbt file and the
    // other types a .fpt.
    if (!has_memo_fields()) return MemoKind::None;
    return type == 0x83 ? MemoKind::Dbt : MemoKind::Fpt;
}

void DbfHeader::store_count_and_date() {
    // Changes the bytes in raw, which must already hold a header; writing them to the file is left
    // to the caller.
    os::put_le32(&raw[4], record_count);
    put_today(raw, vfp());
}

void DbfHeader::store_flags() { raw[28] = static_cast<char>(flags); }

void DbfHeader::store_autoinc(size_t field) {
    // The index counts user fields, but the descriptor list may also hold _NullFlags, so
    // descriptor_slot supplies the real position. The next value takes bytes 19 to 22 of the
    // descriptor and the step byte 23.
    char* d = &raw[32 + 32 * descriptor_slot[field]];
    os::put_le32(d + 19, fields[field].def.autoinc_next);
    d[23] = static_cast<char>(fields[field].def.autoinc_step);
}

uint16_t claimed_header_length(std::string_view first32) {
    // 0 means that too few bytes were given to hold the length field at offset 8.
    return first32.size() >= 10 ? os::le16(first32.data() + 8) : 0;
}

uint32_t records_in_file(const DbfHeader& h, uint64_t file_size) {
    // Guards the unsigned subtraction and the division below. An incomplete record at the end is
    // dropped by the division, and counts beyond 32 bits are capped.
    if (file_size <= h.header_length || h.record_length == 0) return 0;
    uint64_t n = (file_size - h.header_length) / h.record_length;
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

DbfHeader parse_header(const std::filesystem::path& path, std::string_view head, uint64_t file_size) {
    if (head.empty()) throw Error(ErrorKind::NotATable, path, "the file is empty");
    auto u = reinterpret_cast<const unsigned char*>(head.data());
    if (!known_type(u[0]))
        throw Error(ErrorKind::NotATable, path,
                    "first byte " + std::to_string(u[0]) + " is no table type (encrypted or not a table)");
    if (head.size() < kHeaderPrefix) damaged(path, "the header is truncated");

    DbfHeader h;
    h.type = u[0];
    h.record_count = os::le32(u + 4);
    h.header_length = os::le16(u + 8);
    h.record_length = os::le16(u + 10);
    h.flags = u[28];
    h.code_page_mark = u[29];
    // 33 bytes are the least that can follow the prefix: one 32-byte descriptor and the 0x0D end
    // mark.
    if (h.header_length < kHeaderPrefix + 33) damaged(path, "header length " + std::to_string(h.header_length) + " is too small");
    // head must contain the whole header, as the loop below reads up to header_length from it.
    if (file_size < h.header_length || head.size() < h.header_length) damaged(path, "the header is truncated");
    h.raw.assign(head.substr(0, h.header_length));
    const bool vfp = h.vfp();

    // Field descriptors until the 0x0D terminator.
    size_t pos = kHeaderPrefix;
    // Field data starts at 1 because byte 0 of a record is its deletion mark.
    uint32_t offset = 1;
    std::vector<FieldLayout> fields;
    bool terminated = false;
    int nullflags_slot = -1;
    // slot counts every descriptor, _NullFlags included, while fields receives the user fields;
    // descriptor_slot ties the two together.
    for (size_t slot = 0; pos < h.header_length; ++slot, pos += 32) {
        if (u[pos] == 0x0D) { terminated = true; break; }
        // An incomplete descriptor ends the loop with terminated still false, which is reported as
        // a missing end mark.
        if (pos + 32 > h.header_length) break;
        const unsigned char* d = u + pos;
        char type = static_cast<char>(d[11]);
        uint32_t len = d[16];
        uint8_t dec = d[17];
        uint8_t fl = vfp ? d[18] : 0;
        // Older tables keep the high byte of a long character width in the decimals byte: 44 with
        // decimals 1 means 44 + 256 = 300.
        if (!vfp && type == ftype::Character) { len += 256u * dec; dec = 0; }
        std::string name = field_name(d);
        if (type == ftype::NullFlags) {
            // Accepted once, and just in Visual FoxPro tables. The field takes room in the record,
            // so offset moves on, but it is kept out of the field list.
            if (!vfp || nullflags_slot >= 0 || len == 0) damaged(path, "unexpected _NullFlags field");
            nullflags_slot = static_cast<int>(slot);
            h.nullflags_offset = static_cast<int>(offset);
            h.nullflags_length = static_cast<uint16_t>(len);
            offset += len;
            continue;
        }
        if (name.empty()) damaged(path, "field " + std::to_string(slot + 1) + " has no name");
        if (!plausible_width(type, len, vfp))
            damaged(path, "field " + name + ": type '" + std::string(1, type) + "' with width " + std::to_string(len) +
                              " is not valid");
        FieldLayout f;
        f.def.name = name;
        f.def.type = type;
        f.def.length = static_cast<uint16_t>(len);
        f.def.decimals = dec;
        f.def.nullable = (fl & kFieldNullable) != 0;
        f.def.binary = (fl & kFieldBinary) != 0;
        // The autoincrement flag is ignored on types other than integer.
        f.def.autoinc = type == ftype::Integer && (fl & kFieldAutoinc) != 0;
        if (f.def.autoinc) {
            f.def.autoinc_next = os::le32(d + 19);
            f.def.autoinc_step = d[23];
        }
        f.offset = offset;
        offset += len;
        fields.push_back(std::move(f));
        h.descriptor_slot.push_back(slot);
    }
    if (!terminated) damaged(path, "the field list has no end mark");
    if (fields.empty()) damaged(path, "the table has no fields");
    // offset is now 1 plus all widths, _NullFlags included. A difference would mean that fields
    // are read from wrong places in the record.
    if (offset != h.record_length)
        damaged(path, "record length " + std::to_string(h.record_length) + " does not match the fields (" +
                          std::to_string(offset) + ")");
    int bits = assign_bits(fields);
    // Nullable and V/Q fields need their bits to be read properly, so one bit too few is refused:
    // 9 bits need 2 bytes.
    if (bits > 0 && (h.nullflags_offset < 0 || h.nullflags_length * 8 < bits))
        damaged(path, "the _NullFlags field is missing or too short");
    h.fields = std::move(fields);

    // Computed in 64 bits, as count times record length can exceed 32 bits.
    uint64_t need = uint64_t{h.header_length} + uint64_t{h.record_count} * h.record_length;
    if (file_size < need)
        damaged(path, "record count " + std::to_string(h.record_count) + " is larger than the file holds (" +
                          std::to_string(records_in_file(h, file_size)) + " records)");
    // Less than one whole record may follow the counted ones, which leaves room for an end-of-file
    // byte. With need = 130 and records of 10 bytes, sizes 130 to 139 pass and 140 is refused.
    if (file_size >= need + h.record_length + 1 ||
        (file_size == need + h.record_length && h.record_length > 1))
        damaged(path, "record count " + std::to_string(h.record_count) + " is smaller than the file holds (" +
                          std::to_string(records_in_file(h, file_size)) + " records)");
    return h;
}

std::vector<FieldDef> normalize_fields(const std::filesystem::path& path, std::vector<FieldDef> fields,
                                       uint8_t type) {
    // Works on its own copy of the list and returns it completed; the first rule broken throws
    // InvalidArgument with the field's name.
    const bool vfp = is_vfp_type(type);
    auto bad = [&](const FieldDef& f, const std::string& why) {
        throw Error(ErrorKind::InvalidArgument, path, "field " + f.name + ": " + why);
    };
    if (fields.empty()) throw Error(ErrorKind::InvalidArgument, path, "a table needs at least one field");
    size_t record = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        FieldDef& f = fields[i];
        if (f.name.empty() || f.name.size() > 10) bad(f, "names have 1 to 10 characters");
        for (char& c : f.name) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (static_cast<unsigned char>(c) <= ' ') bad(f, "blanks and control characters are not allowed in names");
        }
        // Compares with the earlier fields, whose names are already in upper case at this point.
        for (size_t k = 0; k < i; ++k)
            if (same_name(fields[k].name, f.name)) bad(f, "the name occurs twice");
        // Types with a fixed width override whatever length the caller gave, so a date field may
        // be passed with length 0.
        if (uint16_t w = fixed_width(f.type, vfp)) f.length = w;
        if (f.type == ftype::Numeric && f.length == 0) f.length = 10;
        if (f.type == ftype::Currency) f.decimals = 4;
        // Has to run before binary is set for general fields further down, or a general field in
        // an older table would be refused here.
        if (!vfp && (f.nullable || f.binary || f.autoinc)) bad(f, "only Visual FoxPro tables have null, binary or autoincrement fields");
        if (f.autoinc && f.type != ftype::Integer) bad(f, "only integer fields count up automatically");
        if (f.type == ftype::Character && (f.length < 1 || f.length > 254)) bad(f, "character fields have 1 to 254 characters");
        // plausible_width alone would let types such as integer or datetime into older tables, so
        // the second part lists what those may hold.
        bool ok = plausible_width(f.type, f.length, vfp) &&
                  (vfp || f.type == ftype::Character || f.type == ftype::Numeric || f.type == ftype::Float ||
                   f.type == ftype::Date || f.type == ftype::Logical || f.type == ftype::Memo ||
                   f.type == ftype::General);
        if (!ok) bad(f, "type '" + std::string(1, f.type) + "' with width " + std::to_string(f.length) + " is not possible here");
        // Stricter than reading: parse_header accepts numbers up to 32 wide.
        if ((f.type == ftype::Numeric || f.type == ftype::Float) && f.length > 20) bad(f, "numbers have at most 20 digits");
        // The 2 stands for the decimal point and one digit before it: width 5 holds 3 decimals, as
        // in 9.999, but not 4.
        if ((f.type == ftype::Numeric || f.type == ftype::Float) && f.decimals > 0 && f.decimals + 2 > f.length)
            bad(f, "too many decimals for the width");
        if (f.type != ftype::Numeric && f.type != ftype::Float && f.type != ftype::Double && f.type != ftype::Currency)
            f.decimals = 0;
        if (f.type == ftype::Varbinary || f.type == ftype::Blob || f.type == ftype::General) f.binary = true;
        // Leftover counter values are cleared on ordinary fields; a step of 0 would repeat the
        // same number, so it becomes 1.
        if (!f.autoinc) { f.autoinc_next = 0; f.autoinc_step = 0; }
        else if (f.autoinc_step == 0) f.autoinc_step = 1;
        record += f.length;
    }
    // The sum leaves out the _NullFlags bytes that build_header appends later; the limit keeps 35
    // bytes free for them below the 16-bit maximum of 65535.
    if (record > 65500) throw Error(ErrorKind::InvalidArgument, path, "the record is too long");
    return fields;
}

uint8_t vfp_type_for(const std::vector<FieldDef>& fields) {
    bool autoinc = false, varlen = false;
    for (const auto& f : fields) {
        autoinc |= f.autoinc;
        varlen |= f.type == ftype::Varchar || f.type == ftype::Varbinary || f.type == ftype::Blob;
    }
    // Variable-length or blob fields take precedence: a table that also has an autoincrement field
    // gets 0x32, not 0x31.
    return varlen ? 0x32 : autoinc ? 0x31 : 0x30;
}

uint8_t type_for_spec(uint8_t requested, const std::vector<FieldDef>& fields) {
    // 0 lets the fields decide. A requested type is otherwise kept, except that 0x03 with memo
    // fields becomes 0x83, from which memo_kind derives the .dbt file.
    if (requested == 0) return vfp_type_for(fields);
    bool memo = false;
    for (const auto& f : fields) memo |= f.is_memo();
    if (requested == 0x03 && memo) return 0x83;   // dBase III with memo
    return requested;
}

DbfHeader build_header(uint8_t type, uint8_t code_page_mark, const std::vector<FieldDef>& defs) {
    DbfHeader h;
    h.type = type;
    h.code_page_mark = code_page_mark;
    // Expects definitions that went through normalize_fields, since lengths and names are not
    // checked again here. Offsets start after the deletion mark.
    uint32_t offset = 1;
    for (size_t i = 0; i < defs.size(); ++i) {
        FieldLayout f;
        f.def = defs[i];
        f.offset = offset;
        offset += f.def.length;
        h.fields.push_back(f);
        h.descriptor_slot.push_back(i);
    }
    int bits = assign_bits(h.fields);
    size_t slots = defs.size();
    if (bits > 0) {
        h.nullflags_offset = static_cast<int>(offset);
        // Rounds up to whole bytes: 8 bits take 1 byte, 9 take 2. The hidden field comes after all
        // user fields, so their offsets and slots stay unaffected.
        h.nullflags_length = static_cast<uint16_t>((bits + 7) / 8);
        offset += h.nullflags_length;
        ++slots;
    }
    h.record_length = static_cast<uint16_t>(offset);
    // Prefix, descriptors, the end mark and, for Visual FoxPro types, the backlink area, which
    // stays zero from the fill below.
    h.header_length = static_cast<uint16_t>(kHeaderPrefix + 32 * slots + 1 + (h.vfp() ? kBacklinkSize : 0));
    if (h.has_memo_fields() && h.vfp()) h.flags |= kFlagMemo;

    h.raw.assign(h.header_length, '\0');
    h.raw[0] = static_cast<char>(type);
    os::put_le16(&h.raw[8], h.header_length);
    os::put_le16(&h.raw[10], h.record_length);
    h.raw[28] = static_cast<char>(h.flags);
    h.raw[29] = static_cast<char>(code_page_mark);
    auto put_descriptor = [&](size_t slot, const std::string& name, char t, uint32_t off, uint16_t len,
                              uint8_t dec, uint8_t fl) {
        char* d = &h.raw[kHeaderPrefix + 32 * slot];
        // At most 10 of the 11 name bytes are filled, so the zero fill ends the name.
        name.copy(d, std::min<size_t>(name.size(), 10));
        d[11] = t;
        if (h.vfp()) os::put_le32(d + 12, off);
        d[16] = static_cast<char>(len & 0xFF);
        d[17] = static_cast<char>(dec);
        d[18] = static_cast<char>(fl);
    };
    for (size_t i = 0; i < h.fields.size(); ++i) {
        const FieldDef& d = h.fields[i].def;
        // An autoincrement field also gets the binary flag, so its flags are at least 0x0C and it
        // reads back as binary. Older types get 0 instead.
        uint8_t fl = (d.nullable ? kFieldNullable : 0) | (d.binary ? kFieldBinary : 0) |
                     (d.autoinc ? kFieldAutoinc | kFieldBinary : 0);
        put_descriptor(i, d.name, d.type, h.fields[i].offset, d.length, d.decimals, h.vfp() ? fl : 0);
        // Reads type-independent positions from descriptor_slot and writes into raw, so both must
        // be filled before this call.
        if (d.autoinc) h.store_autoinc(i);
    }
    if (bits > 0)
        put_descriptor(defs.size(), "_NullFlags", ftype::NullFlags, static_cast<uint32_t>(h.nullflags_offset),
                       h.nullflags_length, 0, kFieldSystem | kFieldBinary);
    h.raw[kHeaderPrefix + 32 * slots] = 0x0D;
    // Puts the count and today's date into raw, which has its full size by now.
    h.store_count_and_date();
    return h;
}

}  // namespace xbase
