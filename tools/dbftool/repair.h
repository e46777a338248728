// dbftool repair: makes a damaged table readable again, keeping the files
// as they were beside it, so that nothing that could still be read is lost.
#pragma once

#include <ostream>
#include <string>

// Repairs what the table's own files allow: a header record count that
// does not match the file size is set from the size (a record cut short at
// the end is dropped), and memo references that cannot be read (pointing
// past the end of a memo file that was cut short, or at a block that holds
// no memo) are cleared. Before anything changes, the table's files are
// copied to "<file>.damaged"; copies from an earlier repair are kept.
// Writes one line per change to `out`. Exit status: 0 repaired as far as
// this goes (dbftool checks the table again then), 1 the table could not
// be repaired (in use, write protected, damage of another kind).
int repair(const std::string& file, std::ostream& out);
