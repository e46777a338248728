// dbftool repair: mends what the engine can mend safely. A header record
// count that does not match the file size is set from the size (a record
// cut off at the end is dropped), memo references that cannot be read
// (past the end of a memo file that was cut short, at a block that holds no
// memo) are cleared, since what they pointed at is lost already, and an
// index whose keys do not match the records is rebuilt from the tags it
// declares. The original files are
// copied first (FILE.dbf.bak, FILE.cdx.bak, ...; .bak2, .bak3, ... when an
// earlier copy is there), and the table is checked again afterwards.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace dbftool {

// Exit status 0 when the table checks fine afterwards (or had nothing to
// repair), 1 when damage remains that repair cannot mend.
int repair(const std::filesystem::path& dbf, const std::string& shown_as, std::ostream& out);

}  // namespace dbftool
