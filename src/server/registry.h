// Stored settings of a data directory ("registry"): the table
// system\registry.dbf with one record per setting, `item` the key and `val`
// the value, both text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace server {

namespace fs = std::filesystem;

// Widths of a registry table created here.
inline constexpr uint16_t kRegistryItemWidth = 20;
inline constexpr uint16_t kRegistryValueWidth = 254;

// The value stored for `key` (trailing blanks removed): the first record not
// marked as deleted whose trimmed `item` equals the trimmed key without
// regard to case. A missing table or key reads as the empty text.
std::string fetch_registry(const fs::path& registry_dbf, std::string_view key);

// Stores `value` for `key`: replaces the value of the record fetch_registry
// would read, else appends a record. A missing table is created (with its
// folder). A key or value longer than its field is refused with
// server::Error rather than cut short; the message names key, field and
// table, never the value.
void save_registry(const fs::path& registry_dbf, std::string_view key, std::string_view value);

}  // namespace server
