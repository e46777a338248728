// The per-patient sensor tables in cgms\: brought to the release structure,
// the legacy markers of readings outside the measuring range replaced, and
// duplicate readings removed once.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "klassen/updatedb/cgms/bereinigungcgms.h"
#include "klassen/updatedb/cgms/sensorgrenzen.h"
#include "klassen/updatedb/cgms/sensorvorlage.h"
#include "klassen/updatedb/dbupdate.h"
#include "platform/file_names.h"
#include "xbase/codepage.h"
#include "xbase/file_stamp.h"

namespace {

std::vector<std::string> listeSensortabellen(const std::string& ordner) {
    std::vector<std::string> pfade;
    for (const std::string& name : platform::file_names(dbupdate::dateisystempfad(ordner), "*.dbf"))
        pfade.push_back(ordner + dbupdate::programmtext(name));
    return pfade;
}

}  // namespace

struct dbupdate::Sensorordner {
    std::string ordner;
    xbase::FileStamp stempel;   // any file created, removed or renamed in the folder changes it
    std::vector<std::string> pfade;
};

std::vector<std::string> dbupdate::sensortabellen() const {
    const std::string ordner = holeVerzeichnisBearbeitungDaten() + "cgms\\";
    if (_sensorordner && _sensorordner->ordner == ordner && xbase::file_stamp(echterPfad(ordner)) == _sensorordner->stempel)
        return _sensorordner->pfade;
    return listeSensortabellen(ordner);
}

void dbupdate::merkeSensorordner() {
    _sensorordner.reset();
    const std::string ordner = holeVerzeichnisBearbeitungDaten() + "cgms\\";
    const auto vorher = xbase::file_stamp(echterPfad(ordner));
    // Only a stamp the coarse clock has moved past shows every later change.
    if (!vorher || xbase::coarse_clock_past(vorher->ctime_ns, 20) <= vorher->ctime_ns) return;
    std::vector<std::string> pfade = listeSensortabellen(ordner);
    // Changed while it was listed: the next steps list it themselves.
    if (xbase::file_stamp(echterPfad(ordner)) != vorher) return;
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
