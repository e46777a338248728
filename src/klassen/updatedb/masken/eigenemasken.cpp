/*
 * Shared helpers for the user-defined forms: they look up form ids, hand out new ids and prepare
 * the signature column. Form names pass through one normalisation before they are stored or looked
 * up, so case and surrounding blanks do not matter. A counter works in memory between its
 * construction and speichern(); ids handed out without that final call are not recorded in maxpat.
 */
#include "klassen/updatedb/masken/eigenemasken.h"

#include <algorithm>

#include "xbase/codepage.h"

namespace masken {

std::string vergleichsname(std::string_view name) { return xbase::lower_1252(alltrim(name)); }

Zaehler::Zaehler(dbupdate& d, std::string feld) : d_(d), feld_(std::move(feld)) {
    auto maxpat = d_.oeffneDaten("system\\maxpat");
    // With an empty table the count stays 0, so the first id is 1.
    if (maxpat.record_count() > 0) stand_ = maxpat.record(1).number(feld_);
}

void Zaehler::speichern() {
    auto maxpat = d_.oeffneDaten("system\\maxpat");
    // Creates the counter record if there is none, then sets only this counter's field.
    xbase::Record zaehler = maxpat.record_count() > 0 ? maxpat.record(1) : maxpat.append_blank();
    zaehler.set(feld_, stand_);
}

Formkennungen::Formkennungen(dbupdate& d) {
    if (!d.tabelleVorhanden("system\\em_tabdef")) return;
    auto em_tabdef = d.oeffneDaten("system\\em_tabdef");
    // emplace keeps an existing entry, so a later row with the same name changes nothing.
    for (const xbase::Record& form : em_tabdef.records())
        if (!form.deleted()) ids_.emplace(vergleichsname(form.str("em_tab_nam")), form.number("em_id"));
}

double Formkennungen::id(std::string_view name) const {
    auto it = ids_.find(vergleichsname(name));
    return it == ids_.end() ? 0 : it->second;
}

std::string signatur(const dbupdate& d) {
    std::string ordner = d._signaturbearbeitung;
    if (!ordner.empty() && ordner.back() == '\\') ordner.pop_back();
    return ordner;
}

bool signaturspalte(std::vector<xbase::FieldDef>& felder, size_t signatur) {
    // A signature of 3 characters gives width 5, one of 8 gives 8, and one of 300 is capped at
    // 254.
    const auto breite = static_cast<uint16_t>(std::clamp<size_t>(signatur, 5, 254));
    const auto spalte = std::find_if(felder.begin(), felder.end(),
                                     [](const xbase::FieldDef& f) { return xbase::same_name(f.name, "signatur"); });
    if (spalte == felder.end()) {
        felder.push_back(xbase::char_field("signatur", breite));
        return true;
    }
    // A column of another type is left alone, and a wider one is never narrowed.
    if (spalte->type != xbase::ftype::Character || spalte->length >= breite) return false;
    *spalte = xbase::char_field(spalte->name, breite);
    return true;
}

std::set<std::string> signierteFormen(dbupdate& d) {
    std::set<std::string> formen;
    if (!d.tabelleVorhanden(formpara)) return formen;
    auto em_formpara = d.oeffneDaten(formpara);
    for (const xbase::Record& form : em_formpara.records())
        if (!form.deleted()) formen.insert(vergleichsname(form.str("db")));
    return formen;
}

}  // namespace masken

double dbupdate::ermittleId_EigeneMaske(std::string_view name) { return masken::Formkennungen(*this).id(name); }

bool dbupdate::formtabelleVorhanden(std::string_view name) {
    if (tabelleVorhanden(name)) return true;
    const std::string pfad = pfadDaten(name);
    // The set remembers the lower-cased path, so repeated calls for the same missing table report
    // it once.
    if (_fehlendeFormtabellen.insert(xbase::lower_1252(pfad)).second)
        erstellebenachrichtigung("wbInstUpdateDatenbankEigeneMaskeFehlt#" + pfad, _nachrichtparameter);
    return false;
}
