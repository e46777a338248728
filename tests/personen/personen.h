// The tables of the doctor and relative steps in the structures the steps
// find them in after the rebuild, and a driver on daten\KLINIK\ for them.
#pragma once

#include <string>
#include <vector>

#include "support/tabellen.h"
#include "support/treiber.h"
#include "xbase/field.h"

namespace personentest {

using fixture::Zeile;

extern const std::vector<xbase::FieldDef> diabetikFelder;   // with doctor columns, betrarzt, family history
extern const std::vector<xbase::FieldDef> arztFelder;       // nox_arzt
extern const std::vector<xbase::FieldDef> arztStammFelder;  // nox_arzt_stamm
extern const std::vector<xbase::FieldDef> betrArztFelder;   // betr_arzt
extern const std::vector<xbase::FieldDef> maxpatFelder;     // system\maxpat
extern const std::vector<xbase::FieldDef> verwandtFelder;   // the old verwandt
extern const std::vector<xbase::FieldDef> verwStammFelder;  // verw_stamm
extern const std::vector<xbase::FieldDef> diabVerwFelder;   // diab_verw
extern const std::vector<xbase::FieldDef> verwVerlaufFelder;// verw_verlauf
extern const std::vector<xbase::FieldDef> aenderngFelder;   // aenderng

// A driver case with the settings table (signature KLINIK, country D), an
// empty journal and the given counter record.
class Personenfall : public fixture::Treiberfall {
protected:
    Personenfall();
    // Field values of every record, "|"-separated in the order given;
    // deleted records prefixed by "*".
    std::vector<std::string> zeilen(const std::string& rel, const std::vector<std::string>& felder);
};

}  // namespace personentest
