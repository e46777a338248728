// dbftool check: header, record count, records, memo references and index of
// a table, with a report of what is wrong and whether `dbftool repair` mends it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "xbase/error.h"

namespace dbftool {

struct CheckResult {
    int problems = 0;
    uint32_t records = 0;
    bool count_wrong = false;     // the header's record count does not match the file size
    bool index_mendable = false;  // rebuilding the index mends its problems
    bool memo_refs_broken = false;  // memo references that cannot be read (cleared by repair)
    bool repairable() const { return count_wrong || index_mendable || memo_refs_broken; }
};

// Writes one line per problem to `report`.
CheckResult check_table(const std::filesystem::path& dbf, std::ostream& report);

// The whole command: "checking FILE", the problems, the verdict and, for
// damage `repair` mends, the command that mends it. Exit status 1 when damaged.
int check(const std::filesystem::path& dbf, const std::string& shown_as, std::ostream& out);

// Whether an open failure is a header record count that the file size can correct.
bool record_count_wrong(const xbase::Error& e);

}  // namespace dbftool
