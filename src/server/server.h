// The data-access server: the procedures that the update steps call, one
// typed method each, under the names by which the steps call them.
//
// A step creates the object, sets `lcdatenpfad` to the data directory (a
// Windows-style path, absolute or relative to the installation root, as the
// driver's path operations give it), calls, and drops the object. The
// object holds nothing else; every call opens what it needs and closes it
// again. Failures throw server::Error, xbase::Error or platform::Error, each
// naming the file concerned; no message carries a key or a password.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/checkthe.h"
#include "server/index_rebuild.h"
#include "xbase/value.h"

namespace server {

namespace fs = std::filesystem;

class Datenserver {
public:
    std::string lcdatenpfad;   // the data directory; set before every call but tempfile()

    // "maskfunc", "make_name": archive base name prefix + "_" + signature +
    // "_" + a part unique per run ("YYYYMMDD_HHMMSS_mmm_N": local time and a
    // counter of the process). The signature is the trimmed `signatur` of
    // the first record of system\diction.dbf; when the table is missing or
    // the field blank, the name of the data directory's folder stands in
    // (never another data directory's signature such as "DEMO"). Characters
    // that a file name cannot hold become "_". With `unique` false the
    // unique part and its "_" are left out.
    std::string make_name(std::string_view prefix, bool unique = true) const;

    // "chilzip", "verpacken_datenbankupdate": packs the data directory into
    // `archive` (its folder is created when missing), AES-256 encrypted with
    // `password`, leaving out what the exclusion table names (fields `fmask`,
    // `ftype`: "dat" a file mask for every folder, "dir" a folder name at any
    // depth; empty path: no exclusions). `compress` false stores the files
    // without compression. Written crash-safely and read back before it
    // takes the archive's name; a failure throws and leaves no archive.
    // Returns the number of files packed.
    size_t verpacken_datenbankupdate(const std::string& archive, const std::string& exclusion_table,
                                     const std::string& password, bool compress = true) const;

    // "chilzip", "entpacken": extracts the entries matching `mask` ("*.*"
    // everything, "verlauf.*" the top-level files of that name) into
    // `target_folder`; true on success, false on a wrong password, a damaged
    // or missing archive, or entries that would leave the target folder.
    bool entpacken(const std::string& archive, const std::string& password, const std::string& target_folder,
                   const std::string& mask) const;

    // "Indexreorganisation", "indexreorganisationupdate". `table_or_mask`
    // (nullopt or empty: every table) names a table or a mask relative to
    // the directory; `directory` (nullopt or empty: the data directory)
    // replaces the data directory. The catalogue is the directory's
    // system\indices.dbf, else the data directory's. With
    // `skip_sensor_tables` the tables of `cgms\` are left out of a
    // whole-directory rebuild. Tables that get no tags are passed over
    // unopened (see rebuild_indexes); every table with tags to write is
    // attempted, and if any could not be opened or indexed, server::Error
    // names them all afterwards in one line, separated by "; ".
    RebuildReport indexreorganisationupdate(const std::optional<std::string>& table_or_mask = std::nullopt,
                                            const std::optional<std::string>& directory = std::nullopt,
                                            bool skip_sensor_tables = true) const;

    // "registry", "registry" with "fetch_registry" / "save_registry" on the
    // data directory's system\registry.dbf (see registry.h).
    std::string fetch_registry(std::string_view key) const;
    void save_registry(std::string_view key, std::string_view value) const;

    // "stammdatenLandAuffuellen": the country data of the master records of
    // the data directory completed from the centre's country `land` (code
    // page 1252) and its registry flag `zsweet`.
    void stammdatenLandAuffuellen(std::string_view land, bool zsweet) const;

    // "md5sum", "md5sum": 32 lower-case hex digits.
    std::string md5sum(std::string_view text) const;

    // "maskfunc", "proxyencrypt": `value` in the current stored form
    // (AES-256-GCM under `speicher_key`, the "speicher" key of the settings
    // file, which the caller reads), ending with a NUL character.
    std::string proxyencrypt(std::string_view value, std::string_view speicher_key) const;
    // The reverse; nullopt for a wrong key or a changed value.
    std::optional<std::string> proxydecrypt(std::string_view stored, std::string_view speicher_key) const;

    // "maskfunc", "getdia": field `field` of the patient's master record in
    // the data directory's diabetik.dbf (through a tag on pat_nr when the
    // table has one, else by scanning; a record not marked as deleted
    // preferred). A blank value when the patient has no record; the field
    // must exist.
    xbase::Value getdia(int64_t pat_nr, std::string_view field) const;

    // "arztbrief", "ladezuletztverwendetebriefversion": the letter kind last
    // used, kept as the registry value "briefversion" (empty when never set).
    std::string ladezuletztverwendetebriefversion() const;

    // "checkthe", "checktherapie": whether `tabelle` of the data directory
    // ("mischins", "verlauf", ...) holds therapy data of the side `seitenwort`
    // ("bis" or "empf") for the visit, by the rows of system\checkthe (see
    // checkthe.h). A table or field that does not exist is a failure.
    bool checktherapie(std::string_view tabelle, std::string_view seitenwort, int64_t pat_nr,
                       xbase::Date datum) const;
    // The same check for many visits: reads its rows once and keeps the
    // checked tables open while it lives.
    Therapiepruefung therapiepruefung() const;

    // "TempFile", "tempfile": a full path (Windows form) of a file name that
    // does not exist yet, in the installation root's temp\ folder when there
    // is one, else in the system temporary folder: "_" + 9 characters + ext.
    std::string tempfile(std::string_view ext) const;

private:
    fs::path data_directory(const char* procedure) const;
    fs::path in_data_directory(const char* procedure, std::string_view relative) const;
};

// Registry key of the letter kind last used.
inline constexpr const char* kBriefversionKey = "briefversion";

}  // namespace server
