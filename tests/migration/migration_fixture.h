// A small installation for calling the migration steps of the update driver
// directly: release templates in Update\, one data directory daten\KLINIK\,
// the process working in the installation root with its own temp folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "klassen/updatedb/dbupdate.h"
#include "support/test_support.h"
#include "xbase/field.h"
#include "xbase/table.h"

namespace migration {

namespace fs = std::filesystem;
using Zeile = std::vector<std::pair<std::string, xbase::Value>>;

// Creates a table with these fields and records; records whose field
// "_geloescht" is true are marked as deleted (the field itself is not written).
void tabelle(const fs::path& dbf, const std::vector<xbase::FieldDef>& felder,
             const std::vector<Zeile>& zeilen = {});

// Field names, types and widths of a table, as "NAME C 10" lines.
std::vector<std::string> struktur(const fs::path& dbf);
// Field names of a table in upper case.
std::vector<std::string> feldnamen(const fs::path& dbf);

// What the independent engine (python3-dbf) reads: one line per record,
// "*" first for a deleted one, then field=value pairs separated by "|";
// text trimmed (CR and LF written as \\r and \\n), numbers without trailing zeros, dates as YYYY-MM-DD.
std::vector<std::string> pythonLiest(const fs::path& dbf);

// dbftool check of one table: "" when fine, else its report.
std::string pruefe(const fs::path& dbf);

class Migration : public ::testing::Test {
protected:
    Migration();
    ~Migration() override;

    fs::path root() const { return dir_.path(); }
    fs::path vorlage(const std::string& rel) const { return root() / "Update" / "daten" / rel; }
    fs::path sysextra(const std::string& rel) const { return root() / "Update" / "sysextra" / rel; }
    fs::path daten(const std::string& rel) const { return root() / "daten" / "KLINIK" / rel; }
    // The template copy's file of a template (after the driver was created).
    fs::path vorlagenkopie(const std::string& rel);

    // The driver, created on first use (it copies Update\ then), set to the
    // data directory daten\KLINIK\.
    dbupdate& treiber();

private:
    testsupport::TempDir dir_;
    fs::path alt_cwd_;
    std::string alt_tmpdir_;
    bool hatte_tmpdir_ = false;
    std::unique_ptr<dbupdate> treiber_;
};

}  // namespace migration
