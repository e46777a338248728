// Placeholder until the compound-index commands land.
#include "index_commands.h"

std::optional<int> run_index_command(const std::string&, const std::vector<std::string>&,
                                     std::ostream&, std::ostream&) {
    return std::nullopt;
}

int check_index(const std::filesystem::path&, std::ostream&) { return 0; }
