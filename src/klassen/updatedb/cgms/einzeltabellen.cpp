// The per-patient sensor tables in cgms\: brought to the release structure,
// the legacy markers of readings outside the measuring range replaced, and
// duplicate readings removed once.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "klassen/updatedb/cgms/bereinigungcgms.h"
#include "klassen/updatedb/cgms/sensorgrenzen.h"
#include "klassen/updatedb/cgms/sensorvorlage.h"
#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "xbase/codepage.h"

namespace {

// What a folder's entries changing would change: any file created, removed
// or renamed in it moves its modification and change times.
struct Ordnerstempel {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Ordnerstempel&) const = default;
};

int64_t nanosekunden(const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

std::optional<Ordnerstempel> stempelVon(const std::filesystem::path& ordner) {
    struct stat st;
    if (::stat(ordner.c_str(), &st) != 0) return std::nullopt;
    return Ordnerstempel{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                         static_cast<uint64_t>(st.st_size), nanosekunden(st.st_mtim), nanosekunden(st.st_ctim)};
}

// Whether the kernel's coarse clock has moved past the folder's last
// change, so that a later change must give it another change time. Waits a
// few clock ticks for it at most.
bool ruhig(const Ordnerstempel& stempel) {
    for (int i = 0; i < 20; ++i) {
        timespec jetzt;
        ::clock_gettime(CLOCK_REALTIME_COARSE, &jetzt);
        if (stempel.ctime_ns < nanosekunden(jetzt)) return true;
        ::usleep(1000);
    }
    return false;
}

std::vector<std::string> listeSensortabellen(const std::string& ordner) {
    std::vector<std::string> pfade;
    for (const platform::Entry& e :
         platform::list(dbupdate::dateisystempfad(ordner), "*.dbf", platform::ListKind::Files))
        pfade.push_back(ordner + dbupdate::programmtext(e.name));
    return pfade;
}

}  // namespace

struct dbupdate::Sensorordner {
    std::string ordner;
    Ordnerstempel stempel;
    std::vector<std::string> pfade;
};

std::vector<std::string> dbupdate::sensortabellen() const {
    const std::string ordner = holeVerzeichnisBearbeitungDaten() + "cgms\\";
    if (_sensorordner && _sensorordner->ordner == ordner && stempelVon(echterPfad(ordner)) == _sensorordner->stempel)
        return _sensorordner->pfade;
    return listeSensortabellen(ordner);
}

void dbupdate::merkeSensorordner() {
    _sensorordner.reset();
    const std::string ordner = holeVerzeichnisBearbeitungDaten() + "cgms\\";
    const auto vorher = stempelVon(echterPfad(ordner));
    if (!vorher || !ruhig(*vorher)) return;
    std::vector<std::string> pfade = listeSensortabellen(ordner);
    // Changed while it was listed: the next steps list it themselves.
    if (stempelVon(echterPfad(ordner)) != vorher) return;
    _sensorordner = std::make_shared<const Sensorordner>(Sensorordner{ordner, *vorher, std::move(pfade)});
}

bool dbupdate::sensortabelleFertig(const std::string& pfad) const {
    return _sensortabellenFertig.contains(xbase::lower_1252(pfad));
}

bool dbupdate::abgleichTabellen(const std::vector<xbase::FieldDef>& neu, std::string_view cpfadtabelledaten) {
    const auto daten = oeffne(cpfadtabelledaten).fields();
    for (const xbase::FieldDef& feld : neu) {
        const std::string name = xbase::lower_1252(feld.name);
        const xbase::FieldDef* gefunden = nullptr;
        for (const xbase::FieldDef& kandidat : daten)
            if (xbase::lower_1252(kandidat.name).starts_with(name)) {
                gefunden = &kandidat;
                break;
            }
        if (!gefunden || gefunden->type != feld.type || gefunden->length != feld.length) return true;
    }
    return false;
}

// The tables of a split have the legacy structure while tables written by
// the application have the release's, so every table is compared, not only
// the first; once one differs all are rebuilt.
void dbupdate::updatecgmsmesswerteinzeltabellen() {
    const std::vector<std::string> tabellen = sensortabellen();
    const std::string vorlage = vorlageSensortabelle(*this);
    if (tabellen.empty() || !xbase::Table::exists(echterPfad(vorlage))) return;
    // The template's fields read once, not once per table.
    const std::vector<xbase::FieldDef> neu = oeffne(vorlage).fields();
    // The split's tables have the release structure already.
    if (std::none_of(tabellen.begin(), tabellen.end(), [&](const std::string& tabelle) {
            return !sensortabelleFertig(tabelle) && abgleichTabellen(neu, tabelle);
        }))
        return;
    _sensortabellenFertig.clear();   // rebuilt, they are treated as any other table
    const std::string n = std::to_string(tabellen.size());
    for (size_t i = 0; i < tabellen.size(); ++i) {
        erstellebenachrichtigung("wbSensordatenAktualisieren#" + std::to_string(i + 1) + "#" + n, _fortschritt);
        aktualisiereTabelle(vorlage, tabellen[i]);
    }
}

void dbupdate::cgmstabellenwertnachweisgrenze() {
    for (const std::string& pfad : sensortabellen()) {
        if (sensortabelleFertig(pfad)) continue;
        auto tabelle = oeffne(pfad);
        const auto wert = tabelle.find_field("wert");
        if (!wert) continue;   // a structure without readings of this form has no markers
        for (xbase::Record satz : tabelle.records()) {
            if (satz.deleted()) continue;
            if (const auto neu = sensorgrenzwert(satz.number(*wert))) satz.set(*wert, *neu);
        }
    }
}

void dbupdate::cgmstabellenduplikateentfernen() {
    einmalig("cgmduplikate", [this] { bereinigungcgms(*this).startebereinigung(); });
}
