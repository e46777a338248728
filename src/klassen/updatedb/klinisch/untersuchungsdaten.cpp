// aufdat_to_untdat, updatecoping, updateblutdrucklang: the examination
// tables with a date of their own (long-term blood pressure, coping
// questionnaire, training) get the visit date and the examination date
// from each other where one is empty (and the trainings their placeholder
// dates replaced); coping gets its total score in the current text field.
#include "klassen/updatedb/klinisch/untersuchungsdaten.h"

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"

namespace klinisch {

void fuelleLeeresDatum(xbase::Table& tabelle, std::string_view ziel, std::string_view quelle) {
    if (!hatFelder(tabelle, {ziel, quelle})) return;
    for (xbase::Record r : tabelle.records())
        if (!r.deleted() && r.is_empty(ziel) && !r.is_empty(quelle)) r.set(ziel, r.get(quelle));
}

}  // namespace klinisch

namespace {

struct Untersuchungsdatum {
    const char* tabelle;
    const char* datum;
};
constexpr Untersuchungsdatum mitEigenemDatum[] = {{"rrlang", "rr24_dat"}, {"coping", "cop_dat"},
                                                  {"schulung", "schuldat"}};

// No record has a total score in its current field yet.
bool ohneWho5(xbase::Table& coping) {
    for (xbase::Record r : coping.records())
        if (!r.deleted() && !r.is_empty("who5_ges")) return false;
    return true;
}

}  // namespace

void dbupdate::aufdat_to_untdat() {
    for (const Untersuchungsdatum& u : mitEigenemDatum) {
        if (!tabelleVorhanden(u.tabelle)) continue;
        auto tabelle = oeffneDaten(u.tabelle, xbase::OpenMode::Exclusive);
        klinisch::fuelleLeeresDatum(tabelle, u.datum, "auf_dat");
        klinisch::fuelleLeeresDatum(tabelle, "auf_dat", u.datum);
    }
    // The placeholder dates of the trainings are replaced here already, before
    // the visit steps: the visit that verlauf_weitereunters then gives a
    // training's real day goes through every visit conversion of this run.
    // updateschulung tries again what could not be mended yet.
    if (tabelleVorhanden("schulung")) korrigiereschulungsdatum();
}

void dbupdate::updatecoping() {
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#coping", _nachrichtparameter);
    if (!tabelleVorhanden("coping")) return;
    auto coping = oeffneDaten("coping");
    klinisch::fuelleLeeresDatum(coping, "auf_dat", "cop_dat");
    if (!klinisch::hatFelder(coping, {"coping", "who5_ges"}) || !ohneWho5(coping)) return;
    // A score entered once (0 included) is carried; a never-filled one is not.
    for (xbase::Record r : coping.records())
        if (!r.deleted() && !r.is_blank("coping")) r.set("who5_ges", xbase::Value(r.get("coping").text()));
}

void dbupdate::updateblutdrucklang() {
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#rrlang", _nachrichtparameter);
    if (!tabelleVorhanden("rrlang")) return;
    auto rrlang = oeffneDaten("rrlang");
    klinisch::fuelleLeeresDatum(rrlang, "auf_dat", "rr24_dat");
}
