#include "repair.h"

#include <sstream>
#include <vector>

#include "check.h"
#include "index_commands.h"
#include "platform/files.h"
#include "xbase/table.h"
#include "xbase/table_file_impl.h"

namespace dbftool {

namespace fs = std::filesystem;

namespace {

// The table's files: the .dbf and the memo and index files beside it.
std::vector<fs::path> files_of(const fs::path& dbf) {
    std::vector<fs::path> files{dbf};
    for (const char* ext : {"fpt", "dbt", "cdx"}) {
        fs::path p = xbase::sibling_path(dbf, ext);
        if (fs::is_regular_file(p)) files.push_back(p);
    }
    return files;
}

// The first of .bak, .bak2, .bak3, ... that no file of the set has yet, so
// that an earlier copy of the originals is never overwritten.
std::string free_suffix(const std::vector<fs::path>& files) {
    for (int n = 1;; ++n) {
        const std::string suffix = n == 1 ? ".bak" : ".bak" + std::to_string(n);
        bool free = true;
        for (const fs::path& f : files) free = free && !fs::exists(f.string() + suffix);
        if (free) return suffix;
    }
}

void keep_originals(const fs::path& dbf, std::ostream& out) {
    const std::vector<fs::path> files = files_of(dbf);
    const std::string suffix = free_suffix(files);
    std::string names;
    for (const fs::path& f : files) {
        platform::copy_file(f.string(), f.string() + suffix, false);
        names += (names.empty() ? "" : ", ") + f.filename().string() + suffix;
    }
    out << "original files kept as " << names << "\n";
}

bool memo_field(const xbase::FieldDef& f) {
    return f.type == xbase::ftype::Memo || f.type == xbase::ftype::General || f.type == xbase::ftype::Blob;
}

// Clears every memo reference that cannot be read; the others stay.
void clear_broken_memos(const fs::path& dbf, std::ostream& out) {
    xbase::Table t = xbase::Table::open(dbf, {.mode = xbase::OpenMode::Exclusive, .without_missing_index = true});
    const std::vector<xbase::FieldDef> fields = t.fields();
    for (xbase::Record r : t.records()) {
        for (size_t f = 0; f < fields.size(); ++f) {
            if (!memo_field(fields[f])) continue;
            try {
                r.get(f);
            } catch (const xbase::Error& e) {
                if (e.kind() != xbase::ErrorKind::DamagedMemo) throw;
                r.set(f, xbase::Value::blank());
                out << "record " << r.recno() << ", field " << fields[f].name << ": memo reference cleared\n";
            }
        }
    }
}

}  // namespace

int repair(const fs::path& dbf, const std::string& shown_as, std::ostream& out) {
    std::ostringstream findings;
    const CheckResult before = check_table(dbf, findings);
    if (before.problems == 0) {
        out << "nothing to repair: " << shown_as << " is fine (" << before.records << " records)\n";
        return 0;
    }
    if (!before.repairable()) {
        out << "dbftool repair cannot mend this damage of " << shown_as << ":\n" << findings.str()
            << "nothing was changed\n";
        return 1;
    }
    out << "repairing " << shown_as << ":\n" << findings.str();
    keep_originals(dbf, out);
    if (before.count_wrong) {
        const uint32_t count = xbase::repair_record_count(dbf);
        out << "record count set to " << count << " from the file size\n";
    }
    // A corrected count may bring memo references to light that the wrong
    // one hid (or drop those of a record cut off).
    if (before.memo_refs_broken || before.count_wrong) clear_broken_memos(dbf, out);
    // A corrected count changes the records the index must hold.
    std::ostringstream index_report;
    if (before.count_wrong ? check_index(dbf, index_report).problems > 0 : before.index_mendable) reindex(dbf, out);

    std::ostringstream remaining;
    const CheckResult after = check_table(dbf, remaining);
    if (after.problems == 0) {
        out << "OK: " << after.records << " records\n";
        return 0;
    }
    out << "still DAMAGED after the repair:\n" << remaining.str();
    return 1;
}

}  // namespace dbftool
