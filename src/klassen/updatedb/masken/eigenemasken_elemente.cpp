// The one-time conversion of the old controls into elements (em_element),
// and the calculated fields of the form tables turned into numbers.
#include <set>
#include <string>
#include <vector>

#include "klassen/updatedb/masken/eigenemasken.h"
#include "klassen/updatedb/masken/formtabellen.h"

namespace {

using xbase::Value;

// A form with the calculated fields its elements named.
struct Rechenfelder {
    std::string _tabelle;
    std::vector<std::string> _rechenfelder;
};

// A calculated field is stored as a number of width 14 with 3 decimals;
// all calculated fields of a form table change in one rewrite. A table that
// is rewritten anyway gets the signature column the signatures of the
// update's end need (see erstellesignatureigenemasken) in the same
// rewrite, instead of a second one there.
void wandleRechenfelder(dbupdate& d, const Rechenfelder& form, const std::set<std::string>& signiert) {
    const auto tabelle = masken::formtabelle(d, form._tabelle);
    if (!tabelle) return;
    auto daten = d.oeffneDaten(tabelle->name(), xbase::OpenMode::Exclusive);
    std::vector<xbase::FieldDef> felder = daten.fields();
    bool geaendert = false;
    for (const std::string& feld : form._rechenfelder) {
        const auto nr = daten.find_field(feld);
        if (!nr) {
            d.erstellebenachrichtigung("wbInstUpdateDatenbankEigeneMaskeFeldFehlt#" + d.pfadDaten(tabelle->name()) +
                                           "#" + feld,
                                       d._nachrichtparameter);
            continue;
        }
        const xbase::FieldDef zahl = xbase::numeric_field(felder[*nr].name, 14, 3);
        if (felder[*nr] == zahl) continue;
        felder[*nr] = zahl;
        geaendert = true;
    }
    if (!geaendert) return;
    if (signiert.contains(form._tabelle)) masken::signaturspalte(felder, masken::signatur(d).size());
    daten.restructure(felder);
}

}  // namespace

void dbupdate::uebernahme_definition_eigenemasken_elemente(xbase::Table& systemp) {
    if (!pruefe_uebernahme_altdaten_eigenemasken_notwendig(systemp) || !tabelleVorhanden(masken::formfelder)) return;
    masken::Zaehler maxeme(*this, "maxeme");
    const masken::Formkennungen formen(*this);
    std::vector<Rechenfelder> beiseite;
    {
        auto formfelder = oeffneDaten(masken::formfelder);
        Rechenfelder aktuell;
        if (formfelder.record_count() > 0) aktuell._tabelle = masken::vergleichsname(formfelder.record(1).str("tabelle"));
        for (const xbase::Record& steuer : formfelder.records()) {
            const std::string feldname = masken::vergleichsname(steuer.str("feldname"));
            const std::string art = ermittleTypFeld(steuer.str("klasse"));
            if (steuer.deleted() || feldname == "auf_dat" || art.empty()) continue;
            const double id = maxeme.naechster();
            const std::string form = masken::vergleichsname(steuer.str("tabelle"));
            if (form != aktuell._tabelle) {
                beiseite.push_back(std::move(aktuell));
                aktuell = Rechenfelder{form, {}};
            }
            xbase::NamedValues werte = {
                {"eme_id", Value(id)},
                {"em_id", Value(formen.id(form))},
                {"reit_id", steuer.get("em_reitid")},
                {"beschrift", Value(alltrim(steuer.str("beschrif")))},
                {"feldname", Value(feldname)},
                {"klasse", Value(art)},
                {"vk", steuer.get("vk")},
                {"nk", steuer.get("nk")},
                {"spalte", Value(steuer.number("nspalte") - 1)},
                {"zeile", Value(steuer.number("nzeile") - 1)}};
            const std::string info = ermittlefeldnameInfo(steuer.str("klasse"));
            if (!info.empty()) werte.push_back({info, Value(alltrim(steuer.str("addinfo")))});
            systemp.append(werte);
            if (art == "rechenfeld") aktuell._rechenfelder.push_back(feldname);
        }
        beiseite.push_back(std::move(aktuell));
    }
    maxeme.speichern();
    const std::set<std::string> signiert = masken::signierteFormen(*this);
    for (const Rechenfelder& form : beiseite)
        if (!form._rechenfelder.empty()) wandleRechenfelder(*this, form, signiert);
}
