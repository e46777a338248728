#include "klassen/updatedb/masken/uebernahme_strukturqualitaet.h"

#include <cmath>
#include <map>
#include <cstdlib>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"

using xbase::Value;

void uebernahme_strukturqualitaet::initArray() {
    using enum Regel;
    _zuordnungen = {
        {"institut", "institut", text},     {"anerk_erw", "anerk_typ1", janein},
        {"anerk_typ2", "anerk_typ2", direkt}, {"anerk_spp", "anerk_spp", janein},
        {"qz_akd", "qz_akd", direkt},       {"qz_fqsd", "qz_fqsd", direkt},
        {"int_ddg_a", "int_ddg_a", anzahl}, {"int_ddg_s", "int_ddg_s", anzahl},
        {"ber_ddg_a", "ber_ddg_a", anzahl}, {"ber_ddg_s", "ber_ddg_s", anzahl},
        {"diet_ass_a", "diet_ass_a", anzahl}, {"diet_ass_s", "diet_ass_s", anzahl},
        {"diab_ass_a", "diab_ass_a", anzahl}, {"diab_ass_s", "diab_ass_s", anzahl},
        {"psych_a", "psych_a", anzahl},     {"psych_s", "psych_s", anzahl},
        {"sozarb_a", "sozarb_a", anzahl},   {"sozarb_s", "sozarb_s", anzahl},
        {"sozpaed_a", "sozpaed_a", anzahl}, {"sozpaed_s", "sozpaed_s", anzahl},
        {"podo_a", "podo_a", direkt},       {"podo_s", "podo_s", direkt},
        {"signatur", "signatur", kopie},    {"schul_ei_a", "schul_ea_a", janein},
        {"schul_ei_s", "schul_ea_s", janein}, {"schul_gi_a", "schul_ga_a", janein},
        {"schul_gi_s", "schul_ga_s", janein}, {"ambulant", "ambulant", janein},
        {"tel24", "tel24", janein},         {"rechtgrdl", "rechtgrdl", text},
        {"teil_dmp1", "teil_dmp1", direkt}, {"teil_dmp2", "teil_dmp2", direkt},
    };
}

namespace {

bool istZahl(const Value& v) { return v.kind() == Value::Kind::Number; }

// A text's leading number as xBase's VAL() reads it (0 when it does not
// begin with one); a number as it is.
double zahlwert(const Value& v) {
    if (!istZahl(v)) return std::strtod(alltrim(v.text()).c_str(), nullptr);
    return v.number();
}

}  // namespace

Value uebernahme_strukturqualitaet::ersetze_text(const Value& t, const Value& s) {
    const bool leer = istZahl(t) ? t.number() == 0 : alltrim(t.text()).empty();
    return leer ? s : t;
}

Value uebernahme_strukturqualitaet::ersetze_janein(const Value& t, const Value& s) {
    const std::string beide = xbase::lower_1252(alltrim(t.text() + s.text()));
    if (beide.find('j') != std::string::npos) return Value("j");
    if (beide.find('n') != std::string::npos) return Value("n");
    return Value("");
}

Value uebernahme_strukturqualitaet::ersetze_direkt(const Value&, const Value& s) { return s; }

// The sum right-aligned in the width of the target field. A sum too long
// for the field keeps the target's count rather than storing a cut number.
Value uebernahme_strukturqualitaet::ersetze_anzahl(const Value& t, const Value& s, size_t breite) {
    const std::string summe = std::to_string(static_cast<long long>(std::llround(zahlwert(t) + zahlwert(s))));
    if (summe.size() > breite) return t;
    return Value(std::string(breite - summe.size(), ' ') + summe);
}

namespace {

// A count of a wider source field, right-aligned there, would lose its
// digits when cut to the target's width: it is aligned in the target's.
Value inFeldbreite(const Value& s, const xbase::FieldDef& feld) {
    const std::string text = s.kind() == Value::Kind::Number ? std::string() : s.text();
    const std::string zahl = alltrim(text);
    if (feld.type != xbase::ftype::Character || text.size() <= feld.length || zahl.size() > feld.length) return s;
    return Value(std::string(feld.length - zahl.size(), ' ') + zahl);
}

}  // namespace

Value uebernahme_strukturqualitaet::setzeWert(const xbase::Record& paed, const xbase::Record& intern,
                                               const Zuordnung& zeile, bool neu) const {
    const Value s = intern.get(zeile.quelle);
    const xbase::FieldDef& feld = paed.table().fields()[paed.table().field_index(zeile.ziel)];
    if (neu) return zeile.regel == Regel::anzahl ? inFeldbreite(s, feld) : s;
    const Value t = paed.get(zeile.ziel);
    switch (zeile.regel) {
    case Regel::text: return ersetze_text(t, s);
    case Regel::janein: return ersetze_janein(t, s);
    case Regel::direkt: return ersetze_direkt(t, s);
    case Regel::kopie: return s;
    case Regel::anzahl: break;
    }
    if (feld.is_numeric()) return Value(zahlwert(t) + zahlwert(s));
    return ersetze_anzahl(t, s, feld.length);
}

// All fields of the record in one write.
void uebernahme_strukturqualitaet::ersetzeWerte(xbase::Record paed, const xbase::Record& intern, bool neu) const {
    xbase::NamedValues werte;
    for (const Zuordnung& zeile : _zuordnungen)
        if (paed.table().has_field(zeile.ziel) && intern.table().has_field(zeile.quelle))
            werte.emplace_back(std::string(zeile.ziel), setzeWert(paed, intern, zeile, neu));
    paed.set(werte);
}

// Every strukerw record goes into struktur: a survey date struktur lacks
// is added, one it has is merged field by field. strukerw stays in place.
void dbupdate::uebernahmestrukturqualitaetinternistisch() {
    einmalig("struktur_uebernahme", [&] {
        if (!tabelleVorhanden("strukerw")) return;
        auto paed = oeffneDaten("struktur");
        auto intern = oeffneDaten("strukerw");
        const uebernahme_strukturqualitaet zuordnung;
        std::map<xbase::Date, uint32_t> nachDatum;
        for (const xbase::Record& satz : paed.records())
            if (!satz.deleted()) nachDatum.emplace(satz.date("auf_dat"), satz.recno());
        for (const xbase::Record& quelle : intern.records()) {
            if (quelle.deleted()) continue;
            const xbase::Date datum = quelle.date("auf_dat");
            auto gefunden = nachDatum.find(datum);
            if (gefunden != nachDatum.end()) {
                zuordnung.ersetzeWerte(paed.record(gefunden->second), quelle, false);
                continue;
            }
            xbase::Record neu = paed.append({{"auf_dat", Value(datum)}});
            nachDatum.emplace(datum, neu.recno());
            zuordnung.ersetzeWerte(neu, quelle, true);
        }
    });
}
