// Table structure migration: every data table is rebuilt from its release
// template, keeping its data by field name; around the rebuild the indexes
// are renewed through the data-access server.
#include "klassen/updatedb/dbupdate_struktur.h"

#include <exception>
#include <mutex>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_import.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "prozeduren/setzespeicherfrei.h"
#include "server/server.h"
#include "xbase/in_parallel.h"
#include "xbase/index.h"

namespace struktur {

namespace {

std::vector<xbase::TagDef> tagsVon(const xbase::Table& tabelle) {
    std::vector<xbase::TagDef> tags;
    for (const auto& info : tabelle.tags()) tags.push_back(info.def);
    return tags;
}

// The tags of the data table's index that can still be computed on the new
// structure: a tag whose field the template drops, or changes so that its
// key no longer works, is left out (it would stop the index build).
std::vector<xbase::TagDef> passendeTags(const xbase::Table& ori, const xbase::Table& umb) {
    if (!ori.index_path()) return {};
    return umb.fitting_tags(tagsVon(ori));
}

// Whether the data table can take the template's structure in place: one
// rewrite of its own files instead of an append into the template and a
// copy back. The values are mapped by the same rules either way; the
// header kind, code page, memo block size and index must already agree,
// and autoincrement counters are the template's business.
bool umbauAmOrt(const xbase::Table& ori, const xbase::Table& umb) {
    const auto alt = ori.spec(), neu = umb.spec();
    if (alt.type_byte != neu.type_byte || alt.code_page_mark != neu.code_page_mark) return false;
    bool memo = false;
    for (const auto& feld : neu.fields) {
        if (feld.autoinc) return false;
        memo = memo || feld.is_memo();
    }
    if (memo && alt.memo_block_size != neu.memo_block_size) return false;
    return ori.index_path().has_value() || !umb.index_path().has_value();
}

}  // namespace

void neuAusVorlage(const std::filesystem::path& vorlage, const std::filesystem::path& daten,
                   const Nacharbeit& nacharbeit) {
    neuAusVorlage(vorlage, daten, Uebernahme{nacharbeit, {}});
}

void neuAusVorlage(const std::filesystem::path& vorlage, const std::filesystem::path& daten,
                   const Uebernahme& uebernahme, xbase::FolderCommit* gemeinsam) {
    const Nacharbeit& nacharbeit = uebernahme.nacharbeit;
    auto astruktur = xbase::Table::open(vorlage, {.mode = xbase::OpenMode::Exclusive});
    if (astruktur.record_count() > 0) astruktur.zap();
    if (!xbase::Table::exists(daten)) {
        astruktur.copy_to(daten);
        return;
    }
    // The rebuilt table keeps the tags of its index that fit the new
    // structure, so that its index is right at once and the index rebuild
    // still finds them.
    std::vector<xbase::TagDef> tags;
    {
        // Exclusive: nobody may hold the table while its files are replaced.
        // A missing index does not stop the rebuild; the data are what
        // counts, and the index is built anew.
        auto ori = xbase::Table::open(
            daten, {.mode = xbase::OpenMode::Exclusive, .without_missing_index = true});
        tags = passendeTags(ori, astruktur);
        const bool amOrt = !nacharbeit || !uebernahme.umbenennungen.empty();
        if (amOrt && umbauAmOrt(ori, astruktur)) {
            // A table that has the template's structure already keeps its
            // files; any other is rewritten once, crash-safely, with its
            // index (the tags that no longer compute are left out).
            if (ori.fields() == astruktur.fields()) return;
            if (!gemeinsam) {
                ori.restructure(astruktur.fields(), uebernahme.umbenennungen);
                return;
            }
            // The handle stays open, holding the table, until its new files
            // are in place.
            auto offen = std::make_unique<xbase::Table>(std::move(ori));
            {
                const xbase::FolderCommit::Deferral zusammen(*gemeinsam);
                offen->restructure(astruktur.fields(), uebernahme.umbenennungen);
            }
            gemeinsam->keep(std::move(offen));
            return;
        }
        astruktur.append_from(ori);
        if (nacharbeit) nacharbeit(ori, astruktur);
    }
    // The copy replaces the table, memo and index files as one set.
    astruktur.copy_to(daten);
    astruktur.zap();
    astruktur.close();
    if (tags.empty()) return;
    auto neu = xbase::Table::open(daten, {.mode = xbase::OpenMode::Exclusive});
    if (tagsVon(neu) != tags) neu.set_tags(tags);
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

namespace {

// Runs arbeit(i) for i = 0 .. n-1 on a few threads. ankuendigen(i) runs for
// each item in order of i, one at a time, before its work starts, so that
// the messages come as a loop in order gives them. After a failure no
// further item starts; the failure of the lowest item is thrown once all
// have stopped, which is the one a loop in order would have met first:
// every item below a failed one was started before it.
void nebeneinanderInFolge(size_t n, const std::function<void(size_t)>& ankuendigen,
                          const std::function<void(size_t)>& arbeit) {
    std::mutex folge;
    size_t naechste = 0;
    bool abgebrochen = false;
    std::vector<std::exception_ptr> fehlschlaege(n);
    const auto scheitert = [&](size_t i) {
        fehlschlaege[i] = std::current_exception();
        abgebrochen = true;
    };
    xbase::in_parallel(n, [&](size_t) {
        size_t i;
        {
            const std::lock_guard gesperrt(folge);
            if (abgebrochen || naechste == n) return;
            i = naechste++;
            try {
                ankuendigen(i);
            } catch (...) {
                scheitert(i);
                return;
            }
        }
        try {
            arbeit(i);
        } catch (...) {
            const std::lock_guard gesperrt(folge);
            scheitert(i);
        }
    });
    for (const auto& f : fehlschlaege)
        if (f) std::rethrow_exception(f);
}

}  // namespace

bool struktur::aktualisiere(const std::filesystem::path& vorlage, const std::filesystem::path& daten,
                            xbase::FolderCommit* gemeinsam) {
    const Uebernahme vorgezogen = vorgezogeneUebernahme(vorlage, daten);
    neuAusVorlage(vorlage, daten, vorgezogen, gemeinsam);
    return static_cast<bool>(vorgezogen);
}

void dbupdate::forall(std::string_view upd, std::string_view verz) {
    indexreorganisation();
    const std::string vorlagen(upd), daten(verz);
    std::vector<std::string> namen;
    for (const auto& eintrag :
         platform::list(dateisystempfad(vorlagen), "*.dbf", platform::ListKind::Files))
        namen.push_back(programmtext(eintrag.name));
    // The tables are rebuilt side by side, each from its own template into
    // its own files; those rebuilt in place go into place together, at the end.
    xbase::FolderCommit gemeinsam(echterPfad(daten));
    std::vector<char> vorgezogen(namen.size(), 0);
    nebeneinanderInFolge(
        namen.size(),
        [&](size_t i) {
            erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#" + daten + namen[i],
                                     _nachrichtparameter);
        },
        [&](size_t i) {
            vorgezogen[i] = struktur::aktualisiere(echterPfad(vorlagen + namen[i]),
                                                   echterPfad(daten + namen[i]), &gemeinsam);
        });
    gemeinsam.commit();
    for (size_t i = 0; i < namen.size(); ++i)
        if (vorgezogen[i]) _vorgezogeneUebernahmen.push_back(echterPfad(daten + namen[i]));
    indexreorganisation();
}

void dbupdate::aktualisiereTabelle(std::string_view cpfaddateistruktur,
                                   std::string_view cpfaddateidaten, xbase::FolderCommit* gemeinsam) {
    const auto daten = echterPfad(cpfaddateidaten);
    if (struktur::aktualisiere(echterPfad(cpfaddateistruktur), daten, gemeinsam))
        _vorgezogeneUebernahmen.push_back(daten);
}

void dbupdate::indexreorganisation(std::string_view cdatei, std::string_view cverzeichnis,
                                   bool bindexcgms) {
    setzespeicherfrei();
    const auto gegeben = [](std::string_view text) -> std::optional<std::string> {
        if (text.empty()) return std::nullopt;
        return dateisystempfad(text);
    };
    datenserver().indexreorganisationupdate(gegeben(cdatei), gegeben(cverzeichnis), !bindexcgms);
}

void dbupdate::indexreorganisationImport() {
    const std::string wurzel = programmtext(platform::current_directory());
    for (const auto& verzeichnis : _updateverzeichnisse)
        if (istImportverzeichnis(verzeichnis, holeVerzeichnisBearbeitungDaten()))
            indexreorganisation({}, wurzel + verzeichnis);
}
