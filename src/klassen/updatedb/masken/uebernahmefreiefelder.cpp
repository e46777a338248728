#include "klassen/updatedb/masken/uebernahmefreiefelder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "basis/fehler.h"
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/besuchsart.h"
#include "xbase/codepage.h"
#include "xbase/index.h"
#include "xbase/record_fields.h"

struct uebernahmefreiefelder::Freifeld {
    const char* beschriftungsfeld;
    const char* quelltabelle;
    const char* zielfeld;
    bool ausEinstellungen;   // caption in diction, else in the old units table
    std::string (uebernahmefreiefelder::*umwandlung)(const xbase::Record&, std::string_view, xbase::Date);
    const char* erweiterung;
    const char* wertfeld;
    std::vector<std::string> besuchsarten;
    bool (uebernahmefreiefelder::*ausnahme)(std::string_view);
};

namespace {

// Day.month.year with four digits, as the clinic reads dates.
std::string tagesdatum(xbase::Date datum) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", datum.day(), datum.month(), datum.year());
    return text;
}

}  // namespace

const std::vector<uebernahmefreiefelder::Freifeld>& uebernahmefreiefelder::freifelder() {
    static const std::vector<Freifeld> zeilen = {
        {"ak_frei", "verlauf", "wbf_a2", true, &uebernahmefreiefelder::ersetzeLaborwert, "Antik\xf6rper", "ak_frei",
         {"S", "A"}, nullptr},
        {"med_frei", "verlauf", "wbf_a1", true, &uebernahmefreiefelder::ersetzeJaNein, "Medikation", "med_frei", {"S", "A", "M"},
         &uebernahmefreiefelder::uebernehmeMedikation},
        {"nualfrei", "ualbumin", "wbf_a2", false, &uebernahmefreiefelder::ersetzeLaborwert,
         "Nephropathie (mehrfach/Untersuchung)", "ualfrei", {"S", "A"}, nullptr},
        {"nnierefrei", "ualbumin", "wbf_a2", false, &uebernahmefreiefelder::ersetzeLaborwert,
         "Nephropathie (einmal/Untersuchung)", "nierefrei", {"S", "A"}, nullptr},
    };
    return zeilen;
}

uebernahmefreiefelder::uebernahmefreiefelder(dbupdate& d) : odbupdate(d) {}

std::string freitext_hinzu(std::string_view text, std::string_view zeile) {
    if (text.find(zeile) != std::string_view::npos) return std::string(text);
    const std::string bisher = alltrim(text);
    if (bisher.empty()) return std::string(zeile);
    return bisher + "\n" + std::string(zeile);
}

std::string uebernahmefreiefelder::ersetzeLaborwert(const xbase::Record& quelle, std::string_view feld,
                                                    xbase::Date datum) {
    std::string wert = alltrim(quelle.str(feld));
    std::replace(wert.begin(), wert.end(), '.', ',');
    const std::string einheit = alltrim(odbupdate.holeeinheit(feld, datum));
    return einheit.empty() ? wert : wert + " " + einheit;
}

std::string uebernahmefreiefelder::ersetzeJaNein(const xbase::Record& quelle, std::string_view feld, xbase::Date) {
    const std::string wert = xbase::lower_1252(alltrim(quelle.str(feld)));
    if (wert == "j") return "ja";
    if (wert == "n") return "nein";
    return "";
}

std::string uebernahmefreiefelder::erstellebeschriftungfreifeld(std::string_view beschriftung,
                                                                std::string_view erweiterung) {
    std::string text = alltrim(beschriftung);
    if (xbase::lower_1252(text) == "freifeld") text += " (" + std::string(erweiterung) + ")";
    return text;
}

std::string uebernahmefreiefelder::ladefeldnameeinheit(std::string_view feld) {
    auto einheit = odbupdate.oeffneDaten("system\\einheit");
    // A units table of a release without that free field holds no caption for it.
    if (einheit.record_count() == 0 || !einheit.has_field(feld)) return "";
    return einheit.record(1).str(feld);
}

bool uebernahmefreiefelder::uebernehmeMedikation(std::string_view beschriftung) {
    return uebernehmeMedikationLThyrox(beschriftung);
}

bool uebernahmefreiefelder::uebernehmeMedikationLThyrox(std::string_view beschriftung) {
    static const std::string_view namen[] = {"l-thyroxin",       "l-thyrox", "thyroxin",
                                             "tetrajodthyronin", "5'-tetraiod-l-thyronin", "t4"};
    const std::string gesucht = xbase::lower_1252(alltrim(beschriftung));
    if (std::none_of(std::begin(namen), std::end(namen), [&](std::string_view n) { return n.starts_with(gesucht); }))
        return false;
    auto verlauf = odbupdate.oeffneDaten("verlauf");
    // Without a thyroid field the flags stay text lines, so that nothing is lost.
    if (!verlauf.has_field("med_sd")) return false;
    const size_t med_sd = verlauf.field_index("med_sd");
    const xbase::RecordFields felder(verlauf);
    for (uint32_t recno = 1; recno <= verlauf.record_count(); ++recno) {
        const std::string_view besuch = felder.bytes(recno);
        if (!felder.deleted(besuch) && !felder.is_empty(besuch, med_sd)) return true;   // carried before, or in use
    }
    std::optional<xbase::Table> medikat;
    std::optional<xbase::Order> medikation;
    if (odbupdate.tabelleVorhanden("medikat")) medikat.emplace(odbupdate.oeffneDaten("medikat"));
    if (medikat && medikat->has_field("sd_lthyrox")) medikation.emplace(medikat->order("auf_dat"));
    const size_t med_frei = verlauf.field_index("med_frei");
    for (uint32_t recno = 1; recno <= verlauf.record_count(); ++recno) {
        const std::string_view gelesen = felder.bytes(recno);
        if (felder.deleted(gelesen) || felder.is_empty(gelesen, med_frei)) continue;
        xbase::Record besuch = verlauf.record(recno);
        const xbase::Value wert = besuch.get(med_frei);
        besuch.set(med_sd, wert);
        if (!medikation) continue;
        if (auto eintrag = medikation->find(besuch)) eintrag->set("sd_lthyrox", wert);
    }
    return true;
}

bool uebernahmefreiefelder::beschriftungsquelleVorhanden(const Freifeld& zeile) {
    return odbupdate.tabelleVorhanden(zeile.ausEinstellungen ? "system\\diction" : "system\\einheit");
}

std::string uebernahmefreiefelder::beschriftung(const Freifeld& zeile) {
    if (!zeile.ausEinstellungen) return alltrim(ladefeldnameeinheit(zeile.beschriftungsfeld));
    // Settings of a release without that free field hold no caption for it.
    auto d_ict = odbupdate.oeffneDaten("system\\diction");
    if (!d_ict.has_field(zeile.beschriftungsfeld)) return "";
    return alltrim(odbupdate.getdict(zeile.beschriftungsfeld).text());
}

namespace {

// The visit records of a patient that are not marked deleted, by date.
struct Besuch {
    xbase::Date datum;
    uint32_t recno;
    std::string art;
};

// Read in physical order and sorted by date: the order of the tag auf_dat
// (patient, date, then record number) without reading the records in it.
std::map<int64_t, std::vector<Besuch>> besucheJePatient(xbase::Table& verlauf) {
    std::map<int64_t, std::vector<Besuch>> besuche;
    const size_t pat_nr = verlauf.field_index("pat_nr"), auf_dat = verlauf.field_index("auf_dat"),
                 art = verlauf.field_index("art");
    const xbase::RecordFields felder(verlauf);
    std::vector<Besuch>* patient = nullptr;
    int64_t letzter = 0;
    for (uint32_t recno = 1; recno <= verlauf.record_count(); ++recno) {
        const std::string_view b = felder.bytes(recno);
        if (felder.deleted(b)) continue;
        // Records of one patient mostly follow each other: the map is asked
        // when the patient changes.
        const int64_t nummer = felder.integer(b, pat_nr);
        if (!patient || nummer != letzter) patient = &besuche[nummer], letzter = nummer;
        patient->push_back({felder.date(b, auf_dat), recno, klinisch::besuchsart(std::string(felder.text(b, art)))});
    }
    for (auto& [patient, liste] : besuche)
        std::stable_sort(liste.begin(), liste.end(), [](const Besuch& a, const Besuch& b) { return a.datum < b.datum; });
    return besuche;
}

// The first visit of the source date of one of `arten`; else the first of
// the nearest other date (the later one on equal distance), with `anderesDatum` set.
std::optional<uint32_t> zielbesuch(const std::vector<Besuch>& besuche, xbase::Date datum,
                                   const std::vector<std::string>& arten, bool& anderesDatum) {
    auto passt = [&](const Besuch& b) { return std::find(arten.begin(), arten.end(), b.art) != arten.end(); };
    const Besuch* naechster = nullptr;
    for (const Besuch& b : besuche) {
        if (!passt(b)) continue;
        if (b.datum == datum) {
            anderesDatum = false;
            return b.recno;
        }
        if (!naechster) {
            naechster = &b;
            continue;
        }
        const int abstand = std::abs(b.datum.julian - datum.julian);
        const int bisher = std::abs(naechster->datum.julian - datum.julian);
        if (abstand < bisher || (abstand == bisher && b.datum > naechster->datum)) naechster = &b;
    }
    if (!naechster) return std::nullopt;
    anderesDatum = true;
    return naechster->recno;   // visits are in date order: the first of its date
}

}  // namespace

// The rows write only their target fields: the visits, their days and
// types stay as they were read.
struct uebernahmefreiefelder::Besuche {
    std::map<int64_t, std::vector<Besuch>> jePatient;
};

const uebernahmefreiefelder::Besuche& uebernahmefreiefelder::besuche(xbase::Table& verlauf) {
    if (!besuche_) besuche_ = std::make_shared<const Besuche>(Besuche{besucheJePatient(verlauf)});
    return *besuche_;
}

namespace {

// Whether a text fits the field: a memo takes any length, a character
// field its width.
bool passt(const xbase::Table& tabelle, std::string_view feld, const std::string& text) {
    const xbase::FieldDef& def = tabelle.fields()[*tabelle.find_field(feld)];
    return def.is_memo() || text.size() <= def.length;
}

}  // namespace

void uebernahmefreiefelder::uebertrage(const Freifeld& zeile, const std::string& text) {
    // A data directory without the source table or its value field has no values to carry.
    if (!odbupdate.tabelleVorhanden(zeile.quelltabelle)) return;
    auto quelle = odbupdate.oeffneDaten(zeile.quelltabelle);
    auto verlauf = odbupdate.oeffneDaten("verlauf");
    if (!quelle.has_field(zeile.wertfeld) || !verlauf.has_field(zeile.zielfeld)) return;
    const auto& jePatient = besuche(verlauf).jePatient;
    const size_t wertfeld = quelle.field_index(zeile.wertfeld), pat_nr = quelle.field_index("pat_nr"),
                 auf_dat = quelle.field_index("auf_dat"), zielfeld = verlauf.field_index(zeile.zielfeld);
    const xbase::RecordFields felder(quelle);
    for (uint32_t recno = 1; recno <= quelle.record_count(); ++recno) {
        const std::string_view gelesen = felder.bytes(recno);
        if (felder.deleted(gelesen) || felder.is_empty(gelesen, wertfeld)) continue;
        const int64_t patientennummer = felder.integer(gelesen, pat_nr);
        if (patientennummer <= 0) continue;
        const xbase::Date datum = felder.date(gelesen, auf_dat);
        const std::string wert = (this->*zeile.umwandlung)(quelle.record(recno), zeile.wertfeld, datum);
        auto patient = jePatient.find(patientennummer);
        if (patient == jePatient.end()) continue;
        bool anderesDatum = false;
        auto ziel = zielbesuch(patient->second, datum, zeile.besuchsarten, anderesDatum);
        if (!ziel) continue;
        std::string eintrag = text + ": " + wert;
        if (anderesDatum) eintrag += " (" + tagesdatum(datum) + ")";
        xbase::Record besuch = verlauf.record(*ziel);
        const std::string bisher = besuch.str(zielfeld);
        const std::string neu = freitext_hinzu(bisher, eintrag);
        if (neu == bisher) continue;
        // A cut line would lose the value's end or the line itself: the
        // value stays in its field, and the error file says so.
        if (!passt(verlauf, zeile.zielfeld, neu)) {
            meldeZuLang(besuch, zeile, eintrag);
            continue;
        }
        besuch.set(zielfeld, neu);
    }
}

void uebernahmefreiefelder::meldeZuLang(const xbase::Record& besuch, const Freifeld& zeile,
                                         const std::string& eintrag) {
    schreibeFehlerzeile(fehler(odbupdate.pfadDaten("verlauf") + ": the line \"" + eintrag + "\" does not fit " +
                               zeile.zielfeld + " of the visit of patient " + std::to_string(besuch.integer("pat_nr")) +
                               " on " + tagesdatum(besuch.date("auf_dat")) + "; the value stays in " +
                               zeile.quelltabelle + "." + zeile.wertfeld));
}

void uebernahmefreiefelder::uebernahme() {
    for (const Freifeld& zeile : freifelder()) {
        if (!beschriftungsquelleVorhanden(zeile)) {
            // A transfer set from a clinic without these captions: values nobody can read.
            if (odbupdate._patiententransfer) leere(zeile);
            continue;
        }
        const std::string text = beschriftung(zeile);
        if (text.empty()) continue;
        if (zeile.ausnahme && (this->*zeile.ausnahme)(text)) continue;
        uebertrage(zeile, erstellebeschriftungfreifeld(text, zeile.erweiterung));
    }
}

void uebernahmefreiefelder::leereFelder() {
    for (const Freifeld& zeile : freifelder()) leere(zeile);
}

void uebernahmefreiefelder::leere(const Freifeld& zeile) {
    if (!odbupdate.tabelleVorhanden(zeile.quelltabelle)) return;
    auto quelle = odbupdate.oeffneDaten(zeile.quelltabelle);
    if (!quelle.has_field(zeile.wertfeld)) return;
    for (xbase::Record satz : quelle.records())
        if (satz.integer("pat_nr") >= 0 && !satz.is_empty(zeile.wertfeld)) satz.set(zeile.wertfeld, xbase::Value(""));
}

void dbupdate::ueberahmefreiefelder() {
    erstellebenachrichtigung("wbInstUpdateDatenbankUebernahmeFreiDefinierbar", _nachricht);
    const bool beide = tabelleVorhanden("system\\einheit") && tabelleVorhanden("system\\diction");
    if (!beide && !_patiententransfer) return;
    uebernahmefreiefelder freiefelder(*this);
    // Carried once: a line that the clinic removed later is not added again.
    einmalig("freiefelder_uebernahme", [&] { freiefelder.uebernahme(); });
}
