// updatepumpe, updateict: the pump and intensified-therapy rows get the flag
// whether carbohydrates are counted in grams where it was never set, and,
// in a table that has no grams-per-unit values at all, those values from the
// units per carbohydrate unit and the visit's carbohydrate unit.
// schreibfehleraid: the misspelt name of an automated insulin delivery
// system is corrected in the preparation fields. check_basal: the interval
// marker of the basal-rate profiles.
#include "klassen/updatedb/insulin/pflege.h"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"
#include "server/besuch.h"
#include "xbase/codepage.h"

namespace insulin {

double berechnegkh(double einheiten, double gramm) {
    if (einheiten <= 0 || gramm <= 0) return 0;
    return std::round(gramm / einheiten * 100) / 100;
}

std::string ersetzeAID(std::string_view praep) {
    std::string text(praep);
    if (xbase::lower_1252(text).find("diabeloob") == std::string::npos) return text;
    constexpr std::string_view falsch = "Diabeloob", richtig = "Diabeloop";
    for (size_t pos = text.find(falsch); pos != std::string::npos; pos = text.find(falsch, pos + richtig.size()))
        text.replace(pos, falsch.size(), richtig);
    return text;
}

}  // namespace insulin

namespace {

// The 14 grams-per-unit fields with the units-per-carbohydrate-unit field beside each.
std::vector<std::pair<std::string, std::string>> grammfelder() {
    std::vector<std::pair<std::string, std::string>> paare;
    for (int slot = 0; slot < insulin::anzahlMahlzeiten; ++slot)
        for (const char* seite : {"b", "e"}) {
            const std::string s = insulin::mahlzeit(slot) + seite;
            paare.emplace_back("gkh_" + s, "ebe_" + s);
        }
    return paare;
}

// Whether some row already has grams-per-unit values: the maxima of the
// 14 fields over the table do not add up to 0.
bool hatGrammwerte(xbase::Table& tabelle, const std::vector<std::pair<std::string, std::string>>& paare) {
    std::vector<double> maxima(paare.size(), 0);
    bool erste = true;
    for (xbase::Record zeile : tabelle.records()) {
        if (zeile.deleted()) continue;
        for (size_t i = 0; i < paare.size(); ++i) {
            const double wert = zeile.number(paare[i].first);
            maxima[i] = erste ? wert : std::max(maxima[i], wert);
        }
        erste = false;
    }
    double summe = 0;
    for (double m : maxima) summe += m;
    return erste || summe != 0;
}

// Grams of carbohydrate per carbohydrate unit by unit name, from the `be`
// rows of einheitparms; the plain units BE, KE and KHE have none.
std::unordered_map<std::string, double> grammJeEinheit(xbase::Table& einheitparms) {
    std::unordered_map<std::string, double> faktoren;
    for (xbase::Record zeile : einheitparms.records()) {
        if (zeile.deleted() || xbase::lower_1252(alltrim(zeile.text("parameter"))) != "be") continue;
        const std::string einheit = alltrim(zeile.text("einheit"));
        if (einheit == "BE" || einheit == "KE" || einheit == "KHE") continue;
        faktoren.try_emplace(einheit, zeile.number("faktor"));   // the first row of a unit counts
    }
    return faktoren;
}

}  // namespace

void dbupdate::updateInsulinGKH(std::string_view tabellenname) {
    auto tabelle = oeffneDaten(tabellenname);
    const xbase::Value rechnegkh = getdict("rechnegkh");
    const size_t flag = tabelle.field_index("rechnegkh");
    for (xbase::Record zeile : tabelle.records())
        if (!zeile.deleted() && zeile.is_blank(flag)) zeile.set(flag, xbase::Value(rechnegkh.logical()));

    const auto paare = grammfelder();
    if (hatGrammwerte(tabelle, paare)) return;
    auto verlauf = oeffneDaten("verlauf");
    auto einheitparms = oeffneDaten("system\\einheitparms");
    const auto faktoren = grammJeEinheit(einheitparms);
    // The visit of a row through one pass over the visits, not a search from
    // the top for every row.
    const server::Besuchszeilen besuche(verlauf);
    for (xbase::Record zeile : tabelle.records()) {
        if (zeile.deleted()) continue;
        const auto besuch = besuche.erste(zeile.integer("pat_nr"), zeile.date("auf_dat"));
        if (!besuch) continue;
        const auto faktor = faktoren.find(alltrim(besuch->text("einh_be")));
        if (faktor == faktoren.end()) continue;
        insulin::Felder felder;
        for (const auto& [gkh, ebe] : paare)
            insulin::dazu(felder, gkh, insulin::berechnegkh(zeile.number(ebe), faktor->second));
        insulin::schreibe(zeile, felder);
    }
}

void dbupdate::updatepumpe() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#pumpe", _nachrichtparameter);
    updateInsulinGKH("pumpe");
}

void dbupdate::updateict() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#ict", _nachrichtparameter);
    updateInsulinGKH("ict");
}

void dbupdate::schreibfehleraid() {
    const std::pair<const char*, std::pair<const char*, const char*>> listen[] = {
        {"verlauf", {"praep", "e_praep"}}, {"pumpe", {"praep_b", "praep_e"}}, {"minimalins", {"b_praep", "e_praep"}}};
    for (const auto& [name, felder] : listen) {
        auto tabelle = oeffneDaten(name);
        for (xbase::Record zeile : tabelle.records()) {
            if (zeile.deleted()) continue;
            insulin::Felder neu;
            for (const char* feld : {felder.first, felder.second}) {
                const std::string alt = zeile.text(feld), korrigiert = insulin::ersetzeAID(alt);
                if (korrigiert != alt) insulin::dazu(neu, feld, korrigiert);
            }
            if (!neu.empty()) insulin::schreibe(zeile, neu);
        }
    }
}

// check_basal: a basal-rate profile without its interval marker gets 1 when
// the 24 odd-numbered values add up to 0, else -1. A data directory without
// the profile table has nothing to mark.
void dbupdate::check_basal(std::string_view table) {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + holeVerzeichnisBearbeitungDaten() +
                                 std::string(table),
                             _nachrichtparameter);
    if (!tabelleVorhanden(table)) return;
    auto profile = oeffneDaten(table);
    std::vector<size_t> werte;
    for (int nummer = 1; nummer <= 47; nummer += 2) werte.push_back(profile.field_index("bas_" + std::to_string(nummer)));
    const size_t intervall = profile.field_index("intervall");
    for (xbase::Record profil : profile.records()) {
        if (profil.deleted() || profil.number(intervall) != 0) continue;
        double summe = 0;
        for (size_t feld : werte) summe += profil.number(feld);
        profil.set(intervall, summe == 0 ? 1 : -1);
    }
}
