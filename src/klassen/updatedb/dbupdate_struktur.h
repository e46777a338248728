// Internal to the structure migration: the rebuild of one table from a
// template, shared by aktualisiereTabelle, renamefield and the import
// folders, so that the three keep exactly the same rules.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "xbase/folder_commit.h"
#include "xbase/table.h"

namespace struktur {

// Called after the data table's records have been appended to the template,
// with the data table (`ori`) and the template (`umb`) both still open
// exclusively; both hold the same records in the same order.
using Nacharbeit = std::function<void(xbase::Table& ori, xbase::Table& umb)>;

// A carry of old fields into new ones of the same table during the
// rebuild. `nacharbeit` does it value by value after the append into the
// template; `umbenennungen` (old name, new name) is the same carry for a
// table rebuilt in place, which maps the fields by name itself. It is only
// given where the two agree byte for byte: each old field is stored like
// its new one (a text of the same width) and the table lacks the new name.
struct Uebernahme {
    Nacharbeit nacharbeit;
    std::vector<std::pair<std::string, std::string>> umbenennungen;
    explicit operator bool() const { return static_cast<bool>(nacharbeit); }
};

// Gives the table at `daten` the structure of the template at `vorlage`:
// the template's records are removed, the data table's records (deleted
// ones included, still marked) are appended with fields matched by name and
// converted as the append converts them, and the result replaces the data
// table's files. A missing data table is created empty. The template is
// left empty. The data table keeps the index tags it had, as far as they
// can still be computed on the new structure, so that its index is right
// at once and the index rebuild keeps finding them.
void neuAusVorlage(const std::filesystem::path& vorlage, const std::filesystem::path& daten,
                   const Nacharbeit& nacharbeit = {});
// With `gemeinsam`, a table rebuilt in place is put in place with the other
// tables of its folder by gemeinsam.commit(), sharing the folder's flushes.
void neuAusVorlage(const std::filesystem::path& vorlage, const std::filesystem::path& daten,
                   const Uebernahme& uebernahme, xbase::FolderCommit* gemeinsam = nullptr);

// A field that a later step renames (verlauf's med_repa becoming med_glin)
// would lose its data in the rebuild of every table when the template
// already lacks the old field: the rebuild then carries the old field into
// the new one itself. Gives that carry for the pair of tables, or an empty
// one when none is due (the later step then does the rename as usual).
Uebernahme vorgezogeneUebernahme(const std::filesystem::path& vorlage,
                                 const std::filesystem::path& daten);

// The rebuild of one table from its template with the carry that is due
// for it (vorgezogeneUebernahme); true when such a carry was made. It
// touches only the two tables and `gemeinsam`, so several tables may be
// rebuilt at once on different threads.
bool aktualisiere(const std::filesystem::path& vorlage, const std::filesystem::path& daten,
                  xbase::FolderCommit* gemeinsam);

}  // namespace struktur
