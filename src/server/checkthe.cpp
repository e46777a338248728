// The check itself and the server's procedure "checkthe", "checktherapie".
#include "server/checkthe.h"

#include "platform/paths.h"
#include "server/besuch.h"
#include "server/server.h"
#include "xbase/codepage.h"
#include "xbase/blanks.h"

namespace server {

namespace {

// Table fields are padded with blanks, so texts are trimmed before they are compared or tested for
// being empty.
std::string gestutzt(std::string_view text) { return std::string(xbase::trim_blanks(text)); }

std::string klein(std::string_view text) { return xbase::lower_1252(gestutzt(text)); }

// Decides whether one field holds something: a number other than 0 (negative ones too), a text
// that is more than blanks, or a logical true. The field is passed separately so that a caller can
// supply one already looked up instead of its name.
bool trifft(const Pruefzeile& zeile, const xbase::Record& satz, xbase::FieldRef feld) {
    switch (zeile.typ) {
        case 'n': return satz.number(feld) != 0;
        case 'c': return !gestutzt(satz.text(feld)).empty();
        case 'l': return satz.logical(feld);
        // An unknown type never matches, including the blank that pruefzeilen stores for a
        // malformed type entry.
        default: return false;
    }
}

bool trifft(const Pruefzeile& zeile, const xbase::Record& satz) { return trifft(zeile, satz, zeile.feld); }

}  // namespace

// One matching row is enough, and an empty list gives false. Fields are looked up by name here,
// unlike in Therapiepruefung::trifft.
bool checkrout(const std::vector<Pruefzeile>& zeilen, const xbase::Record& satz) {
    for (const Pruefzeile& zeile : zeilen)
        if (trifft(zeile, satz)) return true;
    return false;
}

Therapiepruefung::Therapiepruefung(std::filesystem::path datenverzeichnis)
    : verzeichnis_(std::move(datenverzeichnis)) {}
Therapiepruefung::~Therapiepruefung() = default;
Therapiepruefung::Therapiepruefung(Therapiepruefung&&) noexcept = default;

// Reads the check rows for one table and side from system/checkthe.dbf and remembers them, even
// when there are none, so the file is scanned once per pair.
const std::vector<Pruefzeile>& Therapiepruefung::pruefzeilen(std::string_view tabelle, std::string_view seitenwort) {
    const std::string name = klein(tabelle), seite = klein(seitenwort);
    const std::string schluessel = name + "|" + seite;
    if (auto it = zeilen_.find(schluessel); it != zeilen_.end()) return it->second;
    std::vector<Pruefzeile> zeilen;
    auto checkthe = xbase::Table::open(platform::resolve((verzeichnis_ / "system" / "checkthe.dbf").string()));
    const size_t ther = checkthe.field_index("ther"), standard = checkthe.field_index("standard");
    for (xbase::Record satz : checkthe.records()) {
        // Rows marked as standard are left out, as are deleted ones and those of another table or
        // side.
        if (satz.deleted() || klein(satz.text(0)) != name || klein(satz.text(ther)) != seite ||
            satz.logical(standard))
            continue;
        const std::string typ = klein(satz.text(2));
        zeilen.push_back({gestutzt(satz.text(0)), gestutzt(satz.text(1)), typ.size() == 1 ? typ[0] : ' ',
                          klein(satz.text(3))});
    }
    return zeilen_.emplace(schluessel, std::move(zeilen)).first->second;
}

xbase::Table& Therapiepruefung::geoeffnet(std::string_view tabelle) {
    const std::string name = klein(tabelle);
    if (auto it = tabellen_.find(name); it != tabellen_.end()) return it->second;
    // The cache key is lower-cased but the file name keeps the caller's spelling, converted to
    // UTF-8 for the path functions.
    const std::string datei = xbase::to_utf8(gestutzt(tabelle)) + ".dbf";
    return tabellen_.emplace(name, xbase::Table::open(platform::resolve((verzeichnis_ / datei).string())))
        .first->second;
}

const Besuchszeilen& Therapiepruefung::besuchszeilen(std::string_view tabelle) {
    auto& eintrag = besuchszeilen_[klein(tabelle)];
    // The entry is created empty and filled on first use. If opening the table throws, it stays
    // empty and the next call tries again.
    if (!eintrag) eintrag = std::make_unique<Besuchszeilen>(geoeffnet(tabelle));
    return *eintrag;
}

const Freischema& Therapiepruefung::freischema(std::string_view tabelle) {
    const std::string name = klein(tabelle);
    auto& eintrag = freischemata_[name];
    if (!eintrag) eintrag = std::make_unique<Freischema>(geoeffnet(tabelle));
    return *eintrag;
}

// Bundles what a check of one table and side needs, so that repeated visits skip the separate
// cache lookups. The names are compared exactly as given: another spelling gets its own bundle but
// shares the tables and rows cached under the lowered name. The bundle keeps plain pointers into
// those caches, so their entries must not be removed or moved while it exists.
Therapiepruefung::Pruefling& Therapiepruefung::pruefling(std::string_view tabelle, std::string_view seitenwort) {
    for (const auto& p : prueflinge_)
        if (p->tabelle == tabelle && p->seitenwort == seitenwort) return *p;
    auto p = std::make_unique<Pruefling>();
    p->tabelle = tabelle;
    p->seitenwort = seitenwort;
    p->zeilen = pruefzeilen(tabelle, seitenwort);
    p->daten = &geoeffnet(tabelle);
    p->besuche = &besuchszeilen(tabelle);
    std::vector<std::string> felder;
    for (const Pruefzeile& zeile : p->zeilen) felder.push_back(zeile.feld);
    // The fields are in the same order as the check rows; trifft relies on this when it uses one
    // index for both.
    p->felder.emplace(*p->daten, std::move(felder));
    if (!p->zeilen.empty() && klein(p->zeilen.front().tabelle) == "freiins") {
        p->freischema = &freischema(tabelle);
        // The side comes from the first check row alone: "bis" selects b, anything else e.
        p->seite = p->zeilen.front().seite == "bis" ? 'b' : 'e';
    }
    prueflinge_.push_back(std::move(p));
    return *prueflinge_.back();
}

// The rows of the table and side by their fields found once; a field the
// table lacks is read by name and fails as such a read fails.
bool Therapiepruefung::trifft(const Pruefling& p, const xbase::Record& satz) const {
    for (size_t i = 0; i < p.zeilen.size(); ++i)
        if (server::trifft(p.zeilen[i], satz, (*p.felder)[i])) return true;
    return false;
}

// False when the visit has no undeleted row or the table and side have no check rows. For an
// ordinary table the visit's first row alone is tested; further rows of the same day are not
// looked at.
bool Therapiepruefung::checktherapie(std::string_view tabelle, std::string_view seitenwort, int64_t pat_nr,
                                     xbase::Date datum) {
    const Pruefling& p = pruefling(tabelle, seitenwort);
    const auto besuch = p.besuche->erste(pat_nr, datum);
    if (!besuch || p.zeilen.empty()) return false;
    if (!p.freischema) return trifft(p, *besuch);
    // The free schema is checked per injection of that day and side.
    for (uint32_t recno : p.freischema->injektionenAm(pat_nr, datum, p.seite))
        if (trifft(p, p.daten->record(recno))) return true;
    return false;
}

bool Datenserver::checktherapie(std::string_view tabelle, std::string_view seitenwort, int64_t pat_nr,
                                xbase::Date datum) const {
    return therapiepruefung().checktherapie(tabelle, seitenwort, pat_nr, datum);
}

// Each call gives a new object with empty caches. Datenserver::checktherapie therefore opens and
// reads the tables again every time; to check many visits, keep one Therapiepruefung and call it
// repeatedly.
Therapiepruefung Datenserver::therapiepruefung() const { return Therapiepruefung(data_directory("checktherapie")); }

}  // namespace server
