// Import folders: the folders that table-wide steps visit besides the data
// directory, the test whether a table can be opened, the structure update
// of the tables staged there, the BDT import mapping and the registry table.
#include "klassen/updatedb/dbupdate_import.h"

#include <optional>
#include <set>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_struktur.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "server/server.h"
#include "xbase/codepage.h"
#include "xbase/scratch_table.h"

bool istImportverzeichnis(const std::string& eintrag, const std::string& datenverzeichnis) {
    return eintrag != datenverzeichnis &&
           platform::lower(eintrag).find("import") != std::string::npos;
}

void dbupdate::importverzeichnisseermitteln(bool bimportbetrachten) {
    _updateverzeichnisse = {holeVerzeichnisBearbeitungDaten()};
    if (!bimportbetrachten) return;
    for (const std::string& ordner : {holeVerzeichnisBearbeitungDaten() + "import",
                                      "temp\\noximport\\" + _signaturbearbeitung})
        if (platform::is_directory(dateisystempfad(ordner))) _updateverzeichnisse.push_back(ordner);
}

bool dbupdate::pruefeTabelleOkay(std::string_view path) {
    try {
        if (!xbase::Table::exists(echterPfad(path))) return false;
        oeffne(path).close();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> dbupdate::tabellenDatenUndImport(std::string_view name) {
    std::vector<std::string> pfade;
    const std::string datenverzeichnis = holeVerzeichnisBearbeitungDaten();
    std::string datei(name);
    if (!platform::lower(datei).ends_with(".dbf")) datei += ".dbf";
    for (const auto& verzeichnis : _updateverzeichnisse) {
        const std::string pfad = platform::join(verzeichnis, datei);
        if (!istImportverzeichnis(verzeichnis, datenverzeichnis)) {
            if (xbase::Table::exists(echterPfad(pfad))) pfade.push_back(pfad);
        } else if (pruefeTabelleOkay(pfad)) {
            pfade.push_back(pfad);
        }
    }
    return pfade;
}

namespace {

// The patient table of an import folder keeps the state of the assignment
// of each imported patient to a patient of the database.
const std::vector<xbase::FieldDef>& zuordnungsfelder() {
    static const std::vector<xbase::FieldDef> felder = {
        xbase::logical_field("ZUGEORD"), xbase::numeric_field("NEUPAT", 6),
        xbase::char_field("ZUGEORDART", 10), xbase::logical_field("IMP_ADT"),
        xbase::logical_field("IMP_ORU")};
    return felder;
}

}  // namespace

void dbupdate::updateimport() {
    std::vector<std::string> importverzeichnisse;
    for (const auto& verzeichnis : _updateverzeichnisse)
        if (istImportverzeichnis(verzeichnis, holeVerzeichnisBearbeitungDaten()))
            importverzeichnisse.push_back(verzeichnis);
    // Without import folders, or without the list of the tables kept there,
    // there is nothing to bring up to date.
    if (importverzeichnisse.empty() || !tabelleVorhanden("system\\tabellen_import")) return;
    auto liste = oeffneDaten("system\\tabellen_import");
    const size_t tabelle = liste.field_index("tabelle");
    for (const auto& verzeichnis : importverzeichnisse) {
        // The tables of the folder rebuilt in place go into place together.
        xbase::FolderCommit gemeinsam(echterPfad(verzeichnis));
        for (auto zeile : liste.records()) {
            const std::string name = alltrim(zeile.text(tabelle));
            if (name.empty()) continue;
            const std::string ziel = platform::join(verzeichnis, name);
            if (!pruefeTabelleOkay(ziel)) continue;
            std::filesystem::path vorlage = echterPfad(pfadVorlage("daten\\" + name));
            std::optional<xbase::ScratchTable> zuordnung;
            if (platform::iequals(name, "diabetik.dbf")) {
                if (!platform::is_file(dateisystempfad(platform::join(verzeichnis, "diabetik.fpt"))))
                    continue;
                zuordnung.emplace(platform::resolve(datenserver().tempfile(".dbf")));
                oeffne(pfadVorlage("daten\\" + name)).copy_to(zuordnung->path());
                xbase::Table::open(zuordnung->path(), {.mode = xbase::OpenMode::Exclusive})
                    .add_fields(zuordnungsfelder());
                vorlage = zuordnung->path();
            }
            erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#" + ziel,
                                     _nachrichtparameter);
            struktur::neuAusVorlage(vorlage, echterPfad(ziel), struktur::Uebernahme{}, &gemeinsam);
        }
        gemeinsam.commit();
    }
}

namespace {

const char* const bdtSchluesselfelder[] = {"kennung", "parameter", "einheit",
                                           "noxident", "noxbez", "trenner"};

// The six fields that identify a mapping row, trimmed and lower-cased, as
// one text; a field the table lacks counts as empty.
std::string bdtSchluessel(const xbase::Record& zeile) {
    std::string schluessel;
    for (const char* feld : bdtSchluesselfelder) {
        if (zeile.table().has_field(feld))
            schluessel += xbase::lower_1252(alltrim(zeile.text(feld)));
        schluessel += '\x01';
    }
    return schluessel;
}

// All fields of a release row that the clinic's table has, by name.
std::vector<std::pair<std::string, xbase::Value>> werteFuer(const xbase::Record& zeile,
                                                            const xbase::Table& ziel) {
    std::vector<std::pair<std::string, xbase::Value>> werte;
    for (const auto& feld : zeile.table().fields())
        if (ziel.has_field(feld.name)) werte.emplace_back(feld.name, zeile.get(feld.name));
    return werte;
}

}  // namespace

void dbupdate::update_bdt_import() {
    const std::string pfad = pfadDaten("system\\import_bdtverl");
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#" + pfad, _nachrichtparameter);
    auto release = oeffne(pfadVorlage("sysextra\\import_bdtverl.dbf"));
    // Copied through the engine so that a memo or index file goes along.
    if (!tabelleVorhanden("system\\import_bdtverl")) release.copy_to(echterPfad(pfad));
    auto klinik = oeffne(pfad);
    std::set<std::string> vorhanden;
    for (auto zeile : klinik.records()) vorhanden.insert(bdtSchluessel(zeile));
    for (auto zeile : release.records()) {
        // A row marked as deleted in the delivered table is no delivered mapping.
        if (zeile.deleted()) continue;
        if (vorhanden.insert(bdtSchluessel(zeile)).second) klinik.append(werteFuer(zeile, klinik));
    }
}

void dbupdate::update_registry() {
    const std::string pfad = pfadDaten("system\\registry");
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#" + pfad, _nachrichtparameter);
    const auto wert = xbase::char_field("VAL", 254);
    if (!tabelleVorhanden("system\\registry")) {
        xbase::Table::create(echterPfad(pfad), {.fields = {xbase::char_field("ITEM", 10), wert}});
        return;
    }
    auto registry = oeffne(pfad, xbase::OpenMode::Exclusive);
    auto feld = registry.find_field("val");
    if (!feld) {
        registry.add_field(wert);
        return;
    }
    const auto& bisher = registry.fields()[*feld];
    if (bisher.type != xbase::ftype::Character || bisher.length != 254)
        registry.alter_field(bisher.name, {.name = bisher.name, .type = xbase::ftype::Character, .length = 254});
}
