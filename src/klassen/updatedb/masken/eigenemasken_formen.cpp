// The one-time conversion of the old form definitions into em_tabdef, and
// the class table shared by the tab and element conversions.
#include "klassen/updatedb/masken/eigenemasken.h"

namespace {

struct Klasse {
    std::string_view alt;      // control class of em_formfelder
    std::string_view art;      // element kind of em_element
    std::string_view info;     // element field receiving addinfo, "" for none
};

constexpr Klasse klassen[] = {
    {"nox.em_checkbox", "checkbox", ""},      {"nox.em_calcbox", "rechenfeld", "opt_rechn"},
    {"nox.em_datebox", "datum", ""},          {"nox.em_listbox", "auswahl", "opt_auswah"},
    {"nox.em_zahlenfeld", "zahl", "opt_einh"}, {"nox.em_editbox", "textlang", ""},
    {"nox.em_textfeld", "textkurz", ""},
};

const Klasse* klasse(std::string_view alt) {
    const std::string name = masken::vergleichsname(alt);
    for (const Klasse& k : klassen)
        if (k.alt == name) return &k;
    return nullptr;
}

}  // namespace

std::string dbupdate::ermittleTypFeld(std::string_view alt) {
    const Klasse* k = klasse(alt);
    return k ? std::string(k->art) : std::string();
}

std::string dbupdate::ermittlefeldnameInfo(std::string_view alt) {
    const Klasse* k = klasse(alt);
    return k ? std::string(k->info) : std::string();
}

// The new table is still empty (deleted records count as records) and old
// forms exist: the conversions run once, filling their table.
bool dbupdate::pruefe_uebernahme_altdaten_eigenemasken_notwendig(xbase::Table& systemp) {
    if (systemp.record_count() > 0 || !tabelleVorhanden(masken::formpara)) return false;
    return oeffneDaten(masken::formpara).record_count() > 0;
}

void dbupdate::uebernahme_definintion_eigenemasken(xbase::Table& systemp) {
    if (!pruefe_uebernahme_altdaten_eigenemasken_notwendig(systemp)) return;
    masken::Zaehler maxem(*this, "maxem");
    auto em_formpara = oeffneDaten(masken::formpara);
    for (const xbase::Record& form : em_formpara.records()) {
        if (form.deleted()) continue;
        systemp.append({{"em_id", xbase::Value(maxem.naechster())},
                        {"em_tab_nam", xbase::Value(alltrim(form.str("db")))},
                        {"beschrift", xbase::Value(alltrim(form.str("name")))}});
    }
    maxem.speichern();
}
