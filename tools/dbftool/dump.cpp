/*
 * Writes the records of one table to a stream, one line for each record shown, as JSON objects or
 * as CSV. take_dump_options fills a DumpOptions from the command line and leaves the remaining
 * arguments to the caller. dump then turns the wanted names into field indexes once and uses that
 * list for both the CSV header and the values, so the two stay in the same order. An unknown field
 * name throws before any output is written.
 */
#include "dump.h"

#include <stdexcept>

#include "cells.h"
#include "platform/paths.h"
#include "xbase/table.h"

namespace dbftool {

using namespace xbase;

namespace {

// Empty pieces are dropped, so "a,,b," gives a and b, and "," gives an empty list, which the
// caller reports as a usage problem. Blanks are kept as part of a name.
std::vector<std::string> split_names(const std::string& list) {
    std::vector<std::string> names;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        // For the last piece comma is npos, so the length is far larger than what is left and
        // substr stops at the end of the list.
        std::string name = list.substr(start, comma - start);
        if (!name.empty()) names.push_back(name);
        if (comma == std::string::npos) return names;
        start = comma + 1;
    }
}

// The indexes of the fields to show, in the order asked for.
std::vector<size_t> chosen_fields(const DbfHeader& h, const std::vector<std::string>& wanted) {
    std::vector<size_t> chosen;
    if (wanted.empty()) {
        for (size_t i = 0; i < h.fields.size(); ++i) chosen.push_back(i);
        return chosen;
    }
    // A name asked for twice is put in twice; where several fields match, the first is taken.
    for (const std::string& name : wanted) {
        size_t i = 0;
        while (i < h.fields.size() && !platform::iequals(field_name(h.fields[i].def), name)) ++i;
        if (i == h.fields.size()) {
            std::string all;
            for (const auto& f : h.fields) all += (all.empty() ? "" : ",") + field_name(f.def);
            throw std::runtime_error("the table has no field " + name + " (its fields: " + all + ")");
        }
        chosen.push_back(i);
    }
    return chosen;
}

bool shown(bool deleted, DumpOptions::Deleted which) {
    if (which == DumpOptions::Deleted::No) return !deleted;
    if (which == DumpOptions::Deleted::Only) return deleted;
    return true;
}

void trim_end(Cell& c) {
    if (c.kind != Cell::Kind::Text) return;
    // "ab  " gives end 1, so the erase starts at 2. Text of blanks alone gives npos and is emptied
    // from 0.
    size_t end = c.text.find_last_not_of(' ');
    c.text.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

// Options may stand before or after the file name, and a repeated one overrides the earlier. On a
// problem `args` stays as it was, though `o` may already be partly filled.
std::string take_dump_options(std::vector<std::string>& args, DumpOptions& o) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--csv") {
            o.csv = true;
        } else if (a == "--trim") {
            o.trim = true;
        } else if (a == "--fields" || a.starts_with("--fields=")) {
            std::string list;
            if (a == "--fields") {
                if (i + 1 == args.size()) return "--fields needs a list of field names (a,b,c)";
                list = args[++i];
            } else {
                list = a.substr(9);
            }
            o.fields = split_names(list);
            if (o.fields.empty()) return "--fields needs a list of field names (a,b,c)";
        } else if (a.starts_with("--deleted=")) {
            // The prefix "--deleted=" is 10 characters long. A bare --deleted does not match it
            // and ends up as an unknown option.
            const std::string which = a.substr(10);
            if (which == "yes") o.deleted = DumpOptions::Deleted::Yes;
            else if (which == "no") o.deleted = DumpOptions::Deleted::No;
            else if (which == "only") o.deleted = DumpOptions::Deleted::Only;
            else return "--deleted takes yes, no or only, not '" + which + "'";
        } else if (a.starts_with("--")) {
            return "unknown option " + a;
        } else {
            rest.push_back(a);
        }
    }
    args = rest;
    return "";
}

int dump(const std::filesystem::path& dbf, const DumpOptions& o, std::ostream& out) {
    Table t = Table::open(dbf, OpenOptions{OpenMode::Shared, true});
    // The cast is not checked at run time: it relies on the table's file object being a
    // TableFileImpl.
    auto& impl = static_cast<TableFileImpl&>(t.file());
    const DbfHeader& h = impl.header();
    const std::vector<size_t> fields = chosen_fields(h, o.fields);
    // CSV marks deleted records in a column of their own when they are mixed in.
    const bool deleted_column = o.csv && o.deleted == DumpOptions::Deleted::Yes;
    if (o.csv) {
        std::string head = deleted_column ? "_deleted" : "";
        for (size_t i : fields) head += (head.empty() ? "" : ",") + csv_text(field_name(h.fields[i].def));
        out << head << "\n";
    }
    // Record numbers start at 1, so the count itself is the last valid number.
    for (uint32_t r = 1; r <= impl.record_count(); ++r) {
        const std::string rec(impl.record_view(r));
        const bool deleted = rec[0] == kDeletedMark;
        if (!shown(deleted, o.deleted)) continue;
        std::string line = o.csv ? (deleted_column ? (deleted ? "T" : "F") : "")
                                 : "{\"recno\":" + std::to_string(r) + ",\"deleted\":" + (deleted ? "true" : "false") +
                                       ",\"values\":{";
        // When "T" or "F" already opens the line, the first value needs a comma before it, as in
        // "F,12". JSON lines never have that column, so their first value goes without.
        bool first = !deleted_column;
        for (size_t i : fields) {
            Cell c = cell_of(impl, rec, i);
            if (o.trim) trim_end(c);
            if (!first) line += ",";
            first = false;
            line += o.csv ? csv_cell(c) : json_string(field_name(h.fields[i].def)) + ":" + json_cell(c);
        }
        out << line << (o.csv ? "\n" : "}}\n");
    }
    return 0;
}

}  // namespace dbftool
