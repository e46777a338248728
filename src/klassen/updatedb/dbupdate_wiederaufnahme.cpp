// Interrupted updates. Once the backup archive of a data directory is
// written (and read back), a mark in its system\ folder names that archive;
// it is removed after the last step. A run that finds the mark knows the
// directory is half converted: converting it again would convert data twice.
// It keeps the interrupted state in a further archive, restores the
// directory from the archive the mark names, and then updates it as usual,
// so the result is that of an uninterrupted run.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_laufordner.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "basis/fehler.h"
#include "server/index_rebuild.h"
#include "xbase/index.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMarkierung = "system\\update_in_arbeit.txt";

// The mark is read from the data directory: it may name nothing but an
// archive directly in data_old\.
bool zulaessigerArchivname(const std::string& name) {
    if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
    return platform::iequals(platform::extension_of(name), "zip");
}

std::string ersteZeile(const std::string& text) {
    return alltrim(text.substr(0, text.find_first_of("\r\n")));
}

std::string schluesselVon(const fs::path& rel) { return platform::lower(platform::to_windows(rel)); }

bool istEndung(const fs::path& p, std::string_view endung) {
    return platform::iequals(p.extension().string(), endung);
}

// The tags that the index files of the interrupted state declare, by table
// (relative path, lower case, Windows form, with .dbf).
std::map<std::string, std::vector<xbase::TagDef>> deklarierteTags(const fs::path& verzeichnis) {
    std::map<std::string, std::vector<xbase::TagDef>> tags;
    for (const auto& e : fs::recursive_directory_iterator(verzeichnis)) {
        if (e.is_symlink() || !e.is_regular_file() || !istEndung(e.path(), ".cdx")) continue;
        try {
            std::vector<xbase::TagDef>& liste =
                tags[schluesselVon(fs::path(e.path()).replace_extension(".dbf").lexically_relative(verzeichnis))];
            for (const xbase::TagInfo& t : xbase::read_cdx_tags(e.path())) liste.push_back(t.def);
        } catch (const xbase::Error&) {
            // an unreadable index declares nothing
        }
    }
    return tags;
}

// Makes `ziel` hold exactly what `quelle` holds (the mark aside): the staged
// files are renamed into place first, then whatever the archive does not
// hold is removed, so an interruption leaves at worst a directory that the
// next run restores again.
void ersetzeInhalt(const fs::path& quelle, const fs::path& ziel, const fs::path& markierung) {
    std::set<fs::path> dateien, ordner;
    for (const auto& e : fs::recursive_directory_iterator(quelle)) {
        const fs::path rel = e.path().lexically_relative(quelle);
        if (e.is_directory()) {
            ordner.insert(rel);
            fs::create_directories(ziel / rel);
        } else {
            dateien.insert(rel);
            fs::create_directories((ziel / rel).parent_path());
            fs::rename(e.path(), ziel / rel);
        }
    }
    std::vector<fs::path> weg;
    for (auto it = fs::recursive_directory_iterator(ziel); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(ziel);
        if (it->is_symlink()) continue;   // never in the archive; left as it is
        if (it->is_directory()) {
            if (!ordner.contains(rel)) {
                weg.push_back(it->path());
                it.disable_recursion_pending();
            }
        } else if (std::error_code ec; !dateien.contains(rel) && !fs::equivalent(it->path(), markierung, ec)) {
            weg.push_back(it->path());
        }
    }
    for (const fs::path& p : weg) fs::remove_all(p);
}

// The archive holds no index files: every restored table gets its index
// again, with the tags of the catalogue, else with those its index file
// declared in the interrupted state; a table with neither is left without.
void gibIndexdateien(const fs::path& verzeichnis, const fs::path& katalog,
                     const std::map<std::string, std::vector<xbase::TagDef>>& frueher) {
    const server::IndexCatalog catalog = server::IndexCatalog::load(katalog);
    for (const auto& e : fs::recursive_directory_iterator(verzeichnis)) {
        if (e.is_symlink() || !e.is_regular_file() || !istEndung(e.path(), ".dbf")) continue;
        const std::string rel = schluesselVon(e.path().lexically_relative(verzeichnis));
        std::vector<xbase::TagDef> tags;
        if (auto k = catalog.tags_for(rel)) {
            tags = *k;
        } else if (auto it = frueher.find(rel); it != frueher.end()) {
            tags = it->second;
        }
        auto t = xbase::Table::open(e.path(), {.mode = xbase::OpenMode::Exclusive, .without_missing_index = true});
        t.set_fitting_tags(tags);
    }
}

// Whether the settings table of a backup names the data directory whose
// signature is `signatur` (a backup without a signature cannot be told
// apart and counts as this directory's).
bool gleicheSignatur(xbase::Table diction, const xbase::Value& signatur) {
    if (diction.record_count() == 0 || !diction.has_field("signatur")) return true;
    const std::string imArchiv = alltrim(diction.record(1).text("signatur"));
    return imArchiv.empty() || platform::iequals(imArchiv, alltrim(signatur.text()));
}

// A private staging folder of this run in the installation root's temp\,
// removed when done.
struct Arbeitsordner {
    std::string pfad = laufordner::imInstallationstemp();   // trailing backslash
    ~Arbeitsordner() {
        try {
            platform::remove_directory(pfad);
        } catch (...) {
        }
    }
};

}  // namespace

std::string dbupdate::stelleWiederHer(const std::string& archiv, std::string_view praefixVorher,
                                     const std::string& unveraendert) {
    const std::string verzeichnis = dateisystempfad(holeVerzeichnisBearbeitungDaten());
    const Arbeitsordner staging;
    const server::Datenserver srv = datenserver();
    const bool gelesen = srv.entpacken(platform::current_directory() + archiv, holeSchluessel(schluesselname::sicherung),
                                       platform::current_directory() + staging.pfad, "*.*");
    const std::string diction = staging.pfad + "system\\diction.dbf";
    if (!gelesen || !platform::is_file(diction))
        throw fehler(verzeichnis + ": the backup " + archiv +
                     " cannot be read with the backup password or holds no data directory" + unveraendert);
    if (!gleicheSignatur(oeffne(diction), getdict("signatur")))
        throw fehler(verzeichnis + ": the backup " + archiv + " holds another data directory" + unveraendert);

    // Nothing of the current state is lost: it goes into an archive of its own.
    const std::string vorher = schreibeSicherung(praefixVorher, false);
    const fs::path ziel = echterPfad(holeVerzeichnisBearbeitungDaten());
    const auto tags = deklarierteTags(ziel);
    ersetzeInhalt(platform::resolve(staging.pfad), ziel, echterPfad(pfadDaten(kMarkierung)));
    gibIndexdateien(ziel, echterPfad(pfadDaten("system\\indices")), tags);
    return vorher;
}

void dbupdate::markiereUpdateBegonnen(std::string_view archiv) {
    if (_patiententransfer) return;
    platform::write_text(dateisystempfad(pfadDaten(kMarkierung)), std::string(archiv) + "\r\n");
}

void dbupdate::entferneUpdatemarkierung() {
    if (_patiententransfer) return;
    platform::remove_file(dateisystempfad(pfadDaten(kMarkierung)));
}

std::set<std::string> dbupdate::markierteSicherungen() const {
    std::set<std::string> namen;
    std::vector<std::string> verzeichnisse{"daten\\"};
    for (const platform::Entry& e : platform::list("daten", "*", platform::ListKind::Directories))
        verzeichnisse.push_back("daten\\" + e.name + "\\");
    for (const std::string& v : verzeichnisse) {
        const std::string markierung = v + std::string(kMarkierung);
        if (!platform::is_file(markierung)) continue;
        const std::string name = ersteZeile(platform::read_text(markierung));
        if (zulaessigerArchivname(name)) namen.insert(platform::lower(name));
    }
    return namen;
}

bool dbupdate::updateUnterbrochen() const {
    return !_patiententransfer && platform::is_file(dateisystempfad(pfadDaten(kMarkierung)));
}

void dbupdate::wiederaufnahmepruefen() {
    if (_patiententransfer) return;
    const std::string markierung = dateisystempfad(pfadDaten(kMarkierung));
    if (!platform::is_file(markierung)) return;
    const std::string verzeichnis = dateisystempfad(holeVerzeichnisBearbeitungDaten());
    const std::string unveraendert = "; the data directory was left as it is";

    const std::string name = ersteZeile(platform::read_text(markierung));
    if (!zulaessigerArchivname(name))
        throw fehler(verzeichnis + ": an interrupted update was found, but its mark " + markierung +
                     " names no archive of data_old" + unveraendert);
    const std::string archiv = "data_old\\" + name;
    if (!platform::is_file(archiv))
        throw fehler(verzeichnis + ": the backup " + archiv + " of the interrupted update is missing" +
                     unveraendert);

    const std::string zwischenstand = stelleWiederHer(archiv, "noxabbruch", unveraendert);
    const std::string bericht = verzeichnis + ": the previous update was interrupted; the data directory was restored from " +
                                archiv + " and its interrupted state kept in data_old\\" + zwischenstand;
    schreibeFehlerzeile(fehler(bericht, fehlernummer::pruefung));
    erstellebenachrichtigung(programmtext("wbInstUpdateWiederaufnahme#" + verzeichnis + "#" + archiv +
                                          "#data_old\\" + zwischenstand),
                             _nachrichtparameter);
    // The restored system files are those of the release that made the
    // backup: the release's own files are copied again.
    systemdateienkopieren();
    verzeichnisseAnlegen();
    entfernezugriffsschutz();
}
