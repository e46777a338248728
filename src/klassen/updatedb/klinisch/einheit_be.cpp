// befuelleverlauf_einheitbe: the carbohydrate exchange unit of each visit,
// taken from the "be" definition in force on the visit date.
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/einheiten.h"
#include "xbase/codepage.h"

namespace {

// Visit types that record a carbohydrate intake.
bool mitBroteinheiten(std::string_view art) {
    std::string a = xbase::upper_1252(art);
    std::erase(a, ' ');
    return a == "A" || a == "S" || a == "T" || a == "W";
}

// An empty unit, or the legacy spelling that the merge of the definitions
// has renamed.
bool einheitOffen(const xbase::Record& besuch) {
    const std::string e = besuch.text("einh_be");
    return alltrim(e).empty() || e == "KHE";
}

}  // namespace

void dbupdate::befuelleverlauf_einheitbe(std::string_view cdb) {
    if (!pruefeTabelleOkay(cdb)) return;
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + std::string(cdb), _nachrichtparameter);
    // The definitions of the data directory govern its import folders too;
    // visits after today keep their empty unit.
    const einheiten::Einheitendefinitionen& definitionen = einheitendefinitionen();
    const xbase::Date bisHeute = xbase::Date::today();
    auto verlauf = oeffne(cdb);
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted() || !mitBroteinheiten(besuch.str("art")) || !einheitOffen(besuch)) continue;
        const xbase::Date datum = besuch.date("auf_dat");
        if (datum > bisHeute) continue;
        if (const einheiten::Definition* be = definitionen.gueltig("be", datum))
            besuch.set("einh_be", be->einheit);
    }
}
