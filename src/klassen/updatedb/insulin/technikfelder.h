// The technique features of a therapy (bolus calculator, sensor-augmented
// pump, low-glucose suspend, predictive suspend, open automated system,
// hybrid closed loop) are kept in older releases in one field per therapy
// row and now per side: one field for the previous therapy (side b) and
// one for the recommended therapy (side e).
#pragma once

#include <string>
#include <vector>

#include "xbase/table.h"
#include "xbase/value.h"

namespace insulin {

// One old field and the two side fields it goes to (fields of one type).
struct uebernahme_pumpenfelder_element {
    std::string _name_feld_alt, _name_feld_bisher, _name_feld_empfohlen;
};

// The mappings of one therapy table, with the kind code its visits carry.
struct uebernahme_pumpenfelder_liste {
    std::string _nametabelle, _kuerzel_verlauf;
    std::vector<uebernahme_pumpenfelder_element> _listefelder;
};

// ict, minimalins, pumpe, in this order.
std::vector<uebernahme_pumpenfelder_liste> technikfelderlisten();

// The side fields of `seite` ('b' or 'e') that get the old value of the
// row: only empty ones, and only from an old field that holds a value, so
// that a value set per side is never replaced (rows of a current data set
// keep what they have).
xbase::NamedValues ersetzeWerte(const uebernahme_pumpenfelder_liste& liste, const xbase::Record& zeile, char seite);

}  // namespace insulin
