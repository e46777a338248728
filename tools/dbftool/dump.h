// dbftool dump: the records of a table as JSON lines or CSV.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace dbftool {

struct DumpOptions {
    enum class Deleted { Yes, No, Only };
    bool csv = false;
    bool trim = false;                 // trailing blanks of text removed
    Deleted deleted = Deleted::Yes;    // which records: all, the live ones, the deleted ones
    std::vector<std::string> fields;   // in this order; every field when empty
};

// Reads the dump options from `args` (taking them out); gives a usage
// problem, empty when the options are fine.
std::string take_dump_options(std::vector<std::string>& args, DumpOptions& options);

// Throws std::runtime_error for a field the table does not have.
int dump(const std::filesystem::path& dbf, const DumpOptions& options, std::ostream& out);

}  // namespace dbftool
