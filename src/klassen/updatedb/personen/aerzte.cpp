// Doctors: salutations that older releases kept in the title column, and
// the doctor table nox_arzt with its links nox_arzt_stamm built from the
// doctor columns of the patient master table (two doctors per patient).
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/personen/zaehler.h"
#include "xbase/codepage.h"

namespace {

// A title text split into a salutation (Frau, Herr) and what remains of it.
struct Anrede {
    std::string anrede, titel;
};

// A whole text that "frau|herr" contains is a salutation, as the
// application's older releases put it; a text that begins with one is
// split ("Herr Dr. med." -> "Herr", "Dr. med.").
Anrede teileTitel(std::string_view text) {
    const std::string t = alltrim(text);
    const std::string klein = xbase::lower_1252(t);
    if (!t.empty() && std::string_view("frau|herr").find(klein) != std::string_view::npos) return {t, ""};
    for (std::string_view wort : {"frau ", "herr "})
        if (klein.starts_with(wort)) return {t.substr(0, wort.size() - 1), alltrim(t.substr(wort.size()))};
    return {"", t};
}

// The seven doctor columns of one patient, for doctor 1 or doctor 2.
constexpr int kSpalten = 7;
constexpr const char* kSpaltenname[kSpalten] = {"katitel", "karzt", "kastrasse", "kaplz", "kaort", "katel", "kafax"};
enum Spalte { Titel, Name, Strasse, Plz, Ort, Tel, Fax };

struct Arzt {
    std::array<std::string, kSpalten> text;   // as stored, trailing blanks removed
    double plzZahl = 0;                       // a numeric postal code of older data
    bool plzNumerisch = false;
    std::vector<int64_t> patienten;

    auto schluessel() const { return std::tie(text, plzZahl); }
    bool operator<(const Arzt& o) const { return schluessel() < o.schluessel(); }
    bool operator==(const Arzt& o) const { return schluessel() == o.schluessel(); }
};

Arzt arztAus(const xbase::Record& patient, const std::array<size_t, kSpalten>& felder, bool plzNumerisch) {
    Arzt a;
    for (int i = 0; i < kSpalten; ++i)
        if (i != Plz || !plzNumerisch) a.text[i] = patient.text(felder[i]);
    a.plzNumerisch = plzNumerisch;
    if (plzNumerisch) a.plzZahl = patient.number(felder[Plz]);
    return a;
}

// The distinct doctors of the patients' doctor-1 and doctor-2 columns, in
// order of the name column, each with the patients that name it.
std::vector<Arzt> kandidaten(xbase::Table& diabetik) {
    if (!diabetik.has_field("karzt1")) return {};   // a master table of the current form
    std::map<Arzt, std::set<int64_t>> aerzte;
    std::vector<std::pair<std::array<size_t, kSpalten>, bool>> seiten;
    for (const char* nummer : {"1", "2"}) {
        std::array<size_t, kSpalten> felder{};
        for (int i = 0; i < kSpalten; ++i) felder[i] = diabetik.field_index(std::string(kSpaltenname[i]) + nummer);
        seiten.push_back({felder, diabetik.fields()[felder[Plz]].is_numeric()});
    }
    for (xbase::Record patient : diabetik.records()) {
        if (patient.deleted()) continue;
        for (const auto& [felder, numerisch] : seiten)
            aerzte[arztAus(patient, felder, numerisch)].insert(patient.integer("pat_nr"));
    }
    std::vector<Arzt> liste;
    for (auto& [arzt, patienten] : aerzte) {
        liste.push_back(arzt);
        liste.back().patienten.assign(patienten.begin(), patienten.end());
    }
    std::stable_sort(liste.begin(), liste.end(), [](const Arzt& a, const Arzt& b) { return a.text[Name] < b.text[Name]; });
    return liste;
}

bool gleicherArzt(const Arzt& zeile, const Arzt& kandidat) {
    return alltrim(zeile.text[Name]) == alltrim(kandidat.text[Name]) &&
           (zeile.text[Ort] == kandidat.text[Ort] || alltrim(zeile.text[Ort]).empty() ||
            alltrim(kandidat.text[Ort]).empty());
}

// Each column takes the candidate's value where it says more.
void fuehreZusammen(Arzt& zeile, const Arzt& kandidat) {
    for (int i = 0; i < kSpalten; ++i)
        if (alltrim(kandidat.text[i]).size() > alltrim(zeile.text[i]).size()) zeile.text[i] = kandidat.text[i];
    if (zeile.plzZahl == 0) zeile.plzZahl = kandidat.plzZahl;
    zeile.patienten.insert(zeile.patienten.end(), kandidat.patienten.begin(), kandidat.patienten.end());
}

// Candidates of one name and city (or without a city) are one doctor.
std::vector<Arzt> arbeitsliste(const std::vector<Arzt>& kandidaten) {
    std::vector<Arzt> liste;
    std::map<std::string, std::vector<size_t>> jeName;
    for (const Arzt& k : kandidaten) {
        const std::string name = alltrim(k.text[Name]);
        if (name.empty()) continue;
        bool zusammengefuehrt = false;
        for (size_t i : jeName[name])
            if (gleicherArzt(liste[i], k)) {
                fuehreZusammen(liste[i], k);
                zusammengefuehrt = true;
            }
        if (zusammengefuehrt) continue;
        jeName[name].push_back(liste.size());
        liste.push_back(k);
    }
    return liste;
}

std::string plzText(const Arzt& a) {
    if (!a.plzNumerisch) return alltrim(a.text[Plz]);
    return a.plzZahl == 0 ? std::string() : xbase::number_text(a.plzZahl, 0);
}

void schreibeAerzte(xbase::Table& nox_arzt, xbase::Table& stamm, const std::vector<Arzt>& liste) {
    for (size_t i = 0; i < liste.size(); ++i) {
        const Arzt& a = liste[i];
        const int64_t a_id = static_cast<int64_t>(i + 1);
        const Anrede anrede = teileTitel(a.text[Titel]);
        nox_arzt.append({{"a_id", a_id},        {"a_anrede", anrede.anrede}, {"a_titel", anrede.titel},
                         {"a_nname", a.text[Name]}, {"a_strasse", a.text[Strasse]}, {"a_plz", plzText(a)},
                         {"a_ort", a.text[Ort]}, {"a_tel", a.text[Tel]},      {"a_fax", a.text[Fax]}});
        // A patient named by two candidates of one doctor is linked once.
        std::set<int64_t> verknuepft;
        for (int64_t pat_nr : a.patienten)
            if (verknuepft.insert(pat_nr).second) stamm.append({{"pat_nr", pat_nr}, {"a_id", a_id}});
    }
}

// German postal codes that lost their leading zero as a number.
// A table of an older form without a country field is of the clinic's country.
void ergaenzePostleitzahlen(xbase::Table& nox_arzt, const std::string& klinikland) {
    const auto a_plz = nox_arzt.find_field("a_plz"), a_land = nox_arzt.find_field("a_land");
    if (!a_plz) return;
    for (xbase::Record arzt : nox_arzt.records()) {
        if (arzt.deleted()) continue;
        std::string land = a_land ? alltrim(arzt.text(*a_land)) : std::string();
        if (land.empty()) land = klinikland;
        const std::string plz = alltrim(arzt.text(*a_plz));
        if (land == "D" && plz.size() == 4) arzt.set(*a_plz, "0" + plz);
    }
}

}  // namespace

void dbupdate::updateanrede() {
    if (!tabelleVorhanden("nox_arzt")) return;   // no doctors yet: nothing to move
    auto nox_arzt = oeffneDaten("nox_arzt", xbase::OpenMode::Exclusive);
    for (xbase::Record arzt : nox_arzt.records()) {
        if (arzt.deleted()) continue;
        const Anrede a = teileTitel(arzt.text("a_titel"));
        if (!a.anrede.empty()) arzt.set({{"a_anrede", a.anrede}, {"a_titel", a.titel}});
    }
}

// No index rebuild first: the step walks its tables and seeks in none, and
// the engine keeps the indexes of the tables it appends to current (every
// index of the data directory was built with the structure migration).
void dbupdate::copy_aerzte() {
    auto maxpat = oeffneDaten("system\\maxpat");
    auto nox_arzt = oeffneDaten("nox_arzt");
    const bool ohneZaehler = maxpat.record_count() == 0;
    xbase::Record zaehler = personen::zaehlersatz(maxpat);
    if (ohneZaehler) {
        auto diabetik = oeffneDaten("diabetik");
        zaehler.set({{"maxpat", personen::hoechsteNummer(diabetik, "pat_nr")},
                     {"maxarzt", personen::hoechsteNummer(nox_arzt, "a_id")}});
    } else if (zaehler.number("maxarzt") == 0) {
        zaehler.set("maxarzt", personen::hoechsteNummer(nox_arzt, "a_id"));
    }
    if (nox_arzt.record_count() > 0) {
        if (zaehler.number("maxarzt") > 0) ergaenzePostleitzahlen(nox_arzt, alltrim(getdict("land").text()));
        return;
    }
    std::vector<Arzt> liste;
    {
        auto diabetik = oeffneDaten("diabetik");
        liste = arbeitsliste(kandidaten(diabetik));
    }
    if (liste.empty()) return;
    auto stamm = oeffneDaten("nox_arzt_stamm");
    schreibeAerzte(nox_arzt, stamm, liste);
    zaehler.set("maxarzt", static_cast<int64_t>(liste.size()));
}
