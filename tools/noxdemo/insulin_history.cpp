#include "insulin_history.h"

#include <chrono>
#include <ctime>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "platform/files.h"
#include "schema.h"
#include "server/zip_archive.h"
#include "table_writer.h"
#include "xbase/codepage.h"
#include "xbase/date.h"

namespace noxdemo {

namespace fs = std::filesystem;
using xbase::Date;
using xbase::DateTime;

namespace {

const Date verloren = Date::from_ymd(2025, 4, 7);      // pump and intensified rows lost
const Date freiVerloren = Date::from_ymd(2025, 5, 12);  // free-schema injections lost
const Date falsch = Date::from_ymd(2025, 7, 21);        // an intensified row of a wrong number
const Date ohneBesuch = Date::from_ymd(2025, 8, 4);     // a wrong number without any visit
const Date zweiBesuche = Date::from_ymd(2025, 8, 25);   // a wrong number, two namesakes with a pump

// Wrong numbers of the rows: above 600000, distinct per clinic.
int falscheNummer(int pat_nr, int versatz) { return 600000 + versatz + pat_nr; }

// The patient's names as his master record has them.
struct Namen {
    std::string vorname, name;
};

Row besuch(const Namen& p, const std::string& signature, int pat_nr, Date datum, const char* art_bis,
           const char* art_emp) {
    return {{"pat_nr", pat_nr}, {"auf_dat", datum}, {"art", "A"}, {"name", p.name}, {"vorname", p.vorname},
            {"signatur", signature}, {"art_bis", art_bis}, {"art_emp", art_emp}};
}

Row therapie(const Namen& p, const std::string& signature, int pat_nr, Date datum, Row werte) {
    Row r = {{"pat_nr", pat_nr}, {"auf_dat", datum}, {"vorname", p.vorname}, {"name", p.name}, {"signatur", signature}};
    r.insert(r.end(), werte.begin(), werte.end());
    return r;
}

Row aenderung(int pat_nr, Date datum, const char* datei, const char* feld, const char* alt, const char* version) {
    return {{"pat_nr", pat_nr}, {"auf_dat", datum}, {"datei", datei}, {"feldname", feld},
            {"alterwert", alt}, {"version", version}, {"aenddate", datum.plus_days(30)}};
}

// The lost rows as the backups hold them.
Row intensiviert(int pat_nr) {
    return {{"pat_nr", pat_nr}, {"auf_dat", verloren}, {"ebe_frb", 1.5}, {"dbe_frb", 4}, {"ebe_mib", 1.0},
            {"dbe_mib", 5}, {"typa_frb", "KIA"}, {"verz_spb", 14}, {"typk_spb", "NPH"}, {"gkal_b", 1800},
            {"praep_b", "Insulin lispro"}, {"bolrech", true}, {"rechnegkh", false}};
}
Row pumpe(int pat_nr) {
    return {{"pat_nr", pat_nr}, {"auf_dat", verloren}, {"ebe_fre", 1.2}, {"dbe_fre", 3}, {"basal_e", 22.5},
            {"typa_em", "KIA"}, {"gkal_e", 1900}, {"praep_e", "Insulin aspart (Pumpe)"}, {"bolrech", true},
            {"sup", true}, {"rechnegkh", false}};
}
std::vector<Row> injektionen(int pat_nr) {
    std::vector<Row> rows;
    for (const auto& [stunde, dosis] : {std::pair{7, 6}, {12, 4}, {18, 5}})
        rows.push_back({{"pat_nr", pat_nr}, {"datum", freiVerloren}, {"auf_dat", DateTime::from(freiVerloren, stunde, 0)},
                        {"bis_empf", "e"}, {"edos", dosis}, {"typa", "NI"}});
    rows.push_back({{"pat_nr", pat_nr}, {"datum", freiVerloren}, {"auf_dat", DateTime::from(freiVerloren, 22, 0)},
                    {"bis_empf", "e"}, {"verz", 12}, {"typk", "NPH"}});
    return rows;
}

// Today's local date moved back by `tage` days, and that time as a file time.
std::pair<std::string, fs::file_time_type> vorTagen(int tage) {
    const auto zeit = std::chrono::system_clock::now() - std::chrono::hours(24 * tage);
    const std::time_t s = std::chrono::system_clock::to_time_t(zeit);
    std::tm tm{};
    localtime_r(&s, &tm);
    const std::string name = fmt::format("{:04}{:02}{:02}_{:02}{:02}{:02}_000_1", tm.tm_year + 1900, tm.tm_mon + 1,
                                         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return {name, std::chrono::file_clock::from_sys(zeit)};
}

// The lost visits of `pat_nr` from the data directory's visit table, with
// the kind codes they had before the faulty versions.
std::vector<Row> besucheVorher(const fs::path& dir, int pat_nr) {
    std::vector<Row> rows;
    auto verlauf = xbase::Table::open(dir / "verlauf.dbf", {.mode = xbase::OpenMode::Shared, .without_missing_index = true});
    for (xbase::Record r : verlauf.records()) {
        if (r.integer("pat_nr") != pat_nr) continue;
        const Date d = r.date("auf_dat");
        if (d != verloren && d != freiVerloren) continue;
        Row row = {{"pat_nr", pat_nr}, {"auf_dat", d}, {"art", r.text("art")}, {"name", r.text("name")},
                   {"vorname", r.text("vorname")}, {"signatur", r.text("signatur")}};
        row.insert(row.end(), {{"art_bis", d == verloren ? "3" : "9"}, {"art_emp", d == verloren ? "4" : "5"}});
        rows.push_back(row);
    }
    return rows;
}

void packe(const fs::path& ordner, const fs::path& archiv, const std::string& kennwort, fs::file_time_type zeit) {
    server::pack_folder(ordner, archiv, {}, kennwort);
    fs::remove_all(ordner);
    fs::last_write_time(archiv, zeit);
}

struct Eintrag {
    std::string table;
    Row row;
};

std::vector<Eintrag> eintraege(const Namen& p, const std::string& signature, int nr) {
    return {
        // Both sides cut off by the faulty versions; one entry by a version
        // that made no such fault, which the restore leaves alone.
        {"verlauf", besuch(p, signature, nr, verloren, "0", "0")},
        {"aenderng", aenderung(nr, verloren, "verlauf", "ART_BIS", "3", "7.50.098")},
        {"aenderng", aenderung(nr, verloren, "verlauf", "ART_EMP", "4", "7.51.000")},
        {"verlauf", besuch(p, signature, nr, freiVerloren, "9", "0")},
        {"aenderng", aenderung(nr, freiVerloren, "verlauf", "ART_EMP", "5", "7.50.099")},
        {"aenderng", aenderung(nr, freiVerloren, "verlauf", "ART_BIS", "3", "7.50.097")},
        // An intensified row under a wrong number, with its change-log entry
        // and the bolus calculator in the older one-field form.
        {"verlauf", besuch(p, signature, nr, falsch, "3", "3")},
        {"ict", therapie(p, signature, falscheNummer(nr, 0), falsch,
                         {{"ebe_frb", 1.0}, {"dbe_frb", 4}, {"typa_frb", "KIA"}, {"bolrech", true}})},
        {"aenderng", aenderung(falscheNummer(nr, 0), falsch, "ict", "EBE_FRB", "0.8", "7.50.098")},
        // No visit that day: the number stays.
        {"ict", therapie(p, signature, falscheNummer(nr, 500), ohneBesuch, {{"ebe_abb", 2.0}})},
        // A namesake (the next patient number) with a pump visit the same
        // day: the row could be either patient's, the number stays.
        {"verlauf", besuch(p, signature, nr, zweiBesuche, "4", "4")},
        {"verlauf", besuch(p, signature, nr + 1, zweiBesuche, "4", "")},
        {"pumpe", therapie(p, signature, falscheNummer(nr, 900), zweiBesuche, {{"basal_b", 20.0}, {"sup", true}})},
    };
}

// The master record's names of the patient.
std::optional<Namen> namen(const fs::path& dir, int pat_nr) {
    auto diabetik = xbase::Table::open(dir / "diabetik.dbf", {.mode = xbase::OpenMode::Shared, .without_missing_index = true});
    for (xbase::Record r : diabetik.records())
        if (r.integer("pat_nr") == pat_nr) return Namen{r.text("vorname"), r.text("name")};
    return std::nullopt;
}

}  // namespace

void write_insulin_history(const fs::path& root, const fs::path& dir, const std::string& signature, int pat_nr,
                           const DemoKeys& keys) {
    const auto p = namen(dir, pat_nr);
    if (!p) return;
    {
        std::map<std::string, xbase::Table> tabellen;
        for (const Eintrag& e : eintraege(*p, signature, pat_nr)) {
            auto it = tabellen.find(e.table);
            if (it == tabellen.end()) it = tabellen.emplace(e.table, xbase::Table::open(dir / (e.table + ".dbf"))).first;
            it->second.append(e.row);
        }
    }
    const std::vector<Row> besuche = besucheVorher(dir, pat_nr);
    if (besuche.empty()) return;
    const std::string klein = xbase::lower_1252(signature);
    const fs::path data_old = root / "data_old";
    fs::create_directories(data_old);

    // The application's backups (its own key): a month ago with the
    // intensified and pump rows, three months ago with the injections. The
    // update's own backups are left to the update.
    const fs::path ordner = data_old / "noxdemo_sicherung";
    fs::create_directories(ordner);
    write_table(ordner / "verlauf.dbf", release_table("verlauf"), Form::Older, besuche);
    write_table(ordner / "ict.dbf", release_table("ict"), Form::Older, {intensiviert(pat_nr)});
    write_table(ordner / "pumpe.dbf", release_table("pumpe"), Form::Older, {pumpe(pat_nr)});
    for (const char* t : {"mischins", "freiins", "minimalins"}) write_table(ordner / (std::string(t) + ".dbf"), release_table(t), Form::Older);
    const auto [monat, monatZeit] = vorTagen(31);
    packe(ordner, data_old / ("fnox_" + klein + "_" + monat + ".zip"), keys.sicherung_fnox, monatZeit);

    fs::create_directories(ordner);
    write_table(ordner / "verlauf.dbf", release_table("verlauf"), Form::Older, besuche);
    write_table(ordner / "freiins.dbf", release_table("freiins"), Form::Older, injektionen(pat_nr));
    for (const char* t : {"mischins", "ict", "pumpe", "minimalins"}) write_table(ordner / (std::string(t) + ".dbf"), release_table(t), Form::Older);
    const auto [quartal, quartalZeit] = vorTagen(92);
    packe(ordner, data_old / ("fnox_" + klein + "_" + quartal + ".zip"), keys.sicherung_fnox, quartalZeit);
}

}  // namespace noxdemo
