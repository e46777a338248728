// A small installation for the merge, backup and credential tests: tables
// written with the engine below a temporary installation root, the driver
// run in-process with the root as current directory, or noxupdate run as
// a program.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "support/test_support.h"
#include "xbase/field.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace mergetest {

namespace fs = std::filesystem;

using Zeile = std::vector<std::pair<std::string, xbase::Value>>;

// Keys of the test installations' settings file.
inline const std::string kTabellenschluessel = "Tabellenschluessel-der-Testpraxis01";   // 35
inline const std::string kSicherung = "Sicher#123";                                       // 10
inline const std::string kProxyAlt = "AltProxySchluessel-0123456789ABC";                  // 32
inline const std::string kSpeicher = "Speicherschluessel-Test";
inline const std::string kPlatzhalterPlz = "99999";

// The settings file's text; `tabelle` replaces the table key.
std::string einstellungsdatei(const std::string& tabelle = kTabellenschluessel);

// Creates a table (folders too) with these fields and records.
void tabelle(const fs::path& dbf, const std::vector<xbase::FieldDef>& felder,
             const std::vector<Zeile>& zeilen = {});

// The records of a table: field name (lower case) -> value as text
// (trailing blanks removed; logicals "T"/"F"/"" ; numbers as xBase shows
// them trimmed), deleted records marked by the key "*".
using Satz = std::map<std::string, std::string>;
std::vector<Satz> lese(const fs::path& dbf);

// Every table below a folder, relative path -> records (fields, values).
// Index files, archives and the interrupted-update mark are not part of it.
std::map<std::string, std::vector<Satz>> tabellenstand(const fs::path& ordner);

// The tables in which two states differ, each with its first differing
// record ("" when both are equal): what a failing comparison shows.
std::string unterschiede(const std::map<std::string, std::vector<Satz>>& a,
                         const std::map<std::string, std::vector<Satz>>& b);

// Every file below a folder, relative path -> contents.
std::map<std::string, std::string> dateistand(const fs::path& ordner);

// An installation root with Update\ (templates) and noxupdate.ini.
class Installation {
public:
    Installation();
    const fs::path& root() const { return root_; }
    fs::path operator/(const std::string& rel) const { return root_ / rel; }
    fs::path sysextra(const std::string& name) const { return root_ / "Update/sysextra" / (name + ".dbf"); }
    fs::path klinik(const std::string& rel) const { return root_ / "daten/KLIN" / rel; }

    // Runs build/bin/noxupdate "update" with a file queue in the root.
    testsupport::RunResult update() const;
    std::string fehlertext() const;
    std::vector<std::string> nachrichten() const;   // "label\tbody"

private:
    testsupport::TempDir dir_;
    fs::path root_;
};

// The current directory for the time of a scope.
class ImVerzeichnis {
public:
    explicit ImVerzeichnis(const fs::path& p) : vorher_(fs::current_path()) { fs::current_path(p); }
    ~ImVerzeichnis() { fs::current_path(vorher_); }
    ImVerzeichnis(const ImVerzeichnis&) = delete;
    ImVerzeichnis& operator=(const ImVerzeichnis&) = delete;

private:
    fs::path vorher_;
};

// A value in the legacy stored form: base64 of AES-256-ECB with NUL padding.
std::string altesChiffrat(const std::string& klartext, const std::string& schluessel = kProxyAlt);

// Encrypts a table in place with build/bin/dbfenc "1".
void verschluessele(const fs::path& dbf, const std::string& schluessel = kTabellenschluessel);

// The driver, created in an installation root (which is the current
// directory while it lives), working on the data directory daten\KLIN\.
class Treiber {
public:
    explicit Treiber(const Installation& inst, const std::string& signatur = "KLIN");
    ~Treiber();
    dbupdate& operator*() { return *d_; }
    dbupdate* operator->() { return d_.get(); }
    // Messages sent so far (file queue in the root), "label\tbody".
    std::vector<std::string> nachrichten() const;

private:
    fs::path vorher_;
    fs::path queue_;
    std::unique_ptr<dbupdate> d_;
};

}  // namespace mergetest
