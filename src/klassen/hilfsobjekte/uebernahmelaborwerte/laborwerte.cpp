#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwerte.h"

#include <algorithm>
#include <cstdlib>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"

namespace {

// The value of a text that matches the number pattern, when greater than 0.
std::optional<double> positiveZahl(const std::string& text, const std::regex& muster) {
    if (!std::regex_match(text, muster)) return std::nullopt;
    const double wert = std::strtod(text.c_str(), nullptr);
    if (!(wert > 0)) return std::nullopt;
    return wert;
}

using Werte = std::vector<std::pair<std::string, xbase::Value>>;

// One value row: the examination, the parameter in upper case, the source's
// signature and what the value gave.
void zeile(xbase::Table& calias, double nlabid, std::string_view cfeld, const xbase::Value& csignatur,
           const Werte& wert) {
    Werte werte = {{"lab_id", nlabid}, {"laborwert", xbase::upper_1252(cfeld)}, {"signatur", csignatur}};
    werte.insert(werte.end(), wert.begin(), wert.end());
    calias.append(werte);
}

// What a text gives: a number greater than 0 (decimal comma or point) as
// the value; after "<" or ">" a titre as text or a number greater than 0 as
// the value, with the sign; anything else the text as read.
Werte textwert(const std::string& cwert, const std::regex& oregexp) {
    std::string punkt = cwert;
    std::replace(punkt.begin(), punkt.end(), ',', '.');
    if (auto wert = positiveZahl(punkt, oregexp)) return {{"wert_n", *wert}};
    if (punkt[0] == '<' || punkt[0] == '>') {
        const std::string zeichen(1, punkt[0]);
        const std::string rest = alltrim(std::string_view(punkt).substr(1));
        if (rest.find(':') != std::string::npos) return {{"zusatz", zeichen}, {"wert_c", rest}};
        if (auto wert = positiveZahl(rest, oregexp)) return {{"zusatz", zeichen}, {"wert_n", *wert}};
    }
    return {{"wert_c", cwert}};
}

}  // namespace

laborwerte::laborwerte(std::initializer_list<const char*> felder) {
    for (const char* feld : felder) hinzufuegen(laborwert(feld));
}

std::regex laborwerte::zahlenmuster() { return std::regex(R"(^\d*\.?\d*$)"); }

void laborwerte::uebernahmeWerte(xbase::Table& calias, const xbase::Record& quelle, double nlabid,
                                 const std::regex& oregexp) const {
    const xbase::Table& tabelle = quelle.table();
    const xbase::Value signatur = quelle.get("signatur");
    for (const laborwert& wert : _werte) {
        const auto index = tabelle.find_field(wert._name_labor);
        if (!index) continue;
        const xbase::FieldDef& feld = tabelle.fields()[*index];
        if (feld.is_numeric()) {
            uebernahme_numerisch(calias, nlabid, quelle.number(wert._name_labor), wert._name_labor, signatur);
        } else if (feld.is_text()) {
            const std::string text = alltrim(quelle.str(wert._name_labor));
            if (!text.empty()) uebernahme_text(calias, nlabid, text, wert._name_labor, signatur, oregexp);
        }
    }
}

void laborwerte::uebernahme_numerisch(xbase::Table& calias, double nlabid, double nwert, std::string_view cfeld,
                                      const xbase::Value& csignatur) {
    if (nwert > 0) zeile(calias, nlabid, cfeld, csignatur, {{"wert_n", nwert}});
}

void laborwerte::uebernahme_text(xbase::Table& calias, double nlabid, const std::string& cwert,
                                 std::string_view cfeld, const xbase::Value& csignatur, const std::regex& oregexp) {
    zeile(calias, nlabid, cfeld, csignatur, textwert(cwert, oregexp));
}
