// A small installation for running the real noxupdate or the driver in
// process: the release templates of the demo builder in Update\ (with a few
// files of their own that tests recognise), or only the empty template
// folders for tests that write the templates they need; a settings file with
// the test keys (support/schluessel.h); small data directories of an older
// release built on request. Paths given to the helpers are relative to the
// installation root, with "/" separators, spelled as on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/schluessel.h"
#include "support/tabellen.h"
#include "support/test_support.h"
#include "xbase/field.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace fixture {

namespace fs = std::filesystem;

struct Nachricht {
    std::string label, body;
    bool operator==(const Nachricht&) const = default;
};
void PrintTo(const Nachricht& n, std::ostream* os);

// The messages of a file queue, in the order sent ("label\tbody" lines).
std::vector<Nachricht> nachrichtenAus(const fs::path& datei);

// Signature of the data directory daten\KLIN\ that tests of one data
// directory use (Installation::klinik, Treiber).
inline const std::string kKlinik = "KLIN";

// Asks for an installation whose Update\ has only the empty folders
// daten\system\ and sysextra\temp\.
struct OhneVorlagen {};
inline constexpr OhneVorlagen ohneVorlagen{};

// The failure lines of the fehler.txt in `root` ("" when there is none):
// its lines without the reports of steps that passed over data they must
// not touch (photo paths outside the photo folder), which a demo
// installation holds on purpose.
std::string fehlerOhneBerichte(const fs::path& root);

// Destination and source of every "wbKopiereNach" message, sorted.
std::vector<std::pair<std::string, std::string>> kopiert(const std::vector<Nachricht>& liste);

// A relative path in Windows form.
std::string windows(const fs::path& rel);

class Installation {
public:
    // Release templates in Update\ (delivered signature of the settings
    // table: `ausgelieferteSignatur`) and noxupdate.ini; no daten\ yet.
    explicit Installation(const std::string& ausgelieferteSignatur = "DEMO");
    // Without release templates, settings file only.
    explicit Installation(OhneVorlagen);

    const fs::path& root() const { return root_; }
    fs::path operator/(const std::string& rel) const { return root_ / rel; }
    // A delivered settings table, Update\sysextra\<name>.dbf.
    fs::path sysextra(const std::string& name) const { return root_ / "Update/sysextra" / (name + ".dbf"); }
    // A path below the data directory daten\KLIN\.
    fs::path klinik(const std::string& rel) const { return root_ / "daten" / kKlinik / rel; }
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

// The current directory and the system temporary folder (TMPDIR) switched
// for the time of a scope; both restored afterwards. In an installation
// root with its temporary folder, the driver's steps run in the test's own
// process (it works in the root and makes its template copy in the
// temporary folder).
class ImVerzeichnis {
public:
    explicit ImVerzeichnis(const fs::path& verzeichnis, const std::optional<fs::path>& temp = std::nullopt);
    explicit ImVerzeichnis(const Installation& inst) : ImVerzeichnis(inst.root(), inst.temp()) {}
    ~ImVerzeichnis();
    ImVerzeichnis(const ImVerzeichnis&) = delete;
    ImVerzeichnis& operator=(const ImVerzeichnis&) = delete;

private:
    fs::path vorher_;
    bool temp_gewechselt_ = false;
    std::optional<std::string> tmpdir_;
};
// Its earlier name, for tests written before the fixtures were merged.
using ImInstallationsverzeichnis = ImVerzeichnis;

}  // namespace fixture
