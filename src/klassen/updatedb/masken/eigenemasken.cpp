#include "klassen/updatedb/masken/eigenemasken.h"

#include "xbase/codepage.h"

namespace masken {

std::string vergleichsname(std::string_view name) { return xbase::lower_1252(alltrim(name)); }

Zaehler::Zaehler(dbupdate& d, std::string feld) : d_(d), feld_(std::move(feld)) {
    auto maxpat = d_.oeffneDaten("system\\maxpat");
    if (maxpat.record_count() > 0) stand_ = maxpat.record(1).number(feld_);
}

void Zaehler::speichern() {
    auto maxpat = d_.oeffneDaten("system\\maxpat");
    xbase::Record zaehler = maxpat.record_count() > 0 ? maxpat.record(1) : maxpat.append_blank();
    zaehler.set(feld_, stand_);
}

Formkennungen::Formkennungen(dbupdate& d) {
    if (!d.tabelleVorhanden("system\\em_tabdef")) return;
    auto em_tabdef = d.oeffneDaten("system\\em_tabdef");
    for (const xbase::Record& form : em_tabdef.records())
        if (!form.deleted()) ids_.emplace(vergleichsname(form.str("em_tab_nam")), form.number("em_id"));
}

double Formkennungen::id(std::string_view name) const {
    auto it = ids_.find(vergleichsname(name));
    return it == ids_.end() ? 0 : it->second;
}

}  // namespace masken

double dbupdate::ermittleId_EigeneMaske(std::string_view name) { return masken::Formkennungen(*this).id(name); }

bool dbupdate::formtabelleVorhanden(std::string_view name) {
    if (tabelleVorhanden(name)) return true;
    const std::string pfad = pfadDaten(name);
    if (_fehlendeFormtabellen.insert(xbase::lower_1252(pfad)).second)
        erstellebenachrichtigung("wbInstUpdateDatenbankEigeneMaskeFehlt#" + pfad, _nachrichtparameter);
    return false;
}
