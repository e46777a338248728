// updateinsulintechnikfelder: the old technique field of each therapy row
// is copied once into the side fields of the sides whose therapy kind
// points to that table. The visits are read in one pass; the old fields stay.
#include "klassen/updatedb/insulin/technikfelder.h"

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"
#include "server/besuch.h"

namespace insulin {

std::vector<uebernahme_pumpenfelder_liste> technikfelderlisten() {
    const std::vector<uebernahme_pumpenfelder_element> pumpenfelder = {
        {"bolrech", "bolr_b", "bolr_e"}, {"sup", "sup_b", "sup_e"},   {"lgs", "lgs_b", "lgs_e"},
        {"plgs", "plgs_b", "plgs_e"},    {"oaps", "oaps_b", "oaps_e"}, {"hybr_cl", "hybr_b", "hybr_e"}};
    // The intensified table takes over only the first entry of the list, the `bolrech` mapping, so
    // that entry has to stay in front; the other two tables take all six.
    return {{"ict", "3", {pumpenfelder.front()}}, {"minimalins", "6", pumpenfelder}, {"pumpe", "4", pumpenfelder}};
}

xbase::NamedValues ersetzeWerte(const uebernahme_pumpenfelder_liste& liste, const xbase::Record& zeile, char seite) {
    xbase::NamedValues werte;
    for (const uebernahme_pumpenfelder_element& e : liste._listefelder) {
        // Every `seite` other than 'b' counts as the recommended side.
        const std::string& ziel = seite == 'b' ? e._name_feld_bisher : e._name_feld_empfohlen;
        const xbase::Value alt = zeile.get(e._name_feld_alt);
        if (!alt.is_empty() && zeile.is_empty(ziel)) dazu(werte, ziel, alt);
    }
    return werte;
}

}  // namespace insulin

namespace {

void uebernahmeinsulintechnikfelder(dbupdate& d, const insulin::uebernahme_pumpenfelder_liste& liste,
                                    const server::Besuchszeilen& besuche) {
    if (!d.tabelleVorhanden(liste._nametabelle)) return;
    auto tabelle = d.oeffneDaten(liste._nametabelle);
    for (xbase::Record zeile : tabelle.records()) {
        if (zeile.deleted()) continue;
        const auto besuch = besuche.erste(zeile.integer("pat_nr"), zeile.date("auf_dat"));
        // A therapy row without a visit of the same patient and day has no kind code to compare,
        // so it stays as it is.
        if (!besuch) continue;
        insulin::Felder werte;
        // The two sides are tested independently. With `art_bis` "4" and `art_emp` "3", a pump row
        // fills only its b fields and the ict row of that visit only its e field; with "4" on
        // both, the pump row's old value goes to both sides.
        if (alltrim(besuch->text("art_bis")) == liste._kuerzel_verlauf)
            insulin::anhaengen(werte, insulin::ersetzeWerte(liste, zeile, 'b'));
        if (alltrim(besuch->text("art_emp")) == liste._kuerzel_verlauf)
            insulin::anhaengen(werte, insulin::ersetzeWerte(liste, zeile, 'e'));
        // Both sides are collected first, so a row is written at most once, and not at all when
        // nothing was taken over.
        if (!werte.empty()) insulin::schreibe(zeile, werte);
    }
}

}  // namespace

void dbupdate::updateinsulintechnikfelder() {
    einmalig("pumpentechnik", [&] {
        if (!tabelleVorhanden("verlauf")) return;
        auto verlauf = oeffneDaten("verlauf");
        // Built once and shared by the three tables.
        const server::Besuchszeilen besuche(verlauf);
        for (const auto& liste : insulin::technikfelderlisten()) {
            if (liste._nametabelle == "minimalins")
                erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#minimalins", _nachrichtparameter);
            uebernahmeinsulintechnikfelder(*this, liste, besuche);
        }
    });
}
