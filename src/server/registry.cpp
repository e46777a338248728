/*
 * Reads and writes single settings in a table of key and value records. Both public functions find
 * the record through find_item, so a save changes the same record a fetch would read. The table is
 * opened anew on each call and nothing is kept between calls; only saving creates a missing table.
 */
#include "server/registry.h"

#include <optional>

#include "platform/paths.h"
#include "server/error.h"
#include "xbase/table.h"
#include "xbase/blanks.h"

namespace server {
namespace {

std::string_view trimmed(std::string_view s) { return xbase::trim_blanks(s); }

// Scans in record order and stops at the first match, so of duplicate keys the earliest undeleted
// record counts. Gives the record number, or nullopt when no record matches.
std::optional<uint32_t> find_item(xbase::Table& table, std::string_view key) {
    const std::string_view wanted = trimmed(key);
    for (auto rec : table.records()) {
        if (!rec.deleted() && platform::iequals(trimmed(rec.text("item")), wanted)) return rec.recno();
    }
    return std::nullopt;
}

// Text fields hold at most their width; memo fields take any length.
void check_fits(const xbase::Table& table, std::string_view field, std::string_view text, std::string_view key) {
    const auto& def = table.fields()[table.field_index(field)];
    if (def.is_text() && text.size() > def.length)
        throw Error("save_registry", "the " + std::string(field == "item" ? "key" : "value") + " for '" +
                                         std::string(trimmed(key)) + "' is longer than the " +
                                         std::to_string(def.length) + " characters of field " +
                                         std::string(field) + " in " + table.path().string());
}

xbase::Table open_or_create(const fs::path& dbf) {
    if (xbase::Table::exists(dbf)) return xbase::Table::open(dbf);
    fs::create_directories(dbf.parent_path());
    xbase::TableDef spec;
    spec.fields = {xbase::char_field("ITEM", kRegistryItemWidth), xbase::char_field("VAL", kRegistryValueWidth)};
    return xbase::Table::create(dbf, spec);
}

}  // namespace

std::string fetch_registry(const fs::path& registry_dbf, std::string_view key) {
    if (!xbase::Table::exists(registry_dbf)) return {};
    auto table = xbase::Table::open(registry_dbf);
    const auto recno = find_item(table, key);
    return recno ? table.record(*recno).text("val") : std::string();
}

void save_registry(const fs::path& registry_dbf, std::string_view key, std::string_view value) {
    auto table = open_or_create(registry_dbf);
    // Checked before the lookup, so a value that is too long leaves the existing record as it was.
    check_fits(table, "val", value, key);
    if (const auto recno = find_item(table, key)) {
        table.record(*recno).set("val", xbase::Value(value));
        return;
    }
    // The key's length matters only when it is written; a key that was found is already in the
    // table.
    check_fits(table, "item", trimmed(key), key);
    table.append({{"item", xbase::Value(trimmed(key))}, {"val", xbase::Value(value)}});
}

}  // namespace server
