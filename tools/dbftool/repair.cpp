#include "repair.h"

#include <filesystem>
#include <optional>

#include "xbase/error.h"
#include "xbase/table.h"
#include "xbase/table_files.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;

bool memoField(const FieldDef& f) {
    return f.type == ftype::Memo || f.type == ftype::General || f.type == ftype::Blob;
}

// The table's files as they were, beside them; a copy that exists already
// is the older state and stays.
void keepOriginals(const fs::path& dbf, std::ostream& out) {
    for (const fs::path& f : table_files(dbf)) {
        fs::path copy = f;
        copy += ".damaged";
        if (fs::exists(copy)) {
            out << "  kept the earlier copy " << copy.string() << "\n";
            continue;
        }
        fs::copy_file(f, copy);
        out << "  copied " << f.filename().string() << " to " << copy.string() << "\n";
    }
}

// Opens the table exclusively; a record count that the file size does not
// give is set from the size first.
Table openRepairingCount(const fs::path& dbf, std::ostream& out) {
    try {
        return Table::open(dbf, {.mode = OpenMode::Exclusive, .without_missing_index = true});
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::DamagedHeader) throw;
        out << "  header: " << e.detail() << "\n";
        const uint32_t count = repair_record_count(dbf);
        out << "  record count set from the file size: " << count << "\n";
        return Table::open(dbf, {.mode = OpenMode::Exclusive, .without_missing_index = true});
    }
}

// Clears every memo reference that cannot be read; the others stay.
int clearBrokenMemos(Table& t, std::ostream& out) {
    int cleared = 0;
    const std::vector<FieldDef> fields = t.fields();
    for (Record r : t.records()) {
        for (size_t f = 0; f < fields.size(); ++f) {
            if (!memoField(fields[f])) continue;
            try {
                r.get(f);
            } catch (const Error& e) {
                if (e.kind() != ErrorKind::DamagedMemo) throw;
                r.set(f, Value::blank());
                out << "  record " << r.recno() << ", field " << fields[f].name
                    << ": memo reference cleared (" << e.detail() << ")\n";
                ++cleared;
            }
        }
    }
    return cleared;
}

}  // namespace

int repair(const std::string& file, std::ostream& out) {
    const fs::path dbf = file;
    out << "repairing " << file << "\n";
    if (!fs::is_regular_file(dbf)) {
        out << "  no such table\n";
        return 1;
    }
    keepOriginals(dbf, out);
    std::optional<Table> t;
    try {
        t.emplace(openRepairingCount(dbf, out));
        const int cleared = clearBrokenMemos(*t, out);
        t->close();
        out << (cleared == 0 ? "  no memo reference needed clearing\n" : "");
    } catch (const Error& e) {
        out << "  NOT REPAIRED: " << to_string(e.kind()) << ": " << e.detail() << "\n";
        return 1;
    }
    return 0;
}
