/*
 * Checks a table in two stages and prints the verdict. check_table() opens the table, decodes
 * every field of every record, and then hands the path to check_index(); an Error that escapes the
 * first stage ends the check before the index. Problems are counted in a CheckResult, whose flags
 * also tell check() which repair hints to print.
 */
#include "check.h"

#include <optional>

#include "index_commands.h"
#include "xbase/date.h"
#include "xbase/field_codec.h"
#include "xbase/table.h"
#include "xbase/table_file_impl.h"

namespace dbftool {

using namespace xbase;

namespace {

// Limits the record and field lines printed, not the count: problem 101 is still added to the
// total.
constexpr int kShownProblems = 100;

void check_records(TableFileImpl& impl, const std::function<void(const std::string&)>& report, bool& memo_broken) {
    const DbfHeader& h = impl.header();
    for (uint32_t r = 1; r <= impl.record_count(); ++r) {
        std::string rec(impl.record_view(r));
        const std::string where = "record " + std::to_string(r);
        // The first byte of a record is its deletion flag: a blank or the deleted mark. Any other
        // value is reported as a number, since it may not be printable.
        if (rec[0] != ' ' && rec[0] != kDeletedMark)
            report(where + ": deletion flag " + std::to_string(int(static_cast<unsigned char>(rec[0]))));
        for (size_t i = 0; i < h.fields.size(); ++i) {
            const FieldLayout& f = h.fields[i];
            // Caught per field, so one unreadable value does not hide problems in the fields and
            // records after it.
            try {
                impl.decode(rec, i);
                // Decoding alone does not settle a date, so its eight characters are parsed too.
                // Blank and null dates are legitimate and skipped.
                if (f.def.type == ftype::Date && !is_blank(rec, f) && !is_null(rec, h, f) &&
                    !Date::parse_dtos(rec.substr(f.offset, 8)))
                    report(where + ", field " + f.def.name + ": not a date");
            } catch (const Error& e) {
                // Once set it stays set, so a later error of another kind does not clear it.
                memo_broken = memo_broken || e.kind() == ErrorKind::DamagedMemo;
                report(where + ", field " + f.def.name + ": " + e.detail());
            }
        }
    }
}

}  // namespace

// Depends on the wording of the error: a DamagedHeader error counts only if its detail starts with
// "record count ". Changing that message silently turns off the repair hint.
bool record_count_wrong(const Error& e) {
    return e.kind() == ErrorKind::DamagedHeader && e.detail().starts_with("record count ");
}

CheckResult check_table(const std::filesystem::path& dbf, std::ostream& out) {
    CheckResult result;
    auto report = [&](const std::string& what) {
        if (++result.problems <= kShownProblems) out << "  " << what << "\n";
    };
    try {
        Table t = Table::open(dbf, OpenOptions{OpenMode::Shared, false});
        auto& impl = static_cast<TableFileImpl&>(t.file());
        result.records = impl.record_count();
        check_records(impl, report, result.memo_refs_broken);
    } catch (const Error& e) {
        report("DAMAGED: " + std::string(to_string(e.kind())) + ": " + e.detail());
        result.count_wrong = record_count_wrong(e);
        // What was found before the error, such as the record count or broken memo references, is
        // still returned.
        return result;
    }
    // The table object is already destroyed here, as it lived inside the try block. check_index()
    // gets `out` itself, so its output does not pass through the limit in `report`.
    const IndexCheck index = check_index(dbf, out);
    result.problems += index.problems;
    result.index_mendable = index.rebuild_mends;
    if (result.problems > kShownProblems) out << "  ... " << result.problems - kShownProblems << " more problems\n";
    return result;
}

int check(const std::filesystem::path& dbf, const std::string& shown_as, std::ostream& out) {
    out << "checking " << shown_as << "\n";
    const CheckResult result = check_table(dbf, out);
    if (result.problems == 0) {
        out << "OK: " << result.records << " records\n";
        return 0;
    }
    out << "DAMAGED: " << result.problems << " problem(s)\n";
    // A wrong record count comes before the index hint, and the index was not examined in that
    // case. The memo hint below is independent and can follow either.
    if (result.count_wrong)
        out << "the record count can be repaired from the file size: dbftool repair " << shown_as << "\n";
    else if (result.index_mendable)
        out << "the index can be repaired by rebuilding its tags: dbftool repair " << shown_as << "\n";
    if (result.memo_refs_broken)
        out << "memo references that cannot be read can be cleared (the originals are kept): dbftool repair "
            << shown_as << "\n";
    return 1;
}

}  // namespace dbftool
