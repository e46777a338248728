// Photos of older releases: the table fotodoku with its pictures in the
// folder foto becomes the table fotos with the pictures under unique names
// in the folder fotos, and the foot examinations that named a picture's
// path get its number.
// A moved picture is no longer at its old path, so the step runs on every
// update and finds nothing more to do once everything has moved.
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "basis/fehler.h"
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/codepage.h"
#include "xbase/os_file.h"
#include "xbase/table_files.h"

namespace {

std::string vergleichbar(std::string_view pfad) { return xbase::lower_1252(alltrim(pfad)); }

// A picture path read from the table is used only when it names a file
// inside the data directory's foto\ folder: relative, first folder "foto",
// no "." or ".." part, no drive. Anything else is neither read nor removed.
bool imFotoordner(std::string_view pfad) {
    if (pfad.empty() || pfad.find(':') != std::string_view::npos) return false;
    std::vector<std::string> teile;
    std::string teil;
    for (char c : pfad) {
        if (c == '\\' || c == '/') {
            teile.push_back(teil);
            teil.clear();
        } else {
            teil += c;
        }
    }
    teile.push_back(teil);
    if (teile.size() < 2 || xbase::lower_1252(teile.front()) != "foto") return false;
    return std::none_of(teile.begin(), teile.end(), [](const std::string& t) {
        return t.empty() || t == "." || t == "..";
    });
}

// The extension of the old path from its last period on ("" without one).
std::string endung(std::string_view pfad) {
    const auto punkt = pfad.rfind('.');
    const auto trenner = pfad.find_last_of("\\/");
    if (punkt == std::string_view::npos || (trenner != std::string_view::npos && punkt < trenner)) return "";
    return std::string(pfad.substr(punkt));
}

bool gleicherInhalt(const std::string& a, const std::string& b) {
    return platform::read_text(a) == platform::read_text(b);
}

// The foot examinations by the lower-cased paths they name, per side.
class Fusslinks {
public:
    explicit Fusslinks(xbase::Table& fussdoku) : _fussdoku(fussdoku) {
        for (xbase::Record r : fussdoku.records())
            for (const Seite& s : seiten) {
                const std::string pfad = vergleichbar(r.str(s.pfad));
                if (!pfad.empty()) _nachPfad[s.id][pfad].push_back(r.recno());
            }
    }

    // Every examination naming `pfad` on a side without a photo number gets `id`.
    void verknuepfe(std::string_view pfad, double id) {
        for (const Seite& s : seiten) {
            auto it = _nachPfad[s.id].find(vergleichbar(pfad));
            if (it == _nachPfad[s.id].end()) continue;
            for (uint32_t recno : it->second) {
                xbase::Record r = _fussdoku.record(recno);
                if (r.is_empty(s.id)) r.set(s.id, xbase::Value(id));
            }
        }
    }

private:
    struct Seite {
        const char* pfad;
        const char* id;
    };
    static constexpr Seite seiten[] = {{"pfad_re", "fotoidre"}, {"pfad_li", "fotoidli"}};
    xbase::Table& _fussdoku;
    std::map<std::string, std::map<std::string, std::vector<uint32_t>>> _nachPfad;
};

double hoechsteFotoId(xbase::Table& fotos) {
    double id = 0;
    for (xbase::Record r : fotos.records()) id = std::max(id, r.number("foto_id"));
    return id;
}

// The photo record of an earlier run that was cut off after it copied the
// picture and wrote the record but before it removed the old file: same
// patient, day, signature, name and remark, and a picture of the same bytes.
std::optional<double> fruehererUmzug(xbase::Table& fotos, const xbase::Record& alt, const std::string& daten,
                                     const std::string& altdatei) {
    for (xbase::Record f : fotos.order("auf_dat").equal_range(alt)) {
        if (f.deleted() || f.text("signatur") != alt.text("signatur") || f.text("foto_name") != alt.text("foto_name") ||
            f.text("bemerkung") != alt.text("bemerkung"))
            continue;
        const std::string neu = dbupdate::dateisystempfad(daten + alltrim(f.str("foto_pfad")));
        if (platform::is_file(neu) && gleicherInhalt(neu, altdatei)) return f.number("foto_id");
    }
    return std::nullopt;
}

// The old folder goes only when nothing at all is left in it (hidden
// files and sub-folders included); it is never removed with contents.
void entferneWennLeer(const std::string& ordner) {
    const auto pfad = dbupdate::echterPfad(ordner);
    std::error_code ec;
    if (std::filesystem::is_empty(pfad, ec) && !ec) std::filesystem::remove(pfad);
}

// The picture under its new name: a second name for the same file where
// the file system allows it (no bytes copied), else a copy. Tells whether
// it copied.
bool legeBildAn(const std::string& altdatei, const std::filesystem::path& neudatei) {
    std::error_code ec;
    std::filesystem::create_hard_link(platform::resolve(altdatei), neudatei, ec);
    if (!ec) return false;
    platform::copy_file(altdatei, neudatei.string(), false);
    return true;
}

// What must be on disk before an old picture is removed: the copied
// pictures, the new names in fotos\, the photo records and the links of the
// foot examinations. Only these files are flushed, not the whole file
// system: a second name of a file has the old file's bytes, which are
// there already, and the folder's flush brings its new names.
void sichereUmzug(const std::vector<std::filesystem::path>& kopien, const std::filesystem::path& ordner,
                  std::initializer_list<const xbase::Table*> tabellen) {
    xbase::commit_open_tables();
    std::vector<std::filesystem::path> dateien = kopien;
    for (const xbase::Table* t : tabellen)
        for (const auto& datei : xbase::table_files(t->path())) dateien.push_back(datei);
    for (const auto& datei : dateien)
        if (auto f = xbase::os::File::open_existing(datei, true)) f->sync();
    xbase::os::sync_dir(ordner);
}

std::string gefaltet(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// Unique names in the new photo folder. Its names are read once (folded,
// as names are found without regard to case), so that a new name is
// checked against them and the names given since, not by a look into the
// growing folder for each picture.
class Neuenamen {
public:
    explicit Neuenamen(std::filesystem::path ordner) : ordner_(std::move(ordner)) {
        for (const auto& e : std::filesystem::directory_iterator(ordner_)) vergeben_.insert(gefaltet(e.path().filename().string()));
    }
    // A new file name with this extension (code page 1252, as the table gives it).
    std::string naechster(const std::string& endung) {
        std::string name;
        do name = platform::unique_name() + endung;
        while (!vergeben_.insert(gefaltet(dbupdate::dateisystempfad(name))).second);
        return name;
    }
    std::filesystem::path pfad(const std::string& name) const { return ordner_ / dbupdate::dateisystempfad(name); }

private:
    std::filesystem::path ordner_;
    std::unordered_set<std::string> vergeben_;
};

bool enthaeltDateien(const std::string& ordner) {
    return !platform::list(dbupdate::dateisystempfad(ordner), "*", platform::ListKind::Files).empty();
}

}  // namespace

void dbupdate::updatefotodoku() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#fotos", _nachrichtparameter);
    const std::string daten = holeVerzeichnisBearbeitungDaten();
    // A clinic without old photos needs no photo table for this step.
    if (!tabelleVorhanden("fotodoku") || !platform::is_directory(dateisystempfad(daten + "foto"))) return;
    auto fotos = oeffneDaten("fotos");
    if (!enthaeltDateien(daten + "foto")) {
        entferneWennLeer(daten + "foto");
        return;
    }

    if (!platform::is_directory(dateisystempfad(daten + "fotos"))) platform::create_directories(dateisystempfad(daten + "fotos"));
    Neuenamen neuenamen(echterPfad(daten + "fotos"));
    auto maxpat = oeffneDaten("system\\maxpat");
    xbase::Record zaehler = maxpat.record_count() == 0 ? maxpat.append_blank() : maxpat.record(1);
    // A counter table of a release before photo numbers (the settings merge
    // adds the field) gives no counter: the numbers go on above the photos.
    const bool mitZaehler = maxpat.has_field("maxfoto");
    double id = std::max(mitZaehler ? zaehler.number("maxfoto") : 0.0, hoechsteFotoId(fotos));
    auto fussdoku = oeffneDaten("fussdoku");
    Fusslinks links(fussdoku);
    auto fotodoku = oeffneDaten("fotodoku");
    std::vector<std::string> ausserhalb;

    std::vector<std::string> umgezogen;   // old files whose picture and record are in fotos\ now
    std::set<std::filesystem::path> schonUmgezogen;   // the same, by real path: one picture, one move
    std::vector<std::filesystem::path> kopien;         // new files written byte for byte
    for (uint32_t recno : fotodoku.order("auf_dat").recnos()) {
        xbase::Record alt = fotodoku.record(recno);
        // A photo the clinic deleted is not brought back as a live one.
        if (alt.deleted()) continue;
        const std::string pfad = alltrim(alt.str("foto_pfad"));
        if (pfad.empty()) continue;
        if (!imFotoordner(pfad)) {
            ausserhalb.push_back(pfad);
            continue;
        }
        const std::string altdatei = dateisystempfad(daten + pfad);
        if (!platform::is_file(altdatei) || !schonUmgezogen.insert(platform::resolve(altdatei)).second) continue;

        // The new file and its record come first, the old files go last,
        // once all new ones are on disk: a run cut off in between finds
        // both and finishes the move.
        std::optional<double> nummer = fruehererUmzug(fotos, alt, daten, altdatei);
        if (!nummer) {
            const std::string name = neuenamen.naechster(endung(pfad));
            const std::string neu = "fotos\\" + name;
            if (legeBildAn(altdatei, neuenamen.pfad(name))) kopien.push_back(neuenamen.pfad(name));
            nummer = ++id;
            xbase::Record foto = fotos.append({{"foto_id", xbase::Value(*nummer)}, {"foto_pfad", xbase::Value(neu)},
                                               {"art", xbase::Value(1)}});
            foto.copy_from(alt, klinisch::nurFelder({"pat_nr", "auf_dat", "signatur", "foto_name", "bemerkung"}));
        }
        links.verknuepfe(pfad, *nummer);
        umgezogen.push_back(altdatei);
    }
    fotos.flush();
    sichereUmzug(kopien, echterPfad(daten + "fotos"), {&fotos, &fussdoku});
    for (const std::string& altdatei : umgezogen) platform::remove_file(altdatei);
    if (mitZaehler) zaehler.set("maxfoto", xbase::Value(std::max(id, zaehler.number("maxfoto"))));

    if (!ausserhalb.empty()) {
        std::string liste;
        for (const std::string& p : ausserhalb) liste += (liste.empty() ? "" : "; ") + xbase::to_utf8(p);
        schreibeFehlerzeile(fehler(std::to_string(ausserhalb.size()) + " photo path(s) of " + xbase::to_utf8(daten) +
                                   "fotodoku.dbf lie outside its foto folder and were left alone: " + liste));
    }
    entferneWennLeer(daten + "foto");
}
