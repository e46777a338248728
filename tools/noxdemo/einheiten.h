// Units, unit-dependent values and laboratory values of the demo: the
// laboratory fields of the visits and the laboratory tables of the release,
// the release's further unit definitions, and the older forms a clinic's
// data directory holds them in (the legacy wide unit table, old unit
// spellings, the directly measured cholesterol fraction, C-peptide in the
// inpatient table, urine albumin in its old field).
#pragma once

#include <filesystem>
#include <vector>

#include "clinic.h"
#include "random.h"
#include "schema.h"
#include "table_writer.h"
#include "xbase/field.h"

namespace noxdemo {

// The laboratory fields of the visit table.
std::vector<xbase::FieldDef> laboratory_visit_fields();
// Tables of laboratory and unit-dependent data: inpatient values, urine
// albumin, additional laboratory, laboratory examinations and their values.
std::vector<TableDef> laboratory_tables();
// Default definitions of the release beyond the basic ones (dated 1901-01-01).
std::vector<Row> delivered_laboratory_definitions();

// Writes the clinic's units in their older form and the values that depend
// on them into the data directory `dir`, whose tables are written already.
void write_unit_data(const std::filesystem::path& dir, const ClinicProfile& clinic, Random rnd);

}  // namespace noxdemo
