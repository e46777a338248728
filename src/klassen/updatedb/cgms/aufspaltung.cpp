// aufspaltungcgmsmesswert: the readings that older releases kept for all
// patients in one table cgmsmesswert.dbf go to one table per patient in
// cgms\, found through the mapping table cgmszuord.
//
// One pass over the legacy table collects each patient's readings; the
// patients' tables are then written from memory into cgms\, each with its
// index, reach the disk together (one flush, not one per table) and only
// then get their mapping rows. They are written in the release's structure
// with the index the catalogue gives cgms\ (what the structure step and the
// index rebuild that follow would give them), so that neither has to write
// them again. In the update's step list the range markers and the
// duplicates are dealt with too, as the steps that follow would deal with
// them, and those steps pass over these tables (the driver knows them for
// the run). The names of the tables being written are on disk in a work
// list before the first of them: a split cut short leaves tables that no
// mapping row names, and the next split removes those first. Readings
// imported twice (equal in every value the duplicate clean-up compares) are
// written once. The legacy table is erased once every patient of it is
// found, through the mapping table as it is on disk, with a table holding
// at least as many readings as the legacy table has for them, copies not
// counted. A split reached again (a legacy table that an earlier run kept,
// or brought back) passes over the patients found so (counted as their
// readings are after the steps done with the split) and writes only the
// others, so no reading is copied twice.
#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "klassen/updatedb/cgms/bereinigungcgms.h"
#include "klassen/updatedb/cgms/sensorgrenzen.h"
#include "klassen/updatedb/cgms/sensorvorlage.h"
#include "klassen/updatedb/dbupdate.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "server/index_rebuild.h"
#include "xbase/codepage.h"
#include "xbase/dbf_header.h"
#include "xbase/group_copy.h"
#include "xbase/in_parallel.h"
#include "xbase/table_files.h"

namespace {

namespace fs = std::filesystem;

using MesswerteJePatient = std::map<int64_t, std::vector<uint32_t>>;

// The live readings of the legacy table by patient, in physical order. A
// reading marked deleted is not carried: the pack would drop it anyway.
MesswerteJePatient messwerteJePatient(xbase::Table& messwerte) {
    return xbase::live_records_by_integer(messwerte, messwerte.field_index("pat_nr"));
}

// Leaves out the readings that the duplicate clean-up of the sensor tables
// would drop without changing the reading it keeps: equal to an earlier
// reading of the same patient in every value the clean-up looks at (a
// reading imported twice). Left out here, they are not written only to have
// every patient's table rewritten for them afterwards. One patient at a
// time, so that memory does not grow with the table.
void ohneKopien(xbase::Table& messwerte, MesswerteJePatient& jePatient) {
    const Sensorkopieschluessel schluessel(messwerte);
    if (!schluessel.moeglich()) return;
    std::unordered_set<std::string> gesehen;
    for (auto& [pat_nr, saetze] : jePatient) {
        gesehen.clear();
        std::erase_if(saetze, [&](uint32_t recno) {
            return !gesehen.insert(schluessel(messwerte.record(recno))).second;
        });
    }
}

size_t lebendeSaetze(xbase::Table& tabelle) {
    size_t n = 0;
    for (xbase::Record satz : tabelle.records())
        if (!satz.deleted()) ++n;
    return n;
}

// Whether the table that this split wrote at `dbf` is on disk with its
// `anzahl` records, as its header gives them and its size holds them (the
// split writes no record marked deleted).
bool geschriebenMit(const fs::path& dbf, size_t anzahl) {
    std::ifstream datei(dbf, std::ios::binary);
    std::string kopf(32, '\0');
    std::error_code ec;
    const uint64_t groesse = fs::file_size(dbf, ec);
    if (ec || !datei.read(kopf.data(), static_cast<std::streamsize>(kopf.size()))) return false;
    const uint16_t kopflaenge = xbase::claimed_header_length(kopf);
    kopf.resize(std::max<size_t>(kopf.size(), kopflaenge));
    if (!datei.read(kopf.data() + 32, static_cast<std::streamsize>(kopf.size() - 32))) return false;
    try {
        const xbase::DbfHeader h = xbase::parse_header(dbf, kopf, groesse);
        return h.record_count == anzahl && groesse >= h.header_length + uint64_t{anzahl} * h.record_length;
    } catch (const xbase::Error&) {
        return false;
    }
}

// For each table of `gruppen` that was written (`geschrieben`), whether it
// is on disk with its readings (`anzahl(g)`), as its header gives them:
// the headers read on a few threads.
std::vector<bool> lesbarMit(const xbase::Table::RecordGroups& gruppen, const std::vector<bool>& geschrieben,
                            const std::function<size_t(size_t)>& anzahl) {
    std::vector<size_t> soll(gruppen.size());
    for (size_t g = 0; g < gruppen.size(); ++g)
        if (geschrieben[g]) soll[g] = anzahl(g);
    std::vector<char> gefunden(gruppen.size());
    xbase::in_parallel(gruppen.size(), [&](size_t g) {
        gefunden[g] = geschrieben[g] && geschriebenMit(gruppen[g].first, soll[g]);
    });
    return {gefunden.begin(), gefunden.end()};
}

// The patients' tables that the mapping table names, and the names in use.
class Sensortabellen {
public:
    Sensortabellen(xbase::Table& cgmszuord, std::string ordner)
        : _ordner(std::move(ordner)) {
        for (xbase::Record zeile : cgmszuord.records())
            if (!zeile.deleted()) eintragen(zeile.integer("pat_nr"), alltrim(zeile.text("dateiname")));
    }

    void eintragen(int64_t pat_nr, const std::string& name) {
        _jePatient[pat_nr].push_back(name);
        _vergeben.insert(xbase::lower_1252(name));
    }

    // Whether a table of the patient holds at least `anzahl` live readings.
    // A table of `bestaetigt` (names, lower case: tables this split wrote
    // whose headers on disk hold their readings) counts without being read.
    bool aufgeteilt(int64_t pat_nr, size_t anzahl, const std::set<std::string>& bestaetigt = {}) const {
        auto it = _jePatient.find(pat_nr);
        if (it == _jePatient.end()) return false;
        for (const std::string& name : it->second) {
            const std::string pfad = pfad_von(name);
            if (bestaetigt.contains(xbase::lower_1252(name))) return true;
            if (name.empty() || !xbase::Table::exists(dbupdate::echterPfad(pfad))) continue;
            auto tabelle = dbupdate::oeffne(pfad);
            if (lebendeSaetze(tabelle) >= anzahl) return true;
        }
        return false;
    }

    // A name of an underscore and 9 characters that neither a mapping row
    // nor a file of the folder uses; the process draws each name once, so
    // a drawn name never has to wait for the clock.
    std::string neuerName() {
        // The folder is listed once, when the first name is drawn: a
        // check of the tables draws none.
        if (!_ordnerGelesen) {
            for (const std::string& datei : platform::file_names(dbupdate::dateisystempfad(_ordner)))
                _vergeben.insert(xbase::lower_1252(dbupdate::programmtext(fs::path(datei).stem().string())));
            _ordnerGelesen = true;
        }
        for (;;) {
            std::string name = dbupdate::programmtext(platform::unique_name());
            if (_vergeben.insert(xbase::lower_1252(name)).second) return name;
        }
    }

    std::string pfad_von(const std::string& name) const { return _ordner + name + ".dbf"; }

private:
    std::string _ordner;
    std::map<int64_t, std::vector<std::string>> _jePatient;
    std::set<std::string> _vergeben;
    bool _ordnerGelesen = false;
};

// The tags that the catalogue of the data directory gives the table `name`
// of cgms\ (one mask row names them all).
std::vector<xbase::TagDef> sensorTags(const dbupdate& d, const std::string& name) {
    const auto katalog = server::IndexCatalog::load(dbupdate::echterPfad(d.pfadDaten("system\\indices")));
    return katalog.tags_for("cgms\\" + name + ".dbf").value_or(std::vector<xbase::TagDef>{});
}

// The work list of a split: the names of the tables it writes, on disk
// before the first of them and until their mapping rows are.
class Arbeitsliste {
public:
    explicit Arbeitsliste(const std::string& ordner) : _pfad(dbupdate::dateisystempfad(ordner + "_aufteilung.txt")) {}

    // Removes the tables of a split cut short that no mapping row names.
    void raeumeAuf(xbase::Table& cgmszuord, const std::string& ordner) const {
        if (!platform::is_file(_pfad)) return;
        std::set<std::string> zugeordnet;
        for (xbase::Record zeile : cgmszuord.records())
            if (!zeile.deleted()) zugeordnet.insert(xbase::lower_1252(alltrim(zeile.text("dateiname"))));
        std::istringstream namen(platform::read_text(_pfad));   // drawn names: plain ASCII
        for (std::string name; std::getline(namen, name);)
            if (!name.empty() && !zugeordnet.contains(xbase::lower_1252(name)))
                for (const fs::path& datei : xbase::table_files(dbupdate::echterPfad(ordner + name + ".dbf")))
                    fs::remove(datei);
        platform::remove_file(_pfad);
    }

    void schreibe(const std::vector<std::pair<int64_t, std::string>>& neu) const {
        std::string namen;
        for (const auto& [pat_nr, name] : neu) namen += name + "\n";
        platform::write_text(_pfad, namen);
    }

    void entferne() const { platform::remove_file(_pfad); }

private:
    std::string _pfad;
};

// The release's structure of the new tables, when the template is there.
std::optional<xbase::Table> sensorstruktur(const dbupdate& d) {
    if (!xbase::Table::exists(dbupdate::echterPfad(vorlageSensortabelle(d)))) return std::nullopt;
    return d.oeffne(vorlageSensortabelle(d));
}

// What the steps after the split do to a new table's readings, done to
// them in memory before the table is written: the range markers replaced,
// then the duplicates merged (when the clean-up is still to run). The
// fields are found here; the work runs on the tables of several patients
// at once.
class Nacharbeit {
public:
    Nacharbeit(const xbase::Table& struktur, bool bereinigen)
        : _wert(struktur.find_field("wert")), _bereinigung(struktur), _bereinigen(bereinigen) {}

    void operator()(xbase::GroupRecords& lesungen) const {
        if (_wert)
            for (size_t i = 0; i < lesungen.size(); ++i)
                if (!lesungen.deleted(i))
                    if (const auto neu = sensorgrenzwert(lesungen.get(i, *_wert).number())) lesungen.set(i, *_wert, *neu);
        if (_bereinigen) _bereinigung(lesungen);
    }

    bool bereinigt() const { return _bereinigen && _bereinigung.moeglich(); }

private:
    std::optional<size_t> _wert;
    Sensorbereinigung _bereinigung;
    bool _bereinigen;
};

}  // namespace

void dbupdate::aufspaltungcgmsmesswert(Sensornacharbeit nacharbeit) {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#cgmsmesswert", _nachrichtparameter);
    if (!tabelleVorhanden("cgmsmesswert")) return;
    const std::string ordner = holeVerzeichnisBearbeitungDaten() + "cgms\\";
    platform::create_directories(dateisystempfad(ordner));
    if (!tabelleVorhanden("cgmszuord"))
        oeffne(pfadVorlage("daten\\cgmszuord.dbf")).copy_to(echterPfad(pfadDaten("cgmszuord")));

    const Arbeitsliste arbeitsliste(ordner);
    std::map<int64_t, size_t> anzahl;   // patient -> readings of the patient's table
    std::set<std::string> bestaetigt;   // names of the tables written, found on disk with them (lower case)
    {
        auto messwerte = oeffneDaten("cgmsmesswert");
        auto cgmszuord = oeffneDaten("cgmszuord");
        arbeitsliste.raeumeAuf(cgmszuord, ordner);
        Sensortabellen tabellen(cgmszuord, ordner);
        MesswerteJePatient jePatient = messwerteJePatient(messwerte);
        const std::optional<xbase::Table> struktur = sensorstruktur(*this);
        std::optional<Nacharbeit> vorgezogen;
        if (nacharbeit == Sensornacharbeit::vorgezogen && struktur)
            vorgezogen.emplace(*struktur, !pruefe_updateschritt("cgmduplikate"));
        // The clean-up done here drops the copies with the other duplicates.
        if (!vorgezogen || !vorgezogen->bereinigt()) ohneKopien(messwerte, jePatient);

        const fs::path ziel = echterPfad(ordner);
        xbase::Table::RecordGroups gruppen;
        std::vector<std::pair<int64_t, std::string>> neu;   // patient, name of the new table
        for (const auto& [pat_nr, saetze] : jePatient) {
            const std::string name = tabellen.neuerName();
            gruppen.push_back({ziel / dateisystempfad(name + ".dbf"), saetze});
            neu.push_back({pat_nr, name});
        }
        xbase::GroupTables form{struktur ? &*struktur : nullptr, {}, {}, {}};
        if (!neu.empty()) form.tags = sensorTags(*this, neu.front().second);
        // A patient whose table holds the readings already (a split reached
        // again) gets no second one; the count is that of the readings in
        // their final form.
        std::vector<bool> geschrieben(neu.size());
        if (vorgezogen) form.finish = [&](size_t, xbase::GroupRecords& lesungen) { (*vorgezogen)(lesungen); };
        form.keep = [&](size_t g, size_t lesungen) {
            const int64_t pat_nr = neu[g].first;
            anzahl[pat_nr] = lesungen;
            return geschrieben[g] = !tabellen.aufgeteilt(pat_nr, lesungen);
        };
        arbeitsliste.schreibe(neu);
        xbase::copy_groups(messwerte, gruppen, form, [&](size_t fertig) {
            erstellebenachrichtigung("wbSensordatenAufteilen#" + std::to_string(fertig) + "#" +
                                         std::to_string(gruppen.size()),
                                     _fortschritt);
        });
        // The headers are read while the tables are made durable; what they
        // show counts once the flush is done.
        auto dauerhaft = std::async(std::launch::async, [&] { xbase::Table::sync_folder(ziel); });
        const std::vector<bool> aufDerPlatte = lesbarMit(gruppen, geschrieben, [&](size_t g) { return anzahl[neu[g].first]; });
        dauerhaft.get();
        // The tables are complete on disk; their rows follow in one write.
        for (size_t g = 0; g < neu.size(); ++g) {
            if (!geschrieben[g]) continue;
            const auto& [pat_nr, name] = neu[g];
            cgmszuord.append({{"pat_nr", pat_nr}, {"dateiname", name}});
            if (aufDerPlatte[g]) bestaetigt.insert(xbase::lower_1252(name));
            if (vorgezogen) _sensortabellenFertig.insert(xbase::lower_1252(tabellen.pfad_von(name)));
        }
        cgmszuord.flush();
    }
    arbeitsliste.entferne();

    // Checked again from what is on disk before the legacy table goes.
    bool vollstaendig = true;
    {
        auto cgmszuord = oeffneDaten("cgmszuord");
        Sensortabellen tabellen(cgmszuord, ordner);
        for (const auto& [pat_nr, n] : anzahl)
            if (!tabellen.aufgeteilt(pat_nr, n, bestaetigt)) vollstaendig = false;
    }
    if (vollstaendig)
        for (const fs::path& datei : xbase::table_files(echterPfad(pfadDaten("cgmsmesswert")))) fs::remove(datei);
    // The steps that follow pass over the tables of cgms\ in turn.
    merkeSensorordner();
}
