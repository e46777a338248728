// Writing and reading tables in tests: a table built from rows, its records
// as text, the state of a whole folder and how two states differ, its
// structure, and what the independent engine (python3-dbf) and dbftool make
// of it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "xbase/field.h"
#include "xbase/value.h"

namespace fixture {

namespace fs = std::filesystem;

using Zeile = std::vector<std::pair<std::string, xbase::Value>>;

// Creates a table with these fields and records (missing folders created).
// A record whose field "_geloescht" is true is marked as deleted (the field
// itself is not written).
void tabelle(const fs::path& dbf, const std::vector<xbase::FieldDef>& felder,
             const std::vector<Zeile>& zeilen = {});

// The records of a table: field name (lower case) -> value as text
// (trailing blanks removed; logicals "T"/"F"/"" ; numbers as xBase shows
// them trimmed), deleted records marked by the key "*".
using Satz = std::map<std::string, std::string>;
std::vector<Satz> lese(const fs::path& dbf);

// Every table below a folder, relative path -> records (fields, values).
std::map<std::string, std::vector<Satz>> tabellenstand(const fs::path& ordner);

// The tables in which two states differ, each with its first differing
// record ("" when both are equal): what a failing comparison shows.
std::string unterschiede(const std::map<std::string, std::vector<Satz>>& a,
                         const std::map<std::string, std::vector<Satz>>& b);

// The same state with the per-patient sensor tables (cgms/<name>.dbf) named
// by their patient as cgmszuord maps them ("cgms/<pat_nr>"), and the table
// names in cgmszuord blanked: names drawn anew in every run compare equal.
std::map<std::string, std::vector<Satz>> sensortabellenJePatient(std::map<std::string, std::vector<Satz>> stand);

// Every file below a folder, relative path -> contents.
std::map<std::string, std::string> dateistand(const fs::path& ordner);

// Field names, types and widths of a table, as "NAME C 10" lines.
std::vector<std::string> struktur(const fs::path& dbf);
// Field names of a table in upper case.
std::vector<std::string> feldnamen(const fs::path& dbf);

// What the independent engine (python3-dbf) reads: one line per record,
// "*" first for a deleted one, then field=value pairs separated by "|";
// text trimmed (CR and LF written as \\r and \\n), numbers without trailing
// zeros, dates as YYYY-MM-DD. A failure of the script fails the test.
std::vector<std::string> pythonLiest(const fs::path& dbf);
// The live records the independent engine reads, each as field -> value
// (the values as pythonLiest writes them).
std::vector<Satz> pythonSaetze(const fs::path& dbf);

// dbftool check of one table: "" when fine, else its report.
std::string pruefe(const fs::path& dbf);

}  // namespace fixture
