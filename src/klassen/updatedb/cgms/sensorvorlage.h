// The release's structure of a patient's sensor table.
#pragma once

#include <string>

#include "klassen/updatedb/dbupdate.h"

inline std::string vorlageSensortabelle(const dbupdate& d) { return d.pfadVorlage("daten\\zusatz\\cgmsmesswert.dbf"); }
