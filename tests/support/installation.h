// A small installation for running the real noxupdate: the release
// templates of the demo builder in Update\ (with a few files of their own
// that tests recognise), a settings file, and small data directories of an
// older release built on request. Paths given to the helpers are relative to the installation
// root, with "/" separators, spelled as on disk.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "xbase/field.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace fixture {

namespace fs = std::filesystem;

using Zeile = std::vector<std::pair<std::string, xbase::Value>>;

// Creates a table with these fields and records (missing folders created).
void tabelle(const fs::path& dbf, const std::vector<xbase::FieldDef>& felder,
             const std::vector<Zeile>& zeilen = {});

struct Nachricht {
    std::string label, body;
    bool operator==(const Nachricht&) const = default;
};

// Destination and source of every "wbKopiereNach" message, sorted.
std::vector<std::pair<std::string, std::string>> kopiert(const std::vector<Nachricht>& liste);

// A relative path in Windows form.
std::string windows(const fs::path& rel);

class Installation {
public:
    // Release templates in Update\ (delivered signature of the settings
    // table: `ausgelieferteSignatur`) and noxupdate.ini; no daten\ yet.
    explicit Installation(const std::string& ausgelieferteSignatur = "DEMO");

    const fs::path& root() const { return root_; }
    fs::path operator/(const std::string& rel) const { return root_ / rel; }
    // Version of the release templates (system\licence.dbf).
    std::string releaseVersion() const;
    // The folder the runs use as system temporary folder.
    const fs::path& temp() const { return temp_; }

    // A data directory of an older release at `ordner` ("daten" for the
    // legacy layout, "daten/KLINIK" for a signature directory).
    void datenverzeichnis(const std::string& ordner, const std::string& signatur);

    // Runs build/bin/noxupdate with these arguments in the installation root.
    testsupport::RunResult starte(const std::vector<std::string>& argumente) const;
    // Runs an update with messages to the file queue "nachrichten.txt".
    testsupport::RunResult update() const;

    // Messages of the file queue "nachrichten.txt".
    std::vector<Nachricht> nachrichten() const;
    std::string fehlertext() const;               // fehler.txt, "" when missing
    std::vector<std::string> vorlagenkopien() const;   // template copies left in temp()
    std::vector<std::string> journal(const std::string& datenordner) const;   // bez, trimmed

private:
    testsupport::TempDir dir_;
    fs::path root_, temp_;
};

// The driver works in the installation root and makes its template copy in
// the system temporary folder: both are switched for the object's lifetime,
// so that a test can run the driver's steps in its own process.
class ImInstallationsverzeichnis {
public:
    explicit ImInstallationsverzeichnis(const Installation& inst);
    ~ImInstallationsverzeichnis();
    ImInstallationsverzeichnis(const ImInstallationsverzeichnis&) = delete;
    ImInstallationsverzeichnis& operator=(const ImInstallationsverzeichnis&) = delete;

private:
    fs::path vorher_;
    std::string tmpdir_;
};

}  // namespace fixture
