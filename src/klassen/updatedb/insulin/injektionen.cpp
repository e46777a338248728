// berechneinjektionen: every empty injection count of the outpatient,
// inpatient and day-clinic visits ("A", "S", "T") is filled from the
// therapy data of the visit; a count once filled stays.
#include <cmath>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"
#include "prozeduren/anzinj.h"
#include "xbase/codepage.h"

namespace {

// A number as its digits without blanks, a text as it is.
std::string alsText(const xbase::Value& anzahl) {
    if (anzahl.kind() != xbase::Value::Kind::Number) return anzahl.text();
    // A count is a whole number: its digits directly.
    const double n = anzahl.number();
    if (n == std::trunc(n) && std::fabs(n) < 1e15 && !(n == 0 && std::signbit(n)))
        return std::to_string(static_cast<int64_t>(n));
    return xbase::number_text(n, 0);
}

}  // namespace

void dbupdate::berechneinjektionen() {
    auto verlauf = oeffneDaten("verlauf");
    Injektionszaehlung zaehlung(holeVerzeichnisBearbeitungDatenFuerDLL());
    const size_t art = verlauf.field_index("art");
    const auto pat_nr = verlauf.find_field("pat_nr"), auf_dat = verlauf.find_field("auf_dat"),
               anzahlB = verlauf.find_field(insulin::seitenfelder('b').anz_inj),
               anzahlE = verlauf.find_field(insulin::seitenfelder('e').anz_inj);
    // Visits without these fields cannot be counted.
    if (!pat_nr || !auf_dat || !anzahlB || !anzahlE) return;
    const size_t anzahlfeld[] = {*anzahlB, *anzahlE};
    const insulin::Schreiber schreiber(verlauf);
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        const std::string a = xbase::upper_1252(alltrim(besuch.text(art)));
        if (a != "A" && a != "S" && a != "T") continue;
        const bool leerB = besuch.is_empty(anzahlfeld[0]), leerE = besuch.is_empty(anzahlfeld[1]);
        if (!leerB && !leerE) continue;
        // A visit whose data cannot be counted keeps what it has.
        try {
            const int64_t patient = besuch.integer(*pat_nr);
            const xbase::Date datum = besuch.date(*auf_dat);
            insulin::Werte werte;
            for (char seite : {'b', 'e'}) {
                if (!(seite == 'b' ? leerB : leerE)) continue;
                const xbase::Value anzahl = zaehlung.zaehle(patient, datum, 0, seite == 'b' ? "b" : "e");
                insulin::dazu(werte, anzahlfeld[seite == 'e'], alsText(anzahl));
            }
            schreiber.schreibe(besuch, std::move(werte));
        } catch (const std::exception&) {
        }
    }
}
