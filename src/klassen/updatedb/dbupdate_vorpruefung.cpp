// The check of every table of a data directory before the update changes
// anything in it: a table that the steps could not read through (a header
// that does not match the file, a record or memo reference that cannot be
// decoded, an index the rebuild must read but cannot) would otherwise end
// the update half way, after the backup, on every run again. Each table is
// read once, as `dbftool check` reads it; the index only where the rebuild
// needs its tags (the catalogue does not name the table).
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_vorpruefung.h"
#include "basis/fehler.h"
#include "platform/paths.h"
#include "prozeduren/dbfcrypt.h"
#include "server/index_rebuild.h"
#include "xbase/index.h"

namespace {

namespace fs = std::filesystem;

// Folders whose tables the update does not need whole: import tables that
// cannot be read are passed over by the import steps, transfer sets are
// updated by their own run, anonym\ is deleted.
bool uebergangenerOrdner(const fs::path& rel) {
    const std::string erster = platform::lower(rel.begin()->string());
    return erster == "import" || erster == "patiententransfer" || erster == "anonym";
}

bool verschluesselt(const fs::path& dbf) {
    std::ifstream in(dbf, std::ios::binary);
    char c;
    return in.get(c) && !istKlartextTyp(static_cast<uint8_t>(c));
}

// Whether a link's target lies outside `verzeichnis` (a dangling link too).
bool zeigtNachAussen(const fs::path& link, const fs::path& verzeichnis) {
    std::error_code ec;
    const fs::path ziel = fs::weakly_canonical(link.parent_path() / fs::read_symlink(link, ec), ec);
    if (ec) return true;
    const fs::path rel = ziel.lexically_relative(fs::weakly_canonical(verzeichnis, ec));
    return ec || rel.empty() || *rel.begin() == "..";
}

std::string relativWindows(const fs::path& rel) { return platform::lower(platform::to_windows(rel)); }

struct Schaden {
    std::string was;
    std::string abhilfe;   // what repairs it, with the dbftool command
};

std::string befehl(const char* befehl, const fs::path& datei) {
    return std::string("dbftool ") + befehl + " \"" + fs::absolute(datei).lexically_normal().string() + "\"";
}

std::string beschreibung(const xbase::Error& e) { return std::string(xbase::to_string(e.kind())) + " (" + e.detail() + ")"; }

// What repairs a damage of this kind: dbftool repair mends what the
// table's own files allow (a record count the file size corrects, memo
// references that cannot be read); for the rest a readable copy is needed.
Schaden schadenAus(const xbase::Error& e, const fs::path& dbf, std::string was) {
    const bool reparierbar = e.kind() == xbase::ErrorKind::DamagedMemo ||
                             (e.kind() == xbase::ErrorKind::DamagedHeader && e.detail().starts_with("record count "));
    if (reparierbar) return {std::move(was), "repair the table with: " + befehl("repair", dbf)};
    return {std::move(was), "dbftool cannot repair this damage; " + befehl("check", dbf) +
                                " shows it; put back a readable copy of the table's files"};
}

// The damage of one table, or nullopt when the update can read it.
std::optional<Schaden> schaden(const fs::path& dbf, const std::string& rel, const server::IndexCatalog& katalog) {
    try {
        auto tabelle = xbase::Table::open(dbf, {.mode = xbase::OpenMode::Shared, .without_missing_index = true});
        const auto& felder = tabelle.fields();
        // Reading a record can fail in two ways only: the record lies beyond
        // the end of the file (found at its first field), or a memo
        // reference cannot be read. Every other field decodes from the
        // record's own bytes, so only the memo fields are read.
        std::vector<size_t> memofelder;
        for (size_t f = 0; f < felder.size(); ++f)
            if (felder[f].is_memo()) memofelder.push_back(f);
        const auto kaputt = [&](const xbase::Record& satz, size_t f, const xbase::Error& e) {
            return schadenAus(e, dbf, "record " + std::to_string(satz.recno()) + ", field " + felder[f].name +
                                          ": " + beschreibung(e));
        };
        for (xbase::Record satz : tabelle.records()) {
            if (felder.empty()) break;
            try {
                satz.deleted();
            } catch (const xbase::Error& e) {
                return kaputt(satz, 0, e);
            }
            for (size_t f : memofelder) {
                try {
                    satz.get(f);
                } catch (const xbase::Error& e) {
                    return kaputt(satz, f, e);
                }
            }
        }
        // The rebuild takes the tags of a table the catalogue does not name
        // from its own index.
        if (const auto cdx = tabelle.index_path(); cdx && !katalog.tags_for(rel)) {
            try {
                xbase::read_cdx_tags(*cdx);
            } catch (const xbase::Error& e) {
                if (e.kind() == xbase::ErrorKind::InUse) throw;
                return Schaden{"index " + cdx->filename().string() + ": " + beschreibung(e),
                               "its tags cannot be read, so it cannot be rebuilt; " + befehl("tags", dbf) +
                                   " shows the damage; put back a readable copy of the index or remove it"};
            }
        }
    } catch (const xbase::Error& e) {
        // A table another program holds is not damaged; the steps meet it as
        // they always have.
        if (e.kind() == xbase::ErrorKind::InUse) return std::nullopt;
        return schadenAus(e, dbf, beschreibung(e));
    }
    return std::nullopt;
}

[[noreturn]] void beschaedigt(const std::string& anzeige, const Schaden& s, const std::string& stand) {
    throw verzeichnisfehler(anzeige + ": " + s.was + "; " + stand + "; " + s.abhilfe, fehlernummer::tabelle);
}

}  // namespace

void dbupdate::pruefeVorUpdate() {
    // A wrong table key is found without writing anything, so such a
    // directory is left exactly as it was.
    pruefeSchluessel(holeVerzeichnisBearbeitungDatenFuerDLL(),
                     [this] { return holeSchluessel(schluesselname::tabelle); });
    // An interrupted update is restored from its backup, whose tables were
    // checked before it was written.
    if (!updateUnterbrochen()) pruefeTabellenVorUpdate();
}

void dbupdate::pruefeTabellenVorUpdate() {
    _verschluesseltGeprueft.clear();
    const fs::path verzeichnis = echterPfad(holeVerzeichnisBearbeitungDaten());
    // The catalogue the rebuild will use: the release's, which step 3 lays
    // into the data directory.
    const auto katalog = server::IndexCatalog::load(echterPfad(pfadVorlage("daten\\system\\indices.dbf")));
    const auto optionen = fs::directory_options::skip_permission_denied;
    std::vector<std::string> nachAussen;
    for (auto it = fs::recursive_directory_iterator(verzeichnis, optionen); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(verzeichnis);
        if (it->is_symlink()) {   // never followed; named when it points out of the directory
            if (zeigtNachAussen(it->path(), verzeichnis)) nachAussen.push_back(platform::to_windows(rel));
            continue;
        }
        if (it->is_directory()) {
            if (it.depth() == 0 && uebergangenerOrdner(rel)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !platform::iequals(it->path().extension().string(), ".dbf")) continue;
        if (verschluesselt(it->path())) {
            _verschluesseltGeprueft.push_back(it->path());
            continue;
        }
        if (auto was = schaden(it->path(), relativWindows(rel), katalog))
            beschaedigt(dateisystempfad(holeVerzeichnisBearbeitungDaten()) + platform::to_windows(rel), *was,
                        "the update of this data directory was not begun and nothing in it was changed");
    }
    if (!nachAussen.empty()) {
        std::string liste;
        for (const std::string& l : nachAussen) liste += (liste.empty() ? "" : "; ") + l;
        meldeFehlerzeile(fehler(dateisystempfad(holeVerzeichnisBearbeitungDaten()) +
                                    ": symbolic links that point out of the data directory were passed over and "
                                    "left as they are: " + liste,
                                fehlernummer::pruefung));
    }
}

void dbupdate::pruefeEntschluesselteTabellen() {
    const fs::path verzeichnis = echterPfad(holeVerzeichnisBearbeitungDaten());
    const auto katalog = server::IndexCatalog::load(echterPfad(pfadVorlage("daten\\system\\indices.dbf")));
    for (const fs::path& dbf : _verschluesseltGeprueft) {
        const fs::path rel = dbf.lexically_relative(verzeichnis);
        if (auto was = schaden(dbf, relativWindows(rel), katalog))
            beschaedigt(dateisystempfad(holeVerzeichnisBearbeitungDaten()) + platform::to_windows(rel), *was,
                        "the update of this data directory stopped after the decryption of its tables, "
                        "before any other change");
    }
    _verschluesseltGeprueft.clear();
}
