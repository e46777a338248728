// Table structure migration: every data table is rebuilt from its release
// template, keeping its data by field name; around the rebuild the indexes
// are renewed through the data-access server.
#include "klassen/updatedb/dbupdate_struktur.h"

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_import.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "prozeduren/setzespeicherfrei.h"
#include "server/server.h"
#include "xbase/index.h"

namespace struktur {

namespace {

// The tags of the data table's index, read before its files are replaced.
std::vector<xbase::TagDef> bisherigeTags(xbase::Table& ori) {
    std::vector<xbase::TagDef> tags;
    for (const auto& info : ori.tags()) tags.push_back(info.def);
    return tags;
}

// Gives the rebuilt table the tags it had. A tag whose expression no longer
// fits the structure (its field was dropped) is left out; the others are
// built together in one pass.
void setzeTags(const std::filesystem::path& daten, const std::vector<xbase::TagDef>& tags) {
    auto tabelle = xbase::Table::open(daten, {.mode = xbase::OpenMode::Exclusive});
    try {
        tabelle.set_tags(tags);
        return;
    } catch (const xbase::Error&) {
    }
    std::vector<xbase::TagDef> gueltig;
    for (const auto& tag : tags) {
        try {
            tabelle.set_tags({tag});
            gueltig.push_back(tag);
        } catch (const xbase::Error&) {
        }
    }
    tabelle.set_tags(gueltig);
}

}  // namespace

void neuAusVorlage(const std::filesystem::path& vorlage, const std::filesystem::path& daten,
                   const Nacharbeit& nacharbeit) {
    std::vector<xbase::TagDef> tags;
    {
        auto astruktur = xbase::Table::open(vorlage, {.mode = xbase::OpenMode::Exclusive});
        astruktur.zap();
        if (xbase::Table::exists(daten)) {
            // Exclusive: nobody may hold the table while its files are
            // replaced. A missing index does not stop the rebuild; the data
            // are what counts, and the index is built anew.
            auto ori = xbase::Table::open(
                daten, {.mode = xbase::OpenMode::Exclusive, .without_missing_index = true});
            tags = bisherigeTags(ori);
            astruktur.append_from(ori);
            if (nacharbeit) nacharbeit(ori, astruktur);
        }
        astruktur.copy_to(daten);
        astruktur.zap();
    }
    const bool hatIndex = xbase::Table::open(daten).index_path().has_value();
    if (!tags.empty() && !hatIndex) setzeTags(daten, tags);
}

}  // namespace struktur

void dbupdate::updfiles() {
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDateien", _nachricht);
    datumsfelder();
    forall(pfadVorlage("daten\\"), holeVerzeichnisBearbeitungDaten());
    if (!_patiententransfer) updateimport();
}

void dbupdate::datumsfelder() {
    if (tabelleVorhanden("teste")) {
        auto teste = oeffneDaten("teste", xbase::OpenMode::Exclusive);
        if (!teste.has_field("auf_dat")) {
            teste.add_field(xbase::date_field("AUF_DAT"));
            // Older tables without the test date keep the new field empty.
            if (auto tes_dat = teste.find_field("tes_dat")) {
                const size_t auf_dat = teste.field_index("auf_dat");
                for (auto satz : teste.records()) satz.set(auf_dat, satz.get(*tes_dat));
            }
        }
    }
    if (tabelleVorhanden("rrlang")) {
        auto rrlang = oeffneDaten("rrlang", xbase::OpenMode::Exclusive);
        if (!rrlang.has_field("rr24_dat")) rrlang.add_field(xbase::date_field("RR24_DAT"));
    }
}

void dbupdate::forall(std::string_view upd, std::string_view verz) {
    indexreorganisation();
    const std::string vorlagen(upd), daten(verz);
    for (const auto& eintrag :
         platform::list(dateisystempfad(vorlagen), "*.dbf", platform::ListKind::Files)) {
        const std::string name = programmtext(eintrag.name);
        erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#" + daten + name,
                                 _nachrichtparameter);
        aktualisiereTabelle(vorlagen + name, daten + name);
    }
    indexreorganisation();
}

void dbupdate::aktualisiereTabelle(std::string_view cpfaddateistruktur,
                                   std::string_view cpfaddateidaten) {
    struktur::neuAusVorlage(echterPfad(cpfaddateistruktur), echterPfad(cpfaddateidaten));
}

void dbupdate::indexreorganisation(std::string_view cdatei, std::string_view cverzeichnis,
                                   bool bindexcgms) {
    setzespeicherfrei();
    const auto gegeben = [](std::string_view text) -> std::optional<std::string> {
        if (text.empty()) return std::nullopt;
        return dateisystempfad(text);
    };
    server::Datenserver datenserver;
    datenserver.lcdatenpfad = dateisystempfad(holeVerzeichnisBearbeitungDatenFuerDLL());
    datenserver.indexreorganisationupdate(gegeben(cdatei), gegeben(cverzeichnis), !bindexcgms);
}

void dbupdate::indexreorganisationImport() {
    const std::string wurzel = programmtext(platform::current_directory());
    for (const auto& verzeichnis : _updateverzeichnisse)
        if (istImportverzeichnis(verzeichnis, holeVerzeichnisBearbeitungDaten()))
            indexreorganisation({}, wurzel + verzeichnis);
}
