// The files of the user-defined forms, on every update: the old
// definitions into system\, definitions that carry the name of one of the
// program's own tables dropped, and the form tables into em\.
#include <filesystem>
#include <set>
#include <string>

#include "klassen/updatedb/masken/eigenemasken.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/table_files.h"

namespace {

// The files of the table `stamm` (a path of the data directory without
// extension) that exist: the .dbf, its memo and its index, as on disk.
std::vector<std::filesystem::path> dateienVon(const std::string& stamm) {
    return xbase::table_files(dbupdate::echterPfad(stamm + ".dbf"));
}

std::string dateiname(const std::filesystem::path& datei) { return dbupdate::programmtext(datei.filename().string()); }

// Names of the program's own tables (lower case, with extension): the table
// files of the release templates' data folder.
std::set<std::string> eigeneTabellen(const dbupdate& d) {
    std::set<std::string> namen;
    for (const auto& eintrag :
         platform::list(dbupdate::dateisystempfad(d.pfadVorlage("daten\\")), "*.dbf", platform::ListKind::Files))
        namen.insert(masken::vergleichsname(dbupdate::programmtext(eintrag.name)));
    return namen;
}

// Marks deleted every definition whose key names one of the program's own
// tables, and packs the table when it did.
void entferneEigeneTabellen(xbase::Table& definitionen, std::string_view schluessel,
                            const std::set<std::string>& eigene) {
    bool entfernt = false;
    for (xbase::Record zeile : definitionen.records()) {
        if (zeile.deleted() || !eigene.contains(masken::vergleichsname(zeile.str(schluessel)) + ".dbf")) continue;
        zeile.remove();
        entfernt = true;
    }
    if (entfernt) definitionen.pack();
}

}  // namespace

void dbupdate::verarbeiteeigenemasken() {
    verschiebeDefinitionEigenerMasken();
    bereinigeEigeneMasken();
    verschiebeeigenemasken();
}

// The definition tables move with their memo and index files: a table
// whose memo file stayed behind could not be opened any more.
void dbupdate::verschiebeDefinitionEigenerMasken() {
    const std::string daten = holeVerzeichnisBearbeitungDaten();
    for (const char* name : {"em_formpara", "em_formfelder"}) {
        const std::string quelle = daten + name;
        if (!platform::is_file(dateisystempfad(quelle + ".dbf"))) continue;
        for (const std::filesystem::path& datei : dateienVon(quelle))
            verschiebedatei(daten + dateiname(datei), daten + "system\\" + dateiname(datei));
    }
}

void dbupdate::bereinigeEigeneMasken() {
    const std::set<std::string> eigene = eigeneTabellen(*this);
    const std::pair<std::string_view, std::string_view> definitionen[] = {
        {masken::formpara, "db"}, {masken::formfelder, "tabelle"}};
    for (const auto& [tabelle, schluessel] : definitionen) {
        if (!tabelleVorhanden(tabelle)) continue;
        auto t = oeffneDaten(tabelle, xbase::OpenMode::Exclusive);
        entferneEigeneTabellen(t, schluessel, eigene);
    }
}

// A form table moves into em\ by renaming its files, so each file is there
// before it leaves the top level. A form table that em\ holds already (any
// of its files) is never overwritten: the top-level copy stays where it is,
// and is reported, for the clinic to decide which one is current.
void dbupdate::verschiebeeigenemasken() {
    if (!tabelleVorhanden(masken::formpara)) return;
    const std::string daten = holeVerzeichnisBearbeitungDaten();
    auto em_formpara = oeffneDaten(masken::formpara);
    for (const xbase::Record& form : em_formpara.records()) {
        const std::string db = alltrim(form.str("db"));
        if (form.deleted() || !platform::plain_name(db)) continue;
        const std::vector<std::filesystem::path> dateien = dateienVon(daten + db);
        if (dateien.empty()) continue;
        if (!dateienVon(daten + "em\\" + db).empty()) {
            erstellebenachrichtigung("wbInstUpdateDatenbankEigeneMaskeDoppelt#" + daten + db + ".dbf",
                                     _nachrichtparameter);
            continue;
        }
        for (const std::filesystem::path& datei : dateien)
            platform::move_file(dateisystempfad(daten + dateiname(datei)),
                                dateisystempfad(daten + "em\\" + dateiname(datei)));
    }
}
