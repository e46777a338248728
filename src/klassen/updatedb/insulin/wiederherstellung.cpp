// wiederherstellunginsulintherapie: the therapy rows of visit sides that
// some program versions cut off (kind code set to "0") come back from the
// newest backup archives that still hold them. Each archive is unpacked
// through the data-access server below data_old\Temp, which is gone again
// on every path; the archives themselves are never changed.
#include "klassen/updatedb/insulin/wiederherstellung.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "basis/fehler.h"
#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "prozeduren/dbfcrypt.h"
#include "server/besuch.h"
#include "xbase/codepage.h"
#include "xbase/error.h"

namespace insulin {

namespace {

namespace fs = std::filesystem;

// The program versions whose changes of a kind code are to be undone.
const std::set<std::string> fehlerhafteVersionen = {"7.50.098", "7.50.099", "7.51.000", "7.51.001"};

// The archive kinds that hold a whole data directory: the backups of the
// application and those of the update. The state of an interrupted update
// is no source: it is the update's own intermediate state.
constexpr std::array<std::string_view, 2> sicherungsarten = {"fnox", "noxbackup"};
// Compared with the archive's last write year in local time: a file written in 2024 is left out,
// one written in 2025 is taken.
constexpr int ersterJahrgang = 2025;

// verlauf plus the five tables ermittleInsulintabelle can name. entpacken asks for exactly these,
// so a therapy table added there must be added here too, or it may be missing from the unpacked
// folder.
constexpr std::array<const char*, 6> sicherungstabellen = {"verlauf", "mischins", "ict", "pumpe", "freiins", "minimalins"};

// Fields a row may hold without holding therapy data.
const std::set<std::string> nichtBetrachtet = {
    "pat_nr", "auf_dat", "datum", "zeit", "signatur", "name", "vorname", "praep_b", "praep_e",
    "rechnegkh", "oaps", "hybr_cl", "bolr_b", "bolr_e", "sup_b", "sup_e", "lgs_b", "lgs_e",
    "plgs_b", "plgs_e", "hybr_b", "hybr_e", "oaps_b", "oaps_e", "bis_empf"};

// The file clock has its own epoch, so the time goes through the system clock first. The year is
// the local one: 00:30 on 1 January 2025 at UTC+1 counts as 2025 although UTC still says 2024.
// tm_year counts from 1900, so 125 gives 2025.
int ortsjahr(fs::file_time_type zeit) {
    const auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(zeit));
    const std::time_t s = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    localtime_r(&s, &tm);
    return tm.tm_year + 1900;
}

// A folder that exists while the object lives and goes with everything in
// it afterwards, whatever happened.
class Arbeitsordner {
public:
    explicit Arbeitsordner(std::string pfad) : pfad_(std::move(pfad)) {
        platform::create_directories(dbupdate::dateisystempfad(pfad_));
    }
    // Nothing may leave the destructor: it also runs while an exception unwinds, and a second one
    // would end the program. A folder that can't be removed therefore stays behind silently.
    ~Arbeitsordner() {
        try {
            platform::remove_directory(dbupdate::dateisystempfad(pfad_));
        } catch (...) {
        }
    }
    // A copy would remove the folder while the other object still uses it.
    Arbeitsordner(const Arbeitsordner&) = delete;
    Arbeitsordner& operator=(const Arbeitsordner&) = delete;
    const std::string& pfad() const { return pfad_; }

private:
    std::string pfad_;
};

// The live rows of a therapy table by visit (for the free schema by visit
// and side), in physical order; rows appended later are added by the caller.
class Zeilenindex {
public:
    // Only the free schema keys by side and calls its date field "datum"; the other tables use
    // "auf_dat" and get side 0. The index keeps record numbers, no reference to the table, so the
    // table may be moved afterwards.
    Zeilenindex(xbase::Table& tabelle, bool freiesSchema) : frei_(freiesSchema) {
        const size_t nr = tabelle.field_index("pat_nr"), datum = tabelle.field_index(frei_ ? "datum" : "auf_dat");
        const std::optional<size_t> seite = frei_ ? std::optional(tabelle.field_index("bis_empf")) : std::nullopt;
        for (xbase::Record zeile : tabelle.records())
            if (!zeile.deleted())
                zeilen_[schluessel(zeile.integer(nr), zeile.date(datum), seite ? seitenbuchstabe(zeile.text(*seite)) : 0)]
                    .push_back(zeile.recno());
    }
    // Returns a shared empty list for an unknown visit. The reference points into the index, so
    // callers that go on to append rows take a copy.
    const std::vector<uint32_t>& zeilen(int64_t pat_nr, xbase::Date datum, char seite) const {
        static const std::vector<uint32_t> keine;
        const auto it = zeilen_.find(schluessel(pat_nr, datum, frei_ ? seite : 0));
        return it == zeilen_.end() ? keine : it->second;
    }
    void dazu(int64_t pat_nr, xbase::Date datum, char seite, uint32_t recno) {
        zeilen_[schluessel(pat_nr, datum, frei_ ? seite : 0)].push_back(recno);
    }
    // Only "e" in either case means the 'e' side; anything else, a blank field included, counts as
    // 'b'.
    static char seitenbuchstabe(std::string_view text) { return xbase::lower_1252(alltrim(text)) == "e" ? 'e' : 'b'; }

private:
    // Packs the key as patient number, 32 bits of date and 2 bits of side. Patient 5, julian
    // 2460677, side 'e' gives 5 << 34 | 2460677 << 2 | 2. The cast to uint32_t keeps a negative
    // date from spilling into the patient bits, and patient numbers below 2^30 stay distinct.
    static uint64_t schluessel(int64_t pat_nr, xbase::Date datum, char seite) {
        return (static_cast<uint64_t>(pat_nr) << 34) | (static_cast<uint64_t>(static_cast<uint32_t>(datum.julian)) << 2) |
               (seite == 'e' ? 2u : seite == 'b' ? 1u : 0u);
    }
    bool frei_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> zeilen_;
};

// A backup table with what the restore needs of it.
struct Sicherungstabelle {
    xbase::Table tabelle;
    Zeilenindex zeilen;
};

// A current therapy table, opened on first use.
struct Zieltabelle {
    xbase::Table tabelle;
    Zeilenindex zeilen;
};

// Also true for an empty list, so a side without any current rows is treated like one with blank
// rows only.
bool alleLeer(xbase::Table& tabelle, const std::vector<uint32_t>& recnos) {
    return std::all_of(recnos.begin(), recnos.end(), [&](uint32_t r) { return pruefeleer(tabelle.record(r)); });
}

// Each appended row is entered in the target index at once, so a later lookup for the same visit
// finds it and does not append a second time.
void haengeAn(Zieltabelle& ziel, xbase::Table& quelle, const std::vector<uint32_t>& recnos, const FalscherEintrag& e,
              char seite) {
    for (uint32_t r : recnos) {
        xbase::Record neu = ziel.tabelle.append_blank();
        neu.copy_from(quelle.record(r));
        ziel.zeilen.dazu(e.pat_nr, e.datum, seite, neu.recno());
    }
}

// Restores one visit side from a backup table; whether the side counts as restored.
bool stelleZeilenWiederHer(const FalscherEintrag& e, Sicherungstabelle& sicherung, Zieltabelle& ziel, bool frei) {
    // Both sides of a visit share one row outside the free schema. If art_bis and art_emp both had
    // code "3", the first entry brings the ict row back, and the second finds it filled and only
    // has its code restored.
    const char seite = e.feld == "art_bis" ? 'b' : 'e';
    const std::vector<uint32_t> quelle = sicherung.zeilen.zeilen(e.pat_nr, e.datum, seite);
    if (quelle.empty()) return false;
    if (frei) {
        // Blank backup rows are no source; returning false leaves the side open for an older
        // archive.
        if (alleLeer(sicherung.tabelle, quelle)) return false;
        const std::vector<uint32_t> vorhanden = ziel.zeilen.zeilen(e.pat_nr, e.datum, seite);
        if (!alleLeer(ziel.tabelle, vorhanden)) return true;   // the current injections stay
        // Blank rows go before the saved ones are added, so that the side holds just the
        // injections of the backup. The numbers come from a copy of the index entry, which
        // haengeAn extends.
        for (uint32_t r : vorhanden) ziel.tabelle.record(r).remove();
        haengeAn(ziel, sicherung.tabelle, quelle, e, seite);
        return true;
    }
    // These tables are read as one row per visit: of several, the first in physical order counts,
    // in the backup as in the current data.
    const xbase::Record gesichert = sicherung.tabelle.record(quelle.front());
    if (pruefeleer(gesichert)) return false;
    const std::vector<uint32_t> vorhanden = ziel.zeilen.zeilen(e.pat_nr, e.datum, seite);
    if (vorhanden.empty()) {
        haengeAn(ziel, sicherung.tabelle, {quelle.front()}, e, seite);
    } else {
        xbase::Record aktuell = ziel.tabelle.record(vorhanden.front());
        // A blank current row is filled in place. One with therapy data is left as it is, and the
        // side still counts as restored, so its kind code comes back.
        if (pruefeleer(aktuell)) aktuell.copy_from(gesichert);
    }
    return true;
}

}  // namespace

std::string ermittleInsulintabelle(std::string_view code) {
    static const std::map<std::string, std::string, std::less<>> tabellen = {
        {"2", "mischins"}, {"3", "ict"}, {"4", "pumpe"}, {"5", "freiins"}, {"6", "minimalins"}};
    const auto it = tabellen.find(alltrim(code));
    return it == tabellen.end() ? std::string() : it->second;
}

// A field not named in nichtBetrachtet counts as therapy data, so a new settings field must be
// added to that list or it makes blank rows look filled.
bool pruefeleer(const xbase::Record& zeile) {
    const auto& felder = zeile.table().fields();
    for (size_t i = 0; i < felder.size(); ++i) {
        if (nichtBetrachtet.contains(xbase::lower_1252(felder[i].name))) continue;
        const xbase::Value wert = zeile.get(i);
        if (wert.is_empty()) continue;
        if (wert.kind() == xbase::Value::Kind::Text && alltrim(wert.text()) == "---") continue;
        return false;
    }
    return true;
}

// The current visits and therapy tables, read once for all archives.
struct insulintherapie_wiederherstellen::Datenbestand {
    // The member order matters: besuche is built from verlauf, so verlauf has to be declared, and
    // thus opened, first.
    explicit Datenbestand(dbupdate& d) : verlauf(d.oeffneDaten("verlauf")), besuche(verlauf) {}
    xbase::Table verlauf;
    server::Besuchszeilen besuche;
    std::map<std::string, Zieltabelle> tabellen;   // opened on first use
};

insulintherapie_wiederherstellen::insulintherapie_wiederherstellen(dbupdate& d) : d_(d) {}
// Defined here and not in the header because the unique_ptr needs the complete Datenbestand to
// delete it.
insulintherapie_wiederherstellen::~insulintherapie_wiederherstellen() = default;

// Besides reporting, this clears fehlerfrei_, which is not set again: while a side remains open,
// the step is then not recorded as done and runs again at a later update.
void insulintherapie_wiederherstellen::protokollierefehler(const std::string& meldung) {
    fehlerfrei_ = false;
    meldeFehlerzeile(fehler(xbase::to_utf8(d_.holeVerzeichnisBearbeitungDaten()) + ": restore of insulin therapy: " +
                                meldung,
                            fehlernummer::pruefung, "wiederherstellunginsulintherapie", 0));
}

std::vector<FalscherEintrag> insulintherapie_wiederherstellen::falscheEintraege() {
    std::vector<FalscherEintrag> eintraege;
    // A data directory without a change log or visits has nothing to restore.
    if (!d_.tabelleVorhanden("aenderng") || !d_.tabelleVorhanden("verlauf")) return eintraege;
    auto aenderng = d_.oeffneDaten("aenderng");
    const size_t nr = aenderng.field_index("pat_nr"), datum = aenderng.field_index("auf_dat"),
                 feldname = aenderng.field_index("feldname"), alterwert = aenderng.field_index("alterwert"),
                 version = aenderng.field_index("version");
    // The first matching log row of a side wins and supplies the old code. Rows whose old code is
    // "0" or "9" are dropped before the insert, so they don't take the place of a usable one.
    std::set<std::tuple<int64_t, int32_t, std::string>> gesehen;   // one entry per visit side
    for (xbase::Record eintrag : aenderng.records()) {
        if (eintrag.deleted() || !fehlerhafteVersionen.contains(alltrim(eintrag.text(version)))) continue;
        const std::string feld = xbase::lower_1252(alltrim(eintrag.text(feldname)));
        const std::string alt = alltrim(eintrag.text(alterwert));
        if ((feld != "art_bis" && feld != "art_emp") || alt == "0" || alt == "9") continue;
        if (!gesehen.insert({eintrag.integer(nr), eintrag.date(datum).julian, feld}).second) continue;
        eintraege.push_back({eintrag.integer(nr), eintrag.date(datum), feld, alt});
    }
    if (eintraege.empty()) return eintraege;
    bestand_ = std::make_unique<Datenbestand>(d_);
    // The log only tells what happened once. A side is kept only if its visit still exists and
    // shows "0" now; one that has been given, say, "3" since then is not touched.
    std::erase_if(eintraege, [&](const FalscherEintrag& e) {
        const auto besuch = bestand_->besuche.erste(e.pat_nr, e.datum);
        return !besuch || alltrim(besuch->text(e.feld)) != "0";
    });
    return eintraege;
}

std::vector<std::string> insulintherapie_wiederherstellen::sicherungen() const {
    const server::Datenserver srv = d_.datenserver();
    // The kind name and the underscore together form the prefix, compared in lower case, so a file
    // that merely starts with similar letters doesn't match.
    std::vector<std::string> anfaenge;
    for (std::string_view art : sicherungsarten)
        anfaenge.push_back(platform::lower(dbupdate::programmtext(srv.make_name(art, false)) + "_"));
    // The backup this run wrote before its first change holds the current
    // data, which lack the rows: it is passed over (unpacking it would cost
    // as much as a copy of the directory and repair nothing).
    const std::set<std::string> diesesLaufs = d_.markierteSicherungen();
    std::vector<std::pair<fs::file_time_type, std::string>> liste;
    if (!platform::is_directory(_pfaddataold)) return {};
    for (const platform::Entry& e : platform::list(_pfaddataold, "*.zip", platform::ListKind::Files)) {
        const std::string klein = platform::lower(e.name);
        if (e.link || diesesLaufs.contains(klein) ||
            std::none_of(anfaenge.begin(), anfaenge.end(), [&](const std::string& a) { return klein.starts_with(a); }))
            continue;
        const auto zeit = fs::last_write_time(platform::resolve(_pfaddataold + "\\" + e.name));
        if (ortsjahr(zeit) >= ersterJahrgang) liste.emplace_back(zeit, dbupdate::programmtext(e.name));
    }
    // Newest first, because the first archive that holds a side's rows settles it. Equal times
    // fall back to the name in descending order, which keeps the order the same on each run.
    std::sort(liste.begin(), liste.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    std::vector<std::string> namen;
    for (auto& [zeit, name] : liste) namen.push_back(std::move(name));
    return namen;
}

bool insulintherapie_wiederherstellen::entpacken(const std::string& archiv, const std::string& ziel) {
    try {
        // The prefix of the file name decides which of the two keys opens the archive.
        const bool fnox = xbase::upper_1252(archiv).starts_with("FNOX_");
        const std::string kennwort = d_.holeSchluessel(fnox ? schluesselname::sicherung_fnox : schluesselname::sicherung);
        const std::string quelle = dbupdate::dateisystempfad(_pfaddataold + "\\" + archiv);
        const std::string ordner = dbupdate::dateisystempfad(ziel);
        platform::create_directories(ordner);
        const server::Datenserver srv = d_.datenserver();
        // The tables are requested one by one, each with its companion files ("ict.*"), which
        // spares unpacking the rest. The first refusal ends this and the whole archive is tried.
        const bool einzeln = std::all_of(sicherungstabellen.begin(), sicherungstabellen.end(), [&](const char* t) {
            return srv.entpacken(quelle, kennwort, ordner, std::string(t) + ".*");
        });
        if (einzeln || srv.entpacken(quelle, kennwort, ordner, "*.*")) return true;
        // Even when both ways report failure, the archive is used if all six .dbf files have
        // arrived; otherwise the failure is logged.
        const bool vorhanden = std::all_of(sicherungstabellen.begin(), sicherungstabellen.end(), [&](const char* t) {
            return platform::is_file(ordner + "\\" + t + ".dbf");
        });
        if (!vorhanden) protokollierefehler("data_old\\" + xbase::to_utf8(archiv) + " could not be unpacked");
        return vorhanden;
    } catch (const std::exception& e) {
        protokollierefehler("data_old\\" + xbase::to_utf8(archiv) + " could not be unpacked: " + e.what());
        return false;
    }
}

std::optional<xbase::Table> insulintherapie_wiederherstellen::oeffneSicherungstabelle(const std::string& ordner,
                                                                                     const std::string& name) {
    const std::string pfad = ordner + "\\" + name + ".dbf";
    if (!platform::is_file(dbupdate::dateisystempfad(pfad))) return std::nullopt;   // an older backup without it
    // Decryption and header repair are each tried at most once before the next attempt, so the
    // loop ends after three attempts at the latest.
    bool repariert = false;
    for (;;) {
        try {
            // The backup leaves the index files out: the rows are read without them.
            return xbase::Table::open(dbupdate::echterPfad(pfad), {.mode = xbase::OpenMode::Shared, .without_missing_index = true});
        } catch (const xbase::Error& e) {
            // The flag belongs to the object because dbfcrypt works on the whole folder: a second
            // unreadable table in it is reported and doesn't start another decryption.
            if (e.kind() == xbase::ErrorKind::NotATable && !entschluesselt_) {
                entschluesselt_ = true;
                try {
                    // A failure here is not reported by itself; the next attempt to open the table
                    // fails and logs it.
                    dbfcrypt(ordner, d_.holeSchluessel(schluesselname::tabelle));
                } catch (const std::exception&) {
                }
                continue;
            }
            if (e.kind() == xbase::ErrorKind::DamagedHeader && !repariert) {
                repariert = true;
                xbase::repair_record_count(dbupdate::echterPfad(pfad));
                continue;
            }
            protokollierefehler(std::string(e.kind() == xbase::ErrorKind::NotATable ? "Tabelle (Verschlüsselt): "
                                                                                   : "Tabelle (Fehler nicht verarbeitet): ") +
                                xbase::to_utf8(pfad) + ": " + e.what());
            return std::nullopt;
        }
    }
}

bool insulintherapie_wiederherstellen::HoleWerteAusSicherung(const std::string& ordner) {
    if (!platform::is_file(dbupdate::dateisystempfad(ordner + "\\verlauf.dbf"))) return false;
    // Local, so the backup tables are closed before the caller removes the unpacked folder.
    std::map<std::string, std::optional<Sicherungstabelle>> gesichert;
    auto& aktuell = bestand_->tabellen;
    for (FalscherEintrag& e : eintraege_) {
        if (e.korrekt) continue;
        const std::string name = ermittleInsulintabelle(e.alterwert);
        // A code without a table, such as "1", leaves the side open in each archive, yet without a
        // logged failure this doesn't stop the step from being recorded.
        if (name.empty()) continue;
        const bool frei = name == "freiins";
        // Caught per side: one failing side is logged and the others still get their turn.
        try {
            if (!gesichert.contains(name)) {
                auto t = oeffneSicherungstabelle(ordner, name);
                if (t) {
                    Zeilenindex zeilen(*t, frei);
                    gesichert.emplace(name, Sicherungstabelle{std::move(*t), std::move(zeilen)});
                } else {
                    // The empty entry remembers that the table is absent or unreadable, so it is
                    // neither opened nor reported again for the next side.
                    gesichert.emplace(name, std::nullopt);
                }
            }
            auto& quelle = gesichert.at(name);
            if (!quelle) continue;
            // Current tables stay open in bestand_ across archives, and their index includes the
            // rows appended from earlier ones.
            if (!aktuell.contains(name)) {
                auto t = d_.oeffneDaten(name);
                Zeilenindex zeilen(t, frei);
                aktuell.emplace(name, Zieltabelle{std::move(t), std::move(zeilen)});
            }
            if (!stelleZeilenWiederHer(e, *quelle, aktuell.at(name), frei)) continue;
            // The side shows its kind again, so that the steps after this
            // one and the application find the restored rows.
            if (auto besuch = bestand_->besuche.erste(e.pat_nr, e.datum)) besuch->set(e.feld, xbase::Value(e.alterwert));
            e.korrekt = true;
        } catch (const std::exception& fehlerfall) {
            protokollierefehler(name + " of patient " + std::to_string(e.pat_nr) + " on " + e.datum.iso() + " from " +
                                xbase::to_utf8(ordner) + ": " + fehlerfall.what());
        }
    }
    return true;
}

bool insulintherapie_wiederherstellen::stelleinsulintherapiewiederher() {
    eintraege_ = falscheEintraege();
    if (eintraege_.empty()) return true;
    const std::vector<std::string> archive = sicherungen();
    // Without archives another run would find nothing either, so the step counts as done.
    if (archive.empty()) return true;
    const auto offen = [&] { return std::any_of(eintraege_.begin(), eintraege_.end(), [](const auto& e) { return !e.korrekt; }); };
    // Created before the folder of each archive and therefore removed after it.
    Arbeitsordner temp(_pfaddateienentpackt);
    for (const std::string& archiv : archive) {
        if (!offen()) break;
        // The four characters cut off are ".zip": "fnox_1.zip" is unpacked into "fnox_1". The
        // folder goes at the end of each pass, so only one unpacked archive takes up disk space at
        // a time.
        Arbeitsordner auszug(temp.pfad() + "\\" + archiv.substr(0, archiv.size() - 4));
        // A fresh folder may hold encrypted tables again.
        entschluesselt_ = false;
        if (entpacken(archiv, auszug.pfad())) HoleWerteAusSicherung(auszug.pfad());
    }
    return !offen() || fehlerfrei_;
}

}  // namespace insulin

void dbupdate::wiederherstellunginsulintherapie() {
    // The marker is written only after a true result, so a run with open sides and failures is
    // repeated, while a finished one doesn't read the change log again.
    if (_patiententransfer || pruefe_updateschritt("instherap_wiederher")) return;
    if (insulin::insulintherapie_wiederherstellen(*this).stelleinsulintherapiewiederher())
        schreibe_updateschritt("instherap_wiederher");
}
