// The fill rule of the einheitdef merge: the clinic's unit definitions (or
// those converted from the legacy wide table einheit), with their units
// brought to today's spellings, the release's default definitions added
// once, and every parameter completed on every definition date.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_systemtabellen.h"
#include "klassen/updatedb/klinisch/einheiten.h"
#include "xbase/codepage.h"

namespace {

using einheiten::parameterschluessel;
using Werte = std::vector<std::pair<std::string, xbase::Value>>;

// Every field of `quelle` that `ziel` has, with `ersetzt` taking the place
// of the values it names.
Werte werteFuer(const xbase::Record& quelle, const xbase::Table& ziel, const Werte& ersetzt) {
    Werte werte = ersetzt;
    for (const xbase::FieldDef& f : quelle.table().fields()) {
        if (!ziel.has_field(f.name)) continue;
        const bool gesetzt = std::any_of(ersetzt.begin(), ersetzt.end(),
                                         [&](const auto& w) { return xbase::same_name(w.first, f.name); });
        if (!gesetzt) werte.emplace_back(f.name, quelle.get(f.name));
    }
    return werte;
}

// ---- Legacy conversion ------------------------------------------------------

// The columns of the legacy table that give one parameter's definition;
// "" leaves the value empty.
struct Spalten {
    std::string einheit, stellen, ug, og;
};

// The 40 parameters of the legacy table in the order they are converted.
const char* const legacyParameter[] = {
    "chol_ldl", "chol_hdl", "urin_album", "nierefrei", "ualfrei", "bz", "uz", "chol", "tg", "hba1c",
    "sd_t4", "krea", "sd_fte", "sd_ft3", "sd_t3", "sd_tsh", "ecc", "c_pep", "fructo", "ggt",
    "got", "gpt", "gfr", "be", "sport_woch", "ak_ica", "ak_insulin", "ak_gad", "ak_ia2", "ak_nnr",
    "ak_sd_mak", "ak_sd_tak", "ak_sd_tra", "ak_glia_g", "ak_glia_a", "ak_ttga", "ak_kuhmilc", "ak_beleg",
    "ak_frei", "ak_znt8"};

// The stem of the prefixed columns: a key of 10 characters loses its last
// one so that "p", "u" or "g" and the stem fit a column name.
std::string stamm(std::string_view param) {
    return std::string(param.size() >= 10 ? param.substr(0, 9) : param);
}

Spalten spaltenFuer(std::string_view cbez, std::string_view cbez2) {
    const std::string p(cbez), s(cbez2);
    if (p == "chol_ldl" || p == "chol_hdl" || p == "tg") return {"chol", "pchol", "u" + p, "g" + p};
    if (p == "be") return {"be", "", "", ""};
    if (p == "sport_woch") return {p, "p" + s, "", ""};
    if (p == "hba1c") return {p, "p" + s, "", "g" + s};
    return {p, "p" + s, "u" + s, "g" + s};
}

// setzeeinheit: one definition row of parameter `cbez` from a legacy row.
// A column that the legacy table of an older release lacks leaves its value empty.
void setzeeinheit(xbase::Table& systemp, const xbase::Record& alt, std::string_view cbez, std::string_view cbez2) {
    const Spalten spalten = spaltenFuer(cbez, cbez2);
    Werte werte = {{"param", std::string(cbez)}};
    const std::pair<std::string_view, std::string_view> ziele[] = {
        {"datum", "datum"},           {"signatur", "signatur"},     {"einheit", spalten.einheit},
        {"stellen", spalten.stellen}, {"ug", spalten.ug},           {"og", spalten.og}};
    for (const auto& [feld, spalte] : ziele)
        if (!spalte.empty() && alt.table().has_field(spalte)) werte.emplace_back(feld, alt.get(spalte));
    systemp.append(werte);
}

// ---- Unit corrections -------------------------------------------------------

bool istEiner(std::string_view wert, std::initializer_list<std::string_view> liste) {
    return std::find(liste.begin(), liste.end(), wert) != liste.end();
}

// The unit of a definition in today's spelling.
std::string heutigeEinheit(const std::string& param, const std::string& einheit) {
    const std::string klein = xbase::lower_1252(einheit);
    if (param == "be") {
        if (einheit == "BE" || einheit.empty()) return "BE12";
        if (einheit == "KE" || einheit == "KHE") return "KE10";
    }
    if (param == "urin_album" && klein == "mg/mmolkre") return "mg/mmolKrea";
    if (param == "hba1c" && klein.find("mmol") != std::string::npos) return "mmol/mol Hb";
    if ((param == "ecc" || param == "gfr") &&
        istEiner(einheit, {"ml/1.73m\xB2", "ml/1.75m\xB2", "ml/min/1.73m\xB2", "ml/min/1.75m\xB2"}))
        return "ml/min";
    return einheit;
}

void setzeWennAnders(xbase::Record r, std::string_view feld, const std::string& wert) {
    if (r.str(feld) != wert && r.text(feld) != wert) r.set(feld, wert);
}

// Units in today's spelling, masks with a decimal point.
void korrigiereEinheiten(xbase::Table& systemp) {
    for (xbase::Record r : systemp.records()) {
        if (r.deleted()) continue;
        const std::string param = parameterschluessel(r.str("param"));
        const std::string einheit = alltrim(r.str("einheit"));
        const std::string neu = heutigeEinheit(param, einheit);
        if (neu != einheit) r.set("einheit", neu);
        std::string stellen = alltrim(r.str("stellen"));
        std::replace(stellen.begin(), stellen.end(), ',', '.');
        setzeWennAnders(r, "stellen", stellen);
    }
}

// An empty unit or mask from the first default definition of the same
// parameter (compared as written, without surrounding blanks).
void ergaenzeLeereAusVorlage(xbase::Table& systemp, xbase::Table& vorlage) {
    std::map<std::string, uint32_t> erste;
    for (xbase::Record v : vorlage.records())
        if (!v.deleted()) erste.emplace(alltrim(v.str("param")), v.recno());
    for (xbase::Record r : systemp.records()) {
        if (r.deleted()) continue;
        auto it = erste.find(alltrim(r.str("param")));
        if (it == erste.end()) continue;
        xbase::Record v = vorlage.record(it->second);
        for (const char* feld : {"einheit", "stellen"})
            if (alltrim(r.str(feld)).empty() && !alltrim(v.str(feld)).empty()) r.set(feld, v.get(feld));
    }
}

// The distinct definition dates of the live rows, ascending.
std::vector<xbase::Date> definitionsdaten(xbase::Table& systemp) {
    std::set<xbase::Date> daten;
    for (xbase::Record r : systemp.records())
        if (!r.deleted() && !r.date("datum").empty()) daten.insert(r.date("datum"));
    return {daten.begin(), daten.end()};
}

}  // namespace

void dbupdate::umwandlung_einheiten(xbase::Table& systemp) {
    if (!tabelleVorhanden("system\\einheit")) return;   // neither table: the defaults alone
    auto einheit = oeffneDaten("system\\einheit");
    std::vector<uint32_t> zeilen;
    for (xbase::Record r : einheit.records())
        if (!r.deleted() && !r.date("datum").empty()) zeilen.push_back(r.recno());
    std::stable_sort(zeilen.begin(), zeilen.end(), [&](uint32_t a, uint32_t b) {
        return einheit.record(a).date("datum") < einheit.record(b).date("datum");
    });
    for (uint32_t nr : zeilen)
        for (const char* param : legacyParameter) setzeeinheit(systemp, einheit.record(nr), param, stamm(param));
}

void dbupdate::aktualisiereeinheit(xbase::Table& systemp, xbase::Table& vorlage) {
    const std::vector<xbase::Date> daten = definitionsdaten(systemp);
    const std::string signatur = alltrim(getdict("signatur").text());
    std::set<std::string> vorhanden;
    for (xbase::Record r : systemp.records())
        if (!r.deleted()) vorhanden.insert(alltrim(r.str("param")));
    for (xbase::Record v : vorlage.records()) {
        if (v.deleted() || !vorhanden.insert(alltrim(v.str("param"))).second) continue;
        for (xbase::Date datum : daten) systemp.append(werteFuer(v, systemp, {{"datum", datum}, {"signatur", signatur}}));
    }
}

void dbupdate::ergaenzefehlendeEinheiten(xbase::Table& systemp) {
    const std::vector<xbase::Date> daten = definitionsdaten(systemp);
    // Per parameter in the order of their first row: the row of each date.
    std::vector<std::string> reihenfolge;
    std::map<std::string, std::map<xbase::Date, uint32_t>> zeilen;
    for (xbase::Record r : systemp.records()) {
        if (r.deleted() || r.date("datum").empty()) continue;
        const std::string param = parameterschluessel(r.str("param"));
        if (!zeilen.contains(param)) reihenfolge.push_back(param);
        zeilen[param].emplace(r.date("datum"), r.recno());
    }
    for (const std::string& param : reihenfolge) {
        auto& vonDatum = zeilen[param];
        if (vonDatum.size() == daten.size()) continue;
        for (xbase::Date datum : daten) {
            if (vonDatum.contains(datum)) continue;
            auto spaeter = vonDatum.upper_bound(datum);
            const uint32_t quelle = spaeter == vonDatum.begin() ? spaeter->second : std::prev(spaeter)->second;
            xbase::Record neu = systemp.append(werteFuer(systemp.record(quelle), systemp, {{"datum", datum}}));
            vonDatum.emplace(datum, neu.recno());
        }
    }
}

namespace systemtabellen_intern {

void fuelleEinheitdef(Zusammenfuehrung& z) {
    if (!z.klinikAnhaengen()) z.d.umwandlung_einheiten(z.systemp);
    korrigiereEinheiten(z.systemp);
    if (!z.hatMarkierung()) z.auslieferungAnhaengen();   // the marker record is never doubled
    ergaenzeLeereAusVorlage(z.systemp, z.sysd);
    z.d.aktualisiereeinheit(z.systemp, z.sysd);
    z.d.ergaenzefehlendeEinheiten(z.systemp);
    // Rows taken from the delivered table since hold the release's own
    // spellings, which may be the old ones ("BE"): corrected here, so that
    // the next update finds nothing left to rename.
    korrigiereEinheiten(z.systemp);
    if (!z.d._patiententransfer) {
        const std::string signatur = alltrim(z.d.getdict("signatur").text());
        for (xbase::Record r : z.systemp.records())
            if (!r.deleted() && alltrim(r.str("signatur")).empty()) r.set("signatur", signatur);
    }
    z.d.vergesseEinheitendefinitionen();
}

}  // namespace systemtabellen_intern
