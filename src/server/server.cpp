/*
 * Implements the Datenserver operations, most of which turn Windows-form paths into absolute ones
 * and pass the work on to the archive, index, registry or cipher functions. The shared state is
 * lcdatenpfad: data_directory() and in_data_directory() read it and throw when it is blank, so it
 * must be set before calling anything that works on the data directory. getdia does its own
 * lookup, through an index tag where one fits and by a full scan otherwise. make_name and tempfile
 * return names and create no file.
 */
#include "server/server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "server/cipher.h"
#include "server/digest.h"
#include "server/error.h"
#include "server/registry.h"
#include "server/zip_archive.h"
#include "xbase/codepage.h"
#include "xbase/index.h"
#include "xbase/table.h"
#include "xbase/blanks.h"

namespace server {
namespace {

std::string trimmed(std::string_view s) { return std::string(xbase::trim_blanks(s)); }

bool given(const std::optional<std::string>& s) { return s && !trimmed(*s).empty(); }

// Characters that Windows does not allow in a file name become "_".
std::string file_name_safe(std::string s) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 umlauts, would be
    // negative there, count as control characters and be replaced. "A/B:C" becomes "A_B_C".
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    return s;
}

// Local time down to the millisecond plus a counter shared by the whole process. Two calls within
// the same millisecond still differ, ending for example in "_042_7" and "_042_8"; the counter is
// atomic so that this also holds across threads.
std::string unique_run_part() {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}_{:03}_{}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms, ++counter);
}

fs::path absolute_real(std::string_view winpath) { return fs::absolute(platform::resolve(winpath)).lexically_normal(); }

// The key by which a tag on pat_nr is sought, or nullopt when the tag is not
// one: "pat_nr" (a number), or an expression beginning with "str(pat_nr,N)"
// (a text of N characters; a shorter key matches as a prefix, as SEEK does).
std::optional<xbase::Value> pat_nr_key(const xbase::TagInfo& tag, int64_t pat_nr) {
    // A tag with a FOR condition may cover only some of the records. A miss in it would prove
    // nothing, and getdia does not scan the table after using a tag.
    if (!tag.def.for_expression.empty()) return std::nullopt;
    // Case and blanks are dropped before comparing, so "STR(Pat_Nr, 8)" is recognised as
    // "str(pat_nr,8)".
    std::string e;
    for (char c : platform::lower(tag.def.expression))
        if (c != ' ') e += c;
    if (e == "pat_nr") return xbase::Value(static_cast<double>(pat_nr));
    int width = 0;
    // STR without a width yields ten characters. Otherwise sscanf reads the number after the comma
    // and ignores what follows, so "str(pat_nr,8)+dtos(datum)" gives 8; an expression of another
    // form leaves the width at 0 and is turned down below.
    if (e.rfind("str(pat_nr)", 0) == 0) width = 10;
    else if (std::sscanf(e.c_str(), "str(pat_nr,%d)", &width) != 1) width = 0;
    if (width <= 0 || width > 20) return std::nullopt;
    // Right-aligned as STR does it: 42 with a width of 8 becomes six blanks and "42". Without the
    // blanks the key would not match the stored text.
    return xbase::Value(fmt::format("{:>{}}", pat_nr, width));
}

// The failed tables of a rebuild as one line (one failure is one line of
// fehler.txt and one message body): "N table(s) could not be re-indexed:
// path: reason; path: reason".
std::string rebuild_failure_line(const std::vector<RebuildFailure>& failures) {
    std::string line = fmt::format("{} table(s) could not be re-indexed: ", failures.size());
    for (size_t i = 0; i < failures.size(); ++i) {
        std::string reason = failures[i].reason;
        std::replace_if(reason.begin(), reason.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        line += (i ? "; " : "") + failures[i].table.string() + ": " + reason;
    }
    return line;
}

}  // namespace

// `procedure` serves only to name the calling operation in the error.
fs::path Datenserver::data_directory(const char* procedure) const {
    if (trimmed(lcdatenpfad).empty()) throw Error(procedure, "no data directory set (lcdatenpfad)");
    return absolute_real(lcdatenpfad);
}

fs::path Datenserver::in_data_directory(const char* procedure, std::string_view relative) const {
    // Called for its exception alone; the path it returns is not needed. It stops a blank
    // lcdatenpfad before `relative` is joined to it.
    data_directory(procedure);
    return absolute_real(platform::join(lcdatenpfad, relative));
}

// Builds prefix, "_" and signature, plus a run-specific part when `unique` is set. With the prefix
// "upd" and no signature stored, the data folder "praxis" gives "upd_praxis".
std::string Datenserver::make_name(std::string_view prefix, bool unique) const {
    const fs::path diction = in_data_directory("make_name", "system\\diction.dbf");
    std::string signature;
    // A missing or empty table, or one without the field, leaves the signature empty, and the
    // folder name takes its place. The text is converted to UTF-8, assuming code page 1252 when
    // the table states none.
    if (xbase::Table::exists(diction)) {
        auto table = xbase::Table::open(diction);
        if (table.record_count() > 0 && table.has_field("signatur"))
            signature = xbase::to_utf8(trimmed(table.record(1).text("signatur")), table.code_page() ? table.code_page() : 1252);
    }
    if (signature.empty()) {
        fs::path dir = data_directory("make_name");
        if (dir.filename().empty()) dir = dir.parent_path();   // given with a trailing separator
        signature = dir.filename().string();
    }
    std::string name = std::string(prefix) + "_" + file_name_safe(signature);
    if (unique) name += "_" + unique_run_part();
    return name;
}

size_t Datenserver::verpacken_datenbankupdate(const std::string& archive, const std::string& exclusion_table,
                                              const std::string& password, bool compress) const {
    const fs::path folder = data_directory("verpacken_datenbankupdate");
    // A blank table name means that nothing is excluded. The name is resolved as a path of its
    // own, not relative to the data directory.
    const Exclusions exclusions =
        trimmed(exclusion_table).empty() ? Exclusions{} : read_exclusion_table(absolute_real(exclusion_table));
    return pack_folder(folder, absolute_real(archive), exclusions, password, PackOptions{compress});
}

// Works without lcdatenpfad, since both paths come from the caller. A missing archive gives false,
// as does any standard exception on the way; a blank mask selects "*.*".
bool Datenserver::entpacken(const std::string& archive, const std::string& password,
                            const std::string& target_folder, const std::string& mask) const {
    try {
        const fs::path zip = absolute_real(archive);
        if (!fs::is_regular_file(zip)) return false;
        return extract_archive(zip, password, absolute_real(target_folder), trimmed(mask).empty() ? "*.*" : mask);
    } catch (const std::exception&) {
        return false;   // unreadable archive or target: the caller only asks whether it worked
    }
}

RebuildReport Datenserver::indexreorganisationupdate(const std::optional<std::string>& table_or_mask,
                                                     const std::optional<std::string>& directory,
                                                     bool skip_sensor_tables) const {
    constexpr const char* proc = "indexreorganisationupdate";
    const fs::path dir = given(directory) ? absolute_real(*directory) : data_directory(proc);
    // The catalogue of the directory being rebuilt has precedence; the one in the configured data
    // directory is used only when that is missing.
    fs::path catalog_path = absolute_real(platform::join(platform::to_windows(dir), "system\\indices.dbf"));
    // lcdatenpfad is tested first because in_data_directory() throws when it is blank, and a
    // rebuild of an explicitly given directory can do without it.
    if (!xbase::Table::exists(catalog_path) && !trimmed(lcdatenpfad).empty())
        catalog_path = in_data_directory(proc, "system\\indices.dbf");
    const IndexCatalog catalog = IndexCatalog::load(catalog_path);

    RebuildReport report = rebuild_indexes(dir, catalog, given(table_or_mask) ? table_or_mask : std::nullopt,
                                           skip_sensor_tables);
    // Thrown only after the whole run, so the other tables have been dealt with by then.
    // Unreadable tables and skipped tags do not count as failures; the caller learns of them from
    // the returned report.
    if (!report.failures.empty()) {
        throw Error(proc, rebuild_failure_line(report.failures));
    }
    return report;
}

std::string Datenserver::fetch_registry(std::string_view key) const {
    // The `server::` is needed: inside this method the plain name would find the method itself,
    // not the free function.
    return server::fetch_registry(in_data_directory("fetch_registry", "system\\registry.dbf"), key);
}

void Datenserver::save_registry(std::string_view key, std::string_view value) const {
    server::save_registry(in_data_directory("save_registry", "system\\registry.dbf"), key, value);
}

std::string Datenserver::md5sum(std::string_view text) const { return md5_hex(text); }

std::string Datenserver::proxyencrypt(std::string_view value, std::string_view speicher_key) const {
    return encrypt_stored_value(value, speicher_key);
}

std::optional<std::string> Datenserver::proxydecrypt(std::string_view stored, std::string_view speicher_key) const {
    return decrypt_stored_value(stored, speicher_key);
}

// Returns one field of the record with this pat_nr, or a default-constructed Value when there is
// none.
xbase::Value Datenserver::getdia(int64_t pat_nr, std::string_view field) const {
    auto table = xbase::Table::open(in_data_directory("getdia", "diabetik.dbf"));
    table.field_index(field);   // a field the table lacks is an error even when no record matches
    std::vector<uint32_t> candidates;
    bool through_tag = false;
    // The first tag that pat_nr_key can use decides. `through_tag` is kept apart from the
    // candidates because an empty result from a tag is final and must not start the scan.
    for (const auto& tag : table.tags()) {
        if (auto key = pat_nr_key(tag, pat_nr)) {
            candidates = table.order(tag.def.name).matching(*key);
            through_tag = true;
            break;
        }
    }
    if (!through_tag)
        for (auto rec : table.records())
            if (rec.integer("pat_nr") == pat_nr) candidates.push_back(rec.recno());
    if (candidates.empty()) return xbase::Value();
    // The first record not marked as deleted wins; if all are deleted, the first candidate is used
    // after all. Of candidates 5, 9 and 12 with 5 deleted, 9 is chosen.
    uint32_t chosen = candidates.front();
    for (uint32_t recno : candidates)
        if (!table.record(recno).deleted()) {
            chosen = recno;
            break;
        }
    return table.record(chosen).get(field);
}

std::string Datenserver::ladezuletztverwendetebriefversion() const { return fetch_registry(kBriefversionKey); }

std::string Datenserver::tempfile(std::string_view ext) const {
    const std::string root_temp = platform::join(platform::current_directory(), "temp");
    // A "temp" folder below the current directory is preferred if it exists. The name is appended
    // directly, so the folder text has to end with a separator; that is why one is added here.
    const std::string folder = platform::is_directory(root_temp) ? root_temp + "\\" : platform::temp_directory();
    std::string suffix(ext);
    // "txt" and ".txt" give the same suffix; an empty extension adds none.
    if (!suffix.empty() && suffix[0] != '.') suffix.insert(0, ".");
    // Draws new names until one is not yet taken.
    for (;;) {
        std::string candidate = folder + platform::unique_name() + suffix;
        if (!platform::exists(candidate)) return candidate;
    }
}

}  // namespace server
