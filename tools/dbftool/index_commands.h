// The index commands of dbftool (tags, keys, reindex) and the index part of
// `check`, kept apart from the table commands.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

//   tags FILE       tags with expressions, key type and flags
//   keys FILE TAG   the tag's keys in order with their records
//   reindex FILE    rebuilds the .cdx from the tags it declares (changes the .cdx)
int tags(const std::filesystem::path& dbf, std::ostream& out);
int keys(const std::filesystem::path& dbf, const std::string& tag, std::ostream& out);
int reindex(const std::filesystem::path& dbf, std::ostream& out);

struct IndexCheck {
    int problems = 0;
    bool rebuild_mends = false;   // rebuilding the tags the .cdx declares mends every problem
};

// Checks the structural index of a table against its records; writes one
// line per problem to `report`.
IndexCheck check_index(const std::filesystem::path& dbf, std::ostream& report);
