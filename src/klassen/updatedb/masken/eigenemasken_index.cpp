// On every update: the index definition of every form table, the rebuild
// of the indexes in em\, and the clinic's signature in the form records.
#include <algorithm>
#include <set>
#include <string>

#include "klassen/updatedb/masken/eigenemasken.h"
#include "klassen/updatedb/masken/formtabellen.h"
#include "platform/files.h"

using xbase::Value;

// indices.dbf is the release's fresh copy in every run; a row that is there
// already (the same table and tag) is not added again all the same.
void dbupdate::erstelleIndexFuerEigeneMaske() {
    auto indices = oeffneDaten("system\\indices");
    std::set<std::string> vorhanden;
    for (const xbase::Record& zeile : indices.records())
        if (!zeile.deleted()) vorhanden.insert(masken::vergleichsname(zeile.str("datei")) + "|" +
                                               masken::vergleichsname(zeile.str("indexname")));
    for (const masken::Formtabelle& tabelle : masken::formtabellen(*this)) {
        if (vorhanden.contains(masken::vergleichsname(tabelle.name()) + "|auf_dat")) continue;
        indices.append({{"datei", Value(tabelle.name())},
                        {"indexname", Value("auf_dat")},
                        {"ausdruck", Value("str(pat_nr,6)+dtos(auf_dat)")},
                        {"desc", Value("desc")}});
    }
}

void dbupdate::indexreorganisationeigenemasken() {
    const std::string em = holeVerzeichnisBearbeitungDaten() + "em";
    for (const auto& eintrag : platform::list(dateisystempfad(em), "*.dbf", platform::ListKind::Files))
        indexreorganisation("em\\" + programmtext(eintrag.name));
}

// Records that carry a signature already keep it (a form record taken over
// from another clinic keeps that clinic's). Records marked deleted are
// stamped as well: em\ is not packed, and a record called back later
// then carries the clinic like every other.
void dbupdate::erstellesignatureigenemasken() {
    if (!tabelleVorhanden(masken::formpara)) return;
    const std::string signatur = masken::signatur(*this);
    auto em_formpara = oeffneDaten(masken::formpara);
    for (const xbase::Record& form : em_formpara.records()) {
        if (form.deleted()) continue;
        const auto tabelle = masken::formtabelle(*this, alltrim(form.str("db")));
        if (!tabelle) continue;
        auto daten = oeffneDaten(tabelle->name(), xbase::OpenMode::Exclusive);
        std::vector<xbase::FieldDef> felder = daten.fields();
        if (masken::signaturspalte(felder, signatur.size())) daten.restructure(felder);
        if (signatur.empty()) continue;   // daten\ itself: blank is what they hold
        daten.replace_all("signatur", Value(signatur), [](const Value& v) { return v.is_empty(); });
    }
}
