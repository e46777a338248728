// One data directory (daten\KLINIK\) of a small installation, with the
// driver created in this process so that a test calls the letter and text
// steps one by one, and the tables those steps read in the release's
// structures.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "support/installation.h"

namespace textetest {

namespace fs = std::filesystem;

using fixture::Zeile;

// The structures of the release, as the steps find them after the merges.
extern const std::vector<xbase::FieldDef> textbauFelder;
extern const std::vector<xbase::FieldDef> vorlagenFelder;
extern const std::vector<xbase::FieldDef> serienbriefFelder;
extern const std::vector<xbase::FieldDef> umlautFelder;
extern const std::vector<xbase::FieldDef> registryFelder;

struct Einstellungen {
    std::string land = "D";
    bool zsweet = false;
    double maxabv = 0, maxtbs = 0;
};

class Klinik {
public:
    explicit Klinik(const Einstellungen& e = {});
    ~Klinik();

    dbupdate& d() { return *d_; }
    // A path below the data directory ("system/textbau.dbf").
    fs::path operator/(const std::string& rel) const { return daten_ / rel; }
    const fs::path& release() const { return release_; }   // Update\ of the installation
    // A table of the data directory: created with these fields and records.
    void tabelle(const std::string& rel, const std::vector<xbase::FieldDef>& felder,
                 const std::vector<Zeile>& zeilen = {}) const;
    std::vector<std::string> journal() const;

private:
    fixture::Installation inst_;
    fs::path daten_, release_;
    std::optional<fixture::ImVerzeichnis> hier_;
    std::optional<dbupdate> d_;
};

// The values of one field in every record, in physical order, as text
// without trailing blanks (numbers as whole numbers); deleted records
// prefixed by "*".
std::vector<std::string> spalte(const fs::path& dbf, const std::string& feld);

}  // namespace textetest
