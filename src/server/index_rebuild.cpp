#include "server/index_rebuild.h"

#include <algorithm>
#include <map>

#include "platform/files.h"
#include "platform/paths.h"
#include "server/error.h"
#include "xbase/error.h"
#include "xbase/expr_compiler.h"
#include "xbase/table.h"
#include "xbase/in_parallel.h"
#include "xbase/index_set.h"
#include "xbase/table_file.h"
#include "xbase/blanks.h"
#include "xbase/cdx_writer.h"

namespace server {
namespace {

constexpr const char* kProc = "indexreorganisationupdate";

std::string trimmed(const std::string& s) { return std::string(xbase::trim_blanks(s)); }

bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// "cgms/X.DBF" -> "cgms\x.dbf"; ".dbf" added when the name has no extension.
std::string normalized_table_path(std::string p) {
    p = trimmed(std::move(p));
    std::replace(p.begin(), p.end(), '/', '\\');
    while (p.rfind(".\\", 0) == 0) p.erase(0, 2);
    const auto name_at = p.find_last_of('\\') + 1;
    if (p.find('.', name_at) == std::string::npos && !p.empty()) p += ".dbf";
    return p;
}

std::pair<std::string, std::string> split_folder(const std::string& p) {
    const auto cut = p.find_last_of('\\') + 1;
    return {p.substr(0, cut), p.substr(cut)};
}

bool is_absolute(const std::string& p) {
    return (!p.empty() && p[0] == '\\') || (p.size() >= 2 && p[1] == ':');
}

struct Target {
    fs::path path;
    std::string relative;   // Windows form, relative to the rebuilt directory
};

// Transfer sets below `patiententransfer\` are other installations' data,
// possibly still encrypted with their own key: the transfer run brings them
// up to date, a rebuild of the data directory leaves them alone.
bool foreign_data(const std::string& prefix, const std::string& name) {
    return prefix.empty() && platform::iequals(name, "patiententransfer");
}

// Symbolic links are passed over: what they point at may lie outside the
// data directory.
void walk(const std::string& folder, const std::string& prefix, bool skip_sensor_tables, std::vector<Target>& out) {
    for (const auto& e : platform::list(folder, "*.dbf", platform::ListKind::Files))
        if (!e.link) out.push_back({platform::resolve(platform::join(folder, e.name)), prefix + e.name});
    for (const auto& d : platform::list(folder, "*", platform::ListKind::Directories)) {
        if (d.link) continue;
        if (skip_sensor_tables && prefix.empty() && platform::iequals(d.name, "cgms")) continue;
        if (foreign_data(prefix, d.name)) continue;
        walk(platform::join(folder, d.name), prefix + d.name + "\\", skip_sensor_tables, out);
    }
}

std::vector<Target> named_tables(const fs::path& directory, const std::string& table_or_mask) {
    const std::string spec = normalized_table_path(table_or_mask);
    const auto [folder_part, name_mask] = split_folder(spec);
    const std::string root = platform::to_windows(directory);
    const std::string folder = is_absolute(spec) ? folder_part : platform::join(root, folder_part);
    const fs::path real_folder = platform::resolve(folder);
    std::error_code ec;
    const auto rel_folder = fs::relative(real_folder, directory, ec);
    const bool inside = !ec && !rel_folder.empty() && *rel_folder.begin() != "..";
    std::string prefix = inside && rel_folder != "." ? platform::to_windows(rel_folder) + "\\" : "";
    std::vector<Target> out;
    for (const auto& e : platform::list(folder, name_mask, platform::ListKind::Files))
        out.push_back({real_folder / e.name, prefix + e.name});
    return out;
}

// An engine message without the table path it begins with (the report
// names the table itself).
std::string without_path(std::string message, const fs::path& table) {
    const std::string prefix = table.string() + ": ";
    if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
    return message;
}

// Whether the table can compute the tag; otherwise why not.
std::optional<std::string> unfit(xbase::Table& table, const xbase::TagDef& tag) {
    const xbase::expr::Schema schema{&table.file().layout(), table.code_page() ? table.code_page() : 1252,
                                     table.path()};
    try {
        xbase::expr::Expression::compile(tag.expression, schema);
        if (!tag.for_expression.empty()) xbase::expr::Expression::compile(tag.for_expression, schema);
    } catch (const xbase::Error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Whether the table has an index file beside it (found without regard to case).
bool has_index_file(const fs::path& dbf) {
    return platform::is_file(platform::to_windows(fs::path(dbf).replace_extension(".cdx")));
}

// The table opened shared to read its header, or nullopt when the header
// (or the memo file it needs) cannot be read: nothing can be written for
// such a table, and the steps that use it report it. In use elsewhere or an
// I/O failure throws.
std::optional<xbase::Table> open_for_header(const Target& t, RebuildReport& report) {
    try {
        return xbase::Table::open(t.path, {xbase::OpenMode::Shared, /*without_missing_index=*/true});
    } catch (const xbase::Error& e) {
        switch (e.kind()) {
            case xbase::ErrorKind::NotATable:
            case xbase::ErrorKind::DamagedHeader:
            case xbase::ErrorKind::MemoMissing:
            case xbase::ErrorKind::DamagedMemo:
                report.unreadable.push_back({t.path, e.what()});
                return std::nullopt;
            default:
                throw;
        }
    }
}

// The tags to write, decided before the table is opened exclusively: the
// catalogue tags that fit the table's fields, else an empty list for the
// tags of its existing index, else nullopt when there is nothing to write.
// A table that neither the catalogue names nor has an index file is not
// opened at all (it may be in use elsewhere, and that is no concern of the
// rebuild); one whose header cannot be read is passed over.
std::optional<std::vector<xbase::TagDef>> tags_to_write(const Target& t,
                                                        std::optional<std::vector<xbase::TagDef>> tags,
                                                        RebuildReport& report) {
    const bool own_index = has_index_file(t.path);
    if (!tags && !own_index) return std::nullopt;
    auto table = open_for_header(t, report);
    if (!table) return std::nullopt;
    std::vector<xbase::TagDef> usable;
    for (auto& tag : tags.value_or(std::vector<xbase::TagDef>{})) {
        if (auto why = unfit(*table, tag)) report.skipped_tags.push_back(t.relative + ": " + tag.name + ": " + *why);
        else usable.push_back(std::move(tag));
    }
    if (!usable.empty()) return usable;
    if (own_index) return std::vector<xbase::TagDef>{};
    return std::nullopt;
}

// Gives one table its tags; returns whether its index was written or
// found to hold them already. An index that this process wrote or checked
// for every tag the catalogue names, on records unchanged since, is known
// by its stamp without opening the table.
bool rebuild_table(const Target& t, const IndexCatalog& catalog, RebuildReport& report) {
    auto named = catalog.tags_for(t.relative);
    if (named && xbase::Table::index_holds(t.path, *named)) return true;
    const auto tags = tags_to_write(t, std::move(named), report);
    if (!tags) return false;
    auto table = xbase::Table::open(t.path, {xbase::OpenMode::Exclusive, /*without_missing_index=*/true});
    table.file().indexes().rebuild_keeping_same(*tags);
    return true;
}

}  // namespace

IndexCatalog IndexCatalog::load(const fs::path& indices_dbf) {
    IndexCatalog catalog;
    if (!xbase::Table::exists(indices_dbf)) return catalog;
    auto table = xbase::Table::open(indices_dbf);
    for (auto rec : table.records()) {
        if (rec.deleted()) continue;
        const std::string datei = normalized_table_path(rec.text("datei"));
        if (datei.empty()) continue;
        const std::string name = trimmed(rec.text("indexname"));
        const std::string expression = trimmed(rec.text("ausdruck"));
        const std::string where = "row " + std::to_string(rec.recno()) + " (" + datei + ", tag " + name + ") of " +
                                  indices_dbf.string();
        if (name.empty() || expression.empty())
            throw Error(kProc, where + " has no tag name or no key expression");
        Row row;
        std::tie(row.folder, row.name) = split_folder(platform::lower(datei));
        row.mask = has_wildcard(row.name);
        try {
            row.tag = xbase::parse_tag_clause(name, expression, trimmed(rec.text("desc")));
        } catch (const xbase::Error& e) {
            throw Error(kProc, where + ": the clause cannot be read: " + e.detail());
        }
        catalog.rows_.push_back(std::move(row));
    }
    return catalog;
}

std::optional<std::vector<xbase::TagDef>> IndexCatalog::tags_for(const std::string& relative_path) const {
    const auto [folder, name] = split_folder(platform::lower(normalized_table_path(relative_path)));
    std::vector<xbase::TagDef> tags;
    bool named = false;
    for (bool masks : {false, true}) {
        for (const auto& row : rows_) {
            if (row.mask != masks || row.folder != folder) continue;
            if (masks ? !platform::wildcard_match(row.name, name) : row.name != name) continue;
            named = true;
            const bool seen = std::any_of(tags.begin(), tags.end(), [&](const xbase::TagDef& t) {
                return platform::iequals(t.name, row.tag.name);
            });
            if (!seen) tags.push_back(row.tag);
        }
    }
    if (!named) return std::nullopt;
    return tags;
}

RebuildReport rebuild_indexes(const fs::path& directory, const IndexCatalog& catalog,
                              const std::optional<std::string>& table_or_mask, bool skip_sensor_tables) {
    std::vector<Target> targets;
    if (table_or_mask && !trimmed(*table_or_mask).empty())
        targets = named_tables(directory, *table_or_mask);
    else
        walk(platform::to_windows(directory), "", skip_sensor_tables, targets);

    // Which indexes are known to hold their tags already, asked for all
    // tables at once: a check only reads file status and this process's
    // stamps, and most tables of a rebuild after the first are passed over.
    std::vector<char> held(targets.size(), 0);
    xbase::in_parallel(targets.size(), [&](size_t i) {
        try {
            const auto named = catalog.tags_for(targets[i].relative);
            held[i] = named && xbase::Table::index_holds(targets[i].path, *named);
        } catch (const std::exception&) {
            // The table is asked again below, where its error is reported.
        }
    });
    // The tables are built side by side, the largest share of the work
    // being keys and sorts of tables of their own. The index files written
    // are put in place one by one, each flushed before its rename; their
    // folders are flushed once at the end. Each table's findings are kept
    // apart and reported in the order of the tables.
    xbase::cdx::FolderFlushes flushes;
    std::vector<RebuildReport> found(targets.size());
    std::vector<char> rebuilt(targets.size(), 0);
    const auto one = [&](size_t i) {
        const Target& t = targets[i];
        try {
            rebuilt[i] = held[i] || rebuild_table(t, catalog, found[i]);
        } catch (const std::exception& e) {
            found[i].failures.push_back({t.path, without_path(e.what(), t.path)});
        }
    };
    // Tables whose names differ only in case may share one index file
    // (found without regard to case): those are built one after the other.
    std::map<std::string, size_t> names;
    for (const Target& t : targets) ++names[platform::lower(t.relative)];
    std::vector<size_t> side_by_side, in_turn;
    for (size_t i = 0; i < targets.size(); ++i)
        (names[platform::lower(targets[i].relative)] == 1 ? side_by_side : in_turn).push_back(i);
    xbase::in_parallel(side_by_side.size(), [&](size_t k) {
        const xbase::cdx::FolderFlushes::Shared shared(flushes);
        one(side_by_side[k]);
    });
    for (size_t i : in_turn) one(i);
    RebuildReport report;
    for (size_t i = 0; i < targets.size(); ++i) {
        report.rebuilt += rebuilt[i];
        for (auto& f : found[i].failures) report.failures.push_back(std::move(f));
        for (auto& u : found[i].unreadable) report.unreadable.push_back(std::move(u));
        for (auto& s : found[i].skipped_tags) report.skipped_tags.push_back(std::move(s));
    }
    flushes.flush();
    return report;
}

}  // namespace server
