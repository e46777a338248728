/*
 * Resolves form names to table references in em\; the list puts each undeleted em_tabdef row
 * through the same lookup that the signature and tab steps call for single forms.
 */
#include "klassen/updatedb/masken/formtabellen.h"

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/masken/eigenemasken.h"
#include "platform/paths.h"

namespace masken {

std::optional<Formtabelle> formtabelle(dbupdate& d, const std::string& name) {
    // Checked first, because the name becomes part of a path.
    if (!platform::plain_name(name)) return std::nullopt;
    Formtabelle tabelle{"em", name + ".dbf"};
    if (!d.formtabelleVorhanden(tabelle.name())) return std::nullopt;
    return tabelle;
}

std::vector<Formtabelle> formtabellen(dbupdate& d) {
    std::vector<Formtabelle> liste;
    if (d._patiententransfer || !d.tabelleVorhanden("system\\em_tabdef")) return liste;
    auto em_tabdef = d.oeffneDaten("system\\em_tabdef");
    for (const xbase::Record& form : em_tabdef.records()) {
        if (form.deleted()) continue;
        // Two rows naming the same table give two entries.
        if (auto tabelle = formtabelle(d, alltrim(form.str("em_tab_nam")))) liste.push_back(std::move(*tabelle));
    }
    return liste;
}

}  // namespace masken
