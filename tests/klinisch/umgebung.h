// The conversion steps of units, values and laboratory data called one by
// one on a small installation: release templates written by the test in
// Update\, one data directory daten\KLINIK\, the driver created on first
// use in the installation root (its temporary folder the system one, its
// messages to a file queue).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "klassen/updatedb/dbupdate.h"
#include "support/test_support.h"
#include "xbase/field.h"
#include "xbase/table.h"
#include "xbase/value.h"

namespace klinisch {

namespace fs = std::filesystem;
using Zeile = std::vector<std::pair<std::string, xbase::Value>>;

// Creates a table with these fields and records; a record whose field
// "_geloescht" is true is marked as deleted (the field is not written).
void tabelle(const fs::path& dbf, const std::vector<xbase::FieldDef>& felder, const std::vector<Zeile>& zeilen = {});

// The records of a table: lower-case field name -> value as text (trailing
// blanks removed, numbers as "%.6g", dates YYYYMMDD, logicals T/F), a
// deleted record carries the key "*".
using Satz = std::map<std::string, std::string>;
std::vector<Satz> lese(const fs::path& dbf);
// Every table below a folder, relative path -> records.
std::map<std::string, std::vector<Satz>> tabellenstand(const fs::path& ordner);

// What python3-dbf reads: one line per record, "*" first for a deleted one,
// then name=value pairs joined by "|" (texts trimmed, whole numbers without
// decimals, dates YYYY-MM-DD).
std::vector<std::string> pythonLiest(const fs::path& dbf);

// The einheitdef structure of the release with the rows given as
// (datum, param, einheit, stellen).
struct Def {
    xbase::Date datum;
    std::string param, einheit, stellen = "";
    std::string signatur = "";
};
const std::vector<xbase::FieldDef>& einheitdefFelder();
void einheitdef(const fs::path& dbf, const std::vector<Def>& zeilen);

class Fall : public ::testing::Test {
protected:
    Fall();
    ~Fall() override;

    fs::path root() const { return dir_.path(); }
    fs::path sysextra(const std::string& rel) const { return root() / "Update" / "sysextra" / rel; }
    fs::path daten(const std::string& rel) const { return root() / "daten" / "KLINIK" / rel; }
    dbupdate& treiber();
    // "label\tbody" of every message sent so far.
    std::vector<std::string> nachrichten() const;
    std::vector<std::string> journal() const;

private:
    testsupport::TempDir dir_;
    fs::path alt_cwd_;
    std::string alt_tmpdir_;
    bool hatte_tmpdir_ = false;
    std::unique_ptr<dbupdate> treiber_;
};

}  // namespace klinisch
