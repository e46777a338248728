// The index sub-commands of dbftool (tags, keys, reindex) and the index part
// of `check`, kept apart from the table commands.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Runs an index sub-command; nullopt when `command` is not one of them.
std::optional<int> run_index_command(const std::string& command,
                                     const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err);

// Checks the structural index of a table against its records; writes one
// line per problem to `report` and returns the number of problems.
int check_index(const std::filesystem::path& dbf, std::ostream& report);
