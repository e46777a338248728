// dbftool: looks into xBase tables for support staff and tests.
//
//   dbftool structure FILE        type, code page, memo file, fields
//   dbftool dump FILE             one JSON object per record (UTF-8)
//   dbftool check FILE            header, record count, memo references, index
//   dbftool repair FILE           record count and unreadable memo references
//
// plus the index sub-commands of index_commands.h.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "index_commands.h"
#include "repair.h"
#include "xbase/codepage.h"
#include "xbase/field_codec.h"
#include "xbase/table.h"
#include "xbase/table_file_impl.h"

namespace {

using namespace xbase;

const char* kUsage =
    "usage: dbftool COMMAND FILE\n"
    "\n"
    "Looks into an xBase table (.dbf with its .fpt/.dbt memo and .cdx index).\n"
    "The table is opened shared and only read; nothing is changed (but by repair).\n"
    "\n"
    "commands:\n"
    "  structure FILE   table type, code page, memo file and the fields\n"
    "  dump FILE        every record as one line of JSON (deleted ones too),\n"
    "                   memo contents included, text converted to UTF-8\n"
    "  check FILE       checks header, record count, records, memo references\n"
    "                   and the index; exit status 1 and a report when damaged\n"
    "  repair FILE      sets a wrong record count from the file size and clears\n"
    "                   memo references that cannot be read; the files as they\n"
    "                   were are kept as FILE.damaged (and memo, index), then\n"
    "                   the table is checked again\n"
    "  help             this text\n"
    "\n"
    "exit status: 0 fine, 1 damaged or failed, 2 wrong usage\n";

std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string hex(std::string_view s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Field names are stored in code page 1252 (German letters in older tables);
// shown, like all text, as UTF-8.
std::string field_name(const FieldDef& d) { return to_utf8(d.name, 1252); }

std::string json_number(double n, int decimals) {
    return std::isfinite(n) ? xbase::number_text(n, decimals) : "null";
}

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

// A field as JSON, following the conventions of the engine's test vectors.
std::string json_value(TableFileImpl& t, std::string_view rec, const FieldLayout& f) {
    const DbfHeader& h = t.header();
    if (is_null(rec, h, f)) return "null";
    const FieldDef& d = f.def;
    Value v = t.decode(rec, static_cast<size_t>(&f - h.fields.data()));
    int cp = t.code_page() ? t.code_page() : 1252;
    switch (d.type) {
    case ftype::Character:
        return json_string(d.binary ? hex(rec.substr(f.offset, d.length)) : to_utf8(rec.substr(f.offset, d.length), cp));
    case ftype::Varchar: return json_string(d.binary ? hex(v.text()) : to_utf8(v.text(), cp));
    case ftype::Varbinary: case ftype::General: case ftype::Blob: return json_string(hex(v.text()));
    case ftype::Memo: return json_string(d.binary ? hex(v.text()) : to_utf8(v.text(), cp));
    case ftype::Numeric: case ftype::Float: {
        std::string_view raw = rec.substr(f.offset, d.length);
        if (raw.find('*') != std::string_view::npos) return json_string(raw);   // overflow mark
        return json_number(v.number(), d.decimals);
    }
    case ftype::Integer: return json_number(v.number(), 0);
    case ftype::Double: return json_number(v.number(), 10);
    case ftype::Currency: return json_number(v.number(), 4);
    case ftype::Date: return json_string(v.date().iso());
    case ftype::DateTime: return json_string(v.datetime().iso());
    case ftype::Logical: return v.logical() ? "true" : "false";
    default: return "null";
    }
}

Table open_for_reading(const std::string& file) {
    return Table::open(file, OpenOptions{OpenMode::Shared, true});
}

int structure(const std::string& file, std::ostream& out) {
    Table t = open_for_reading(file);
    auto& impl = static_cast<TableFileImpl&>(t.file());
    const DbfHeader& h = impl.header();
    char type[8];
    std::snprintf(type, sizeof type, "0x%02X", t.type_byte());
    out << "table:        " << file << "\n";
    out << "type:         " << type << " (" << type_name(t.type_byte()) << ")\n";
    out << "code page:    " << (t.code_page() ? std::to_string(t.code_page()) : std::string("none")) << " (mark "
        << int(t.code_page_mark()) << ")\n";
    out << "records:      " << t.record_count() << " (record length " << h.record_length << ", header length "
        << h.header_length << ")\n";
    out << "memo file:    " << (t.memo_path() ? t.memo_path()->filename().string() + " (block size " +
                                                    std::to_string(t.memo_block_size()) + ")"
                                              : std::string("none"))
        << "\n";
    out << "index:        " << (t.index_path() ? t.index_path()->filename().string() : std::string("none"))
        << ((h.flags & kFlagIndex) ? " (flagged in header)" : "") << "\n";
    out << "fields:\n";
    for (const auto& f : h.fields) {
        const FieldDef& d = f.def;
        const std::string name = field_name(d);
        // Padded by characters, not bytes: names with German letters stay aligned.
        const size_t chars = std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; });
        char line[160];
        std::snprintf(line, sizeof line, " %c %5u %2u  offset %u", d.type, d.length, d.decimals, f.offset);
        out << "  " << name << std::string(chars < 10 ? 10 - chars : 0, ' ') << line;
        if (d.nullable) out << " null";
        if (d.binary) out << " binary";
        if (d.autoinc) out << " autoinc(next " << d.autoinc_next << ", step " << int(d.autoinc_step) << ")";
        out << "\n";
    }
    return 0;
}

int dump(const std::string& file, std::ostream& out) {
    Table t = open_for_reading(file);
    auto& impl = static_cast<TableFileImpl&>(t.file());
    const DbfHeader& h = impl.header();
    for (uint32_t r = 1; r <= impl.record_count(); ++r) {
        std::string rec(impl.record_view(r));
        out << "{\"recno\":" << r << ",\"deleted\":" << (rec[0] == kDeletedMark ? "true" : "false") << ",\"values\":{";
        for (size_t i = 0; i < h.fields.size(); ++i) {
            if (i) out << ",";
            out << json_string(field_name(h.fields[i].def)) << ":" << json_value(impl, rec, h.fields[i]);
        }
        out << "}}\n";
    }
    return 0;
}

int check(const std::string& file, std::ostream& out) {
    int problems = 0;
    auto report = [&](const std::string& what) {
        ++problems;
        if (problems <= 100) out << "  " << what << "\n";
    };
    out << "checking " << file << "\n";
    std::optional<Table> t;
    try {
        t.emplace(Table::open(file, OpenOptions{OpenMode::Shared, false}));
    } catch (const Error& e) {
        out << "  DAMAGED: " << to_string(e.kind()) << ": " << e.detail() << "\n";
        if (e.kind() == ErrorKind::DamagedHeader)
            out << "  (dbftool repair sets a wrong record count from the file size)\n";
        return 1;
    }
    auto& impl = static_cast<TableFileImpl&>(t->file());
    const DbfHeader& h = impl.header();
    for (uint32_t r = 1; r <= impl.record_count(); ++r) {
        std::string rec(impl.record_view(r));
        if (rec[0] != ' ' && rec[0] != kDeletedMark)
            report("record " + std::to_string(r) + ": deletion flag " + std::to_string(int(static_cast<unsigned char>(rec[0]))));
        for (size_t i = 0; i < h.fields.size(); ++i) {
            const FieldLayout& f = h.fields[i];
            try {
                impl.decode(rec, i);
                if (f.def.type == ftype::Date && !is_blank(rec, f) && !is_null(rec, h, f) &&
                    !Date::parse_dtos(rec.substr(f.offset, 8)))
                    report("record " + std::to_string(r) + ", field " + f.def.name + ": not a date");
            } catch (const Error& e) {
                report("record " + std::to_string(r) + ", field " + f.def.name + ": " + e.detail());
            }
        }
    }
    const uint32_t records = impl.record_count();
    t.reset();
    int index_problems = check_index(file, out);
    problems += index_problems;
    if (problems > 100) out << "  ... " << problems - 100 << " more problems\n";
    if (problems == 0) {
        out << "OK: " << records << " records\n";
        return 0;
    }
    out << "DAMAGED: " << problems << " problem(s)\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? std::cerr : std::cout) << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (command == "structure" || command == "dump" || command == "check" || command == "repair") {
            if (rest.size() != 1) {
                std::cerr << "dbftool " << command << ": give exactly one table file\n\n" << kUsage;
                return 2;
            }
            if (command == "structure") return structure(rest[0], std::cout);
            if (command == "dump") return dump(rest[0], std::cout);
            if (command == "repair" && repair(rest[0], std::cout) != 0) return 1;
            return check(rest[0], std::cout);
        }
        if (auto rc = run_index_command(command, rest, std::cout, std::cerr)) return *rc;
        std::cerr << "dbftool: unknown command '" << command << "'\n\n" << kUsage;
        return 2;
    } catch (const Error& e) {
        std::cerr << "dbftool: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "dbftool: " << e.what() << "\n";
        return 1;
    }
}
