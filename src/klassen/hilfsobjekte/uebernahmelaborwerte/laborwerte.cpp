#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwerte.h"

#include <algorithm>
#include <cstdlib>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"
#include "xbase/record_fields.h"

namespace {

// The value of a text that matches the number pattern, when greater than 0.
std::optional<double> positiveZahl(const std::string& text, const std::regex& muster) {
    if (!std::regex_match(text, muster)) return std::nullopt;
    const double wert = std::strtod(text.c_str(), nullptr);
    if (!(wert > 0)) return std::nullopt;
    return wert;
}

// One value row: the examination, the parameter in upper case, the source's
// signature and what the value gave.
void zeile(xbase::Table& calias, double nlabid, std::string_view cfeld, const xbase::Value& csignatur,
           const Laborangabe& angabe) {
    xbase::NamedValues werte = {{"lab_id", nlabid}, {"laborwert", xbase::upper_1252(cfeld)}, {"signatur", csignatur}};
    for (auto& feld : angabe.felder()) werte.push_back(std::move(feld));
    calias.append(werte);
}

}  // namespace

xbase::NamedValues Laborangabe::felder() const {
    xbase::NamedValues werte;
    jedesFeld([&](Wertfeld feld, xbase::Value wert) {
        werte.emplace_back(std::string(feldname[static_cast<size_t>(feld)]), std::move(wert));
    });
    return werte;
}

laborwerte::laborwerte(std::initializer_list<const char*> felder) {
    for (const char* feld : felder) hinzufuegen(laborwert(feld));
}

void laborwerte::hinzufuegen(laborwert wert) {
    _parameter.push_back(xbase::upper_1252(wert._name_labor));
    _werte.push_back(std::move(wert));
}

std::regex laborwerte::zahlenmuster() { return std::regex(R"(^\d*\.?\d*$)"); }

laborwerte::Spalten::Spalten(const laborwerte& liste, const xbase::Table& tabelle) : _felder(tabelle) {
    for (uint16_t feld = 0; feld < liste._werte.size(); ++feld) {
        const auto index = tabelle.find_field(liste._werte[feld]._name_labor);
        if (!index) continue;
        const xbase::FieldDef& def = tabelle.fields()[*index];
        if (def.is_numeric() || def.is_text()) _spalten.push_back({feld, *index, def.is_numeric()});
    }
}

void laborwerte::uebernahmeWerte(const xbase::Record& quelle, const Spalten& spalten, std::vector<Quellwert>& ziel,
                                 const std::regex& oregexp) const {
    // The filled fields first, from the record's bytes as stored, before
    // any field is decoded; a field never filled is neither a number above
    // 0 nor a text.
    const std::string_view satz = spalten._felder.bytes(quelle.recno());
    std::vector<const Spalten::Spalte*>& gefuellt = spalten._gefuellt;
    gefuellt.clear();
    for (const Spalten::Spalte& s : spalten._spalten)
        if (!spalten._felder.is_blank(satz, s.index)) gefuellt.push_back(&s);
    for (const Spalten::Spalte* s : gefuellt) {
        if (s->numerisch) {
            const double wert = quelle.number(s->index);
            if (wert > 0) ziel.push_back({s->feld, Laborangabe::ausZahl(wert)});
        } else {
            const std::string text = alltrim(quelle.str(s->index));
            if (!text.empty()) ziel.push_back({s->feld, textwert(text, oregexp)});
        }
    }
}

void laborwerte::uebernahme_numerisch(xbase::Table& calias, double nlabid, double nwert, std::string_view cfeld,
                                      const xbase::Value& csignatur) {
    if (nwert > 0) zeile(calias, nlabid, cfeld, csignatur, Laborangabe::ausZahl(nwert));
}

void laborwerte::uebernahme_text(xbase::Table& calias, double nlabid, const std::string& cwert,
                                 std::string_view cfeld, const xbase::Value& csignatur, const std::regex& oregexp) {
    zeile(calias, nlabid, cfeld, csignatur, textwert(cwert, oregexp));
}

// A number greater than 0 (decimal comma or point) as the value; after "<"
// or ">" a titre as text or a number greater than 0 as the value, with the
// sign; anything else the text as read.
Laborangabe laborwerte::textwert(const std::string& cwert, const std::regex& oregexp) {
    std::string punkt = cwert;
    std::replace(punkt.begin(), punkt.end(), ',', '.');
    if (auto wert = positiveZahl(punkt, oregexp)) return Laborangabe::ausZahl(*wert);
    if (punkt[0] == '<' || punkt[0] == '>') {
        const std::string rest = alltrim(std::string_view(punkt).substr(1));
        if (rest.find(':') != std::string::npos) return Laborangabe::ausText(rest, punkt[0]);
        if (auto wert = positiveZahl(rest, oregexp)) return Laborangabe::ausZahl(*wert, punkt[0]);
    }
    return Laborangabe::ausText(cwert);
}
