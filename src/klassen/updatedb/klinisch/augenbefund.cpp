// updateaugenbefund: older releases kept the eye findings in the visit
// records; they move into augenbef, one record per patient and day. The
// step acts only while augenbef holds no eye examination date at all.
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"

namespace {

bool mitAugenbefund(const xbase::Record& besuch) {
    return !besuch.is_empty("blind_dat") || besuch.number("aug_dia_l") > 0 || besuch.number("aug_dia_r") > 0;
}

bool hatUntersuchungsdatum(xbase::Table& augenbef) {
    for (xbase::Record r : augenbef.records())
        if (!r.deleted() && !r.is_empty("aug_dat")) return true;
    return false;
}

void uebernimmAugenbefunde(xbase::Table& verlauf, xbase::Table& augenbef) {
    const xbase::FieldRef aug_dat = klinisch::feld(verlauf, "aug_dat"), auf_dat = klinisch::feld(verlauf, "auf_dat");
    klinisch::Tagessaetze tage(augenbef, verlauf);
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted() || !mitAugenbefund(besuch)) continue;
        xbase::NamedValues werte{{"aug_dat", besuch.get(besuch.is_empty(aug_dat) ? auf_dat : aug_dat)}};
        // A finding the eye record holds is not cleared by an empty visit field.
        for (const char* feld : {"blind_dat", "aug_dia_l", "aug_dia_r"})
            if (!besuch.is_empty(feld)) werte.emplace_back(feld, besuch.get(feld));
        if (auto befund = tage.zu(besuch)) befund->set(werte);
        else tage.neu(besuch, werte);
    }
}

}  // namespace

void dbupdate::updateaugenbefund() {
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#augenbef", _nachrichtparameter);
    if (!tabelleVorhanden("augenbef")) return;
    auto augenbef = oeffneDaten("augenbef");
    if (!augenbef.has_field("aug_dat") || hatUntersuchungsdatum(augenbef)) return;
    {
        auto verlauf = oeffneDaten("verlauf");
        if (klinisch::hatFelder(verlauf, {"aug_dat", "blind_dat", "aug_dia_l", "aug_dia_r"}))
            uebernimmAugenbefunde(verlauf, augenbef);
    }
    for (xbase::Record r : augenbef.records())
        if (!r.deleted() && r.is_empty("aug_dat")) r.set("aug_dat", r.get("auf_dat"));
}
