// Tables of the sensor steps in the structures the steps find them in, and
// what the tests read back from them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/tabellen.h"
#include "xbase/field.h"

namespace sensortest {

namespace fs = std::filesystem;

extern const std::vector<xbase::FieldDef> auswertungFelder;   // cgms.dbf
extern const std::vector<xbase::FieldDef> messwertFelder;     // legacy cgmsmesswert.dbf
extern const std::vector<xbase::FieldDef> vorlageFelder;      // release structure of a patient's table
extern const std::vector<xbase::FieldDef> zuordnungFelder;    // cgmszuord.dbf
extern const std::vector<xbase::FieldDef> journalFelder;      // system\update_schritte.dbf

// One reading of patient `pat_nr` at minute `minute` of 2024-03-01.
fixture::Zeile lesung(int pat_nr, int minute, double wert, const std::string& geraet = "Libre");

// What the independent engine reads of the per-patient tables of a data
// directory: patient number -> "minute:wert" of each live reading, in
// table order, over every table cgmszuord maps to that patient.
std::map<int, std::vector<std::string>> lesungenJePatient(const fs::path& daten);

}  // namespace sensortest
