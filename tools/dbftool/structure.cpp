/*
 * Describes a table without listing its records, either as aligned text or as one JSON object.
 * structure opens the table shared and hands it, together with its header, to as_text or as_json.
 * Both writers take the type, code page, record count and companion files from the Table, and the
 * lengths, flags and field layouts from the header. A fact added to one of them has to be added to
 * the other to keep the two forms alike.
 */
#include "structure.h"

#include <algorithm>
#include <cstdio>

#include "cells.h"
#include "xbase/table.h"
#include "xbase/table_file_impl.h"

namespace dbftool {

using namespace xbase;

namespace {

// Types not listed give "unknown"; both outputs also show the byte itself, so the value is not
// lost.
std::string type_name(uint8_t type) {
    switch (type) {
    case 0x03: return "dBase III / FoxPro without memo";
    case 0x30: return "Visual FoxPro";
    case 0x31: return "Visual FoxPro with autoincrement";
    case 0x32: return "Visual FoxPro with varchar/varbinary";
    case 0x83: return "dBase III with memo (.dbt)";
    case 0xF5: return "FoxPro 2.x with memo";
    case 0xFB: return "FoxBASE";
    default: return "unknown";
    }
}

std::string hex_byte(uint8_t b) {
    // The result needs five characters with the closing zero: 3 becomes "0x03".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

void as_text(Table& t, const DbfHeader& h, const std::string& shown_as, std::ostream& out) {
    out << "table:        " << shown_as << "\n";
    out << "type:         " << hex_byte(t.type_byte()) << " (" << type_name(t.type_byte()) << ")\n";
    // A code page of 0 is shown as "none". The mark is converted to int so that a byte-sized value
    // prints as a number and not as a character.
    out << "code page:    " << (t.code_page() ? std::to_string(t.code_page()) : std::string("none")) << " (mark "
        << int(t.code_page_mark()) << ")\n";
    out << "records:      " << t.record_count() << " (record length " << h.record_length << ", header length "
        << h.header_length << ")\n";
    out << "memo file:    "
        << (t.memo_path() ? t.memo_path()->filename().string() + " (block size " + std::to_string(t.memo_block_size()) + ")"
                          : std::string("none"))
        << "\n";
    // The file found and the flag in the header are shown independently, so a table where only one
    // of them is present can be recognised.
    out << "index:        " << (t.index_path() ? t.index_path()->filename().string() : std::string("none"))
        << ((h.flags & kFlagIndex) ? " (flagged in header)" : "") << "\n";
    out << "fields:\n";
    for (const auto& f : h.fields) {
        const FieldDef& d = f.def;
        const std::string name = field_name(d);
        // Padded by characters, not bytes: names with German letters stay aligned.
        const size_t chars = std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; });
        // Holds only the type letter and numbers; the name is written separately, so its length
        // cannot cut this part short.
        char line[160];
        std::snprintf(line, sizeof line, " %c %5u %2u  offset %u", d.type, d.length, d.decimals, f.offset);
        // The test for 10 is needed because the subtraction is unsigned and would wrap for longer
        // names. In UTF-8 "GRÖSSE" has 7 bytes but 6 characters, and so gets 4 blanks.
        out << "  " << name << std::string(chars < 10 ? 10 - chars : 0, ' ') << line;
        if (d.nullable) out << " null";
        if (d.binary) out << " binary";
        if (d.autoinc) out << " autoinc(next " << d.autoinc_next << ", step " << int(d.autoinc_step) << ")";
        out << "\n";
    }
}

std::string json_field(const FieldLayout& f) {
    const FieldDef& d = f.def;
    // The type is a single character, so it is made into a string of length one before quoting.
    std::string j = "{\"name\":" + json_string(field_name(d)) + ",\"type\":" + json_string(std::string(1, d.type)) +
                    ",\"length\":" + std::to_string(d.length) + ",\"decimals\":" + std::to_string(d.decimals) +
                    ",\"offset\":" + std::to_string(f.offset) + ",\"nullable\":" + (d.nullable ? "true" : "false") +
                    ",\"binary\":" + (d.binary ? "true" : "false");
    // The autoinc object appears only for fields that have it, so a reader of the JSON must not
    // expect the key in every field.
    if (d.autoinc)
        j += ",\"autoinc\":{\"next\":" + std::to_string(d.autoinc_next) + ",\"step\":" + std::to_string(d.autoinc_step) + "}";
    return j + "}";
}

// The keys at the top level are always written: a missing code page, memo or index file becomes
// null instead of being left out.
void as_json(Table& t, const DbfHeader& h, const std::string& shown_as, std::ostream& out) {
    out << "{\"table\":" << json_string(shown_as) << ",\"type\":" << json_string(hex_byte(t.type_byte()))
        << ",\"type_name\":" << json_string(type_name(t.type_byte()))
        << ",\"code_page\":" << (t.code_page() ? std::to_string(t.code_page()) : std::string("null"))
        << ",\"code_page_mark\":" << int(t.code_page_mark()) << ",\"records\":" << t.record_count()
        << ",\"record_length\":" << h.record_length << ",\"header_length\":" << h.header_length << ",\"memo\":";
    if (t.memo_path())
        out << "{\"file\":" << json_string(t.memo_path()->filename().string())
            << ",\"block_size\":" << t.memo_block_size() << "}";
    else
        out << "null";
    out << ",\"index\":";
    if (t.index_path()) out << "{\"file\":" << json_string(t.index_path()->filename().string()) << "}";
    else out << "null";
    out << ",\"index_flag\":" << ((h.flags & kFlagIndex) ? "true" : "false") << ",\"fields\":[";
    // The comma goes before every field but the first, so a table without fields gives a valid
    // empty array.
    for (size_t i = 0; i < h.fields.size(); ++i) out << (i ? "," : "") << json_field(h.fields[i]);
    out << "]}\n";
}

}  // namespace

int structure(const std::filesystem::path& dbf, const std::string& shown_as, bool json, std::ostream& out) {
    Table t = Table::open(dbf, OpenOptions{OpenMode::Shared, true});
    // The header is held by reference and belongs to the open table, so `t` must stay alive until
    // the output is written. The cast is unchecked and relies on the file being a TableFileImpl.
    const DbfHeader& h = static_cast<TableFileImpl&>(t.file()).header();
    if (json) as_json(t, h, shown_as, out);
    else as_text(t, h, shown_as, out);
    return 0;
}

}  // namespace dbftool
