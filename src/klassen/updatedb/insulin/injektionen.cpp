// berechneinjektionen: every empty injection count of the outpatient,
// inpatient and day-clinic visits ("A", "S", "T") is filled from the
// therapy data of the visit; a count once filled stays.
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"
#include "prozeduren/anzinj.h"
#include "xbase/codepage.h"

namespace {

// A number as its digits without blanks, a text as it is.
std::string alsText(const xbase::Value& anzahl) {
    if (anzahl.kind() == xbase::Value::Kind::Number) return xbase::number_text(anzahl.number(), 0);
    return anzahl.text();
}

}  // namespace

void dbupdate::berechneinjektionen() {
    auto verlauf = oeffneDaten("verlauf");
    Injektionszaehlung zaehlung(holeVerzeichnisBearbeitungDatenFuerDLL());
    const size_t art = verlauf.field_index("art");
    for (xbase::Record besuch : verlauf.records()) {
        const std::string a = xbase::upper_1252(alltrim(besuch.text(art)));
        if (besuch.deleted() || (a != "A" && a != "S" && a != "T")) continue;
        // A visit whose data cannot be counted keeps what it has.
        try {
            insulin::Felder felder;
            for (char seite : {'b', 'e'}) {
                const insulin::Seitenfelder& s = insulin::seitenfelder(seite);
                if (!besuch.is_empty(s.anz_inj)) continue;
                const xbase::Value anzahl = zaehlung.zaehle(besuch.integer("pat_nr"), besuch.date("auf_dat"), 0,
                                                            std::string(1, seite));
                felder.push_back({s.anz_inj, alsText(anzahl)});
            }
            if (!felder.empty()) insulin::schreibe(besuch, felder);
        } catch (const std::exception&) {
        }
    }
}
