// updateinsulinverlauf: on every run the summaries that follow from the
// therapy-kind tables are computed again (free schema, premix shares,
// morning and noon types of the intensified therapy), and the type of a
// zero additional dose becomes "---". updateinsulinfrei: free-schema
// injections with the placeholder visit date get the day of the injection.
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"
#include "klassen/updatedb/insulin/insulintypen.h"
#include "klassen/updatedb/insulin/umwandlunginsulintherapie.h"
#include "server/besuch.h"
#include "server/freischema.h"

using insulin::Felder;
using insulin::Seitenfelder;

namespace {

bool hatArt(const xbase::Record& besuch, const Seitenfelder& s, std::string_view code) {
    return alltrim(besuch.text(s.art)) == code;
}

// Morning and noon types of an intensified row: the main slot's type
// unless a snack slot has an analogue and the main slot has not.
Felder intensivtypen(const insulintypen& typen, const xbase::Record& zeile, const Seitenfelder& s) {
    const char c = s.buchstabe;
    auto f = [&](const char* praefix, const char* slot) { return std::string(praefix) + slot + c; };
    auto summe = [&](const char* praefix, std::initializer_list<const char*> slots) {
        double n = 0;
        for (const char* slot : slots) n += zeile.number(f(praefix, slot));
        return n;
    };
    auto liste = [&](const char* praefix, std::initializer_list<const char*> slots) {
        std::vector<std::string> t;
        for (const char* slot : slots) t.push_back(zeile.text(f(praefix, slot)));
        return t;
    };
    return {{s.kurztyp[0], typen.holeinsulintyp(kategorieKurz, summe("ebe_", {"fr", "zm1", "zm2"}), liste("typa_", {"fr", "zm1", "zm2"}))},
            {s.kurztyp[1], typen.holeinsulintyp(kategorieKurz, summe("ebe_", {"mi", "zm3"}), liste("typa_", {"mi", "zm3"}))},
            {s.langtyp[0], typen.holeinsulintyp(kategorieLang, summe("verz_", {"fr", "zm1", "zm2"}), liste("typk_", {"fr", "zm1", "zm2"}))},
            {s.langtyp[1], typen.holeinsulintyp(kategorieLang, summe("verz_", {"mi", "zm3"}), liste("typk_", {"mi", "zm3"}))}};
}

// Writes only what differs, so that a run that finds everything current
// leaves the visit as it is.
void schreibeGeaendert(xbase::Record& besuch, const Felder& felder) {
    Felder geaendert;
    const xbase::Table& verlauf = besuch.table();
    for (const auto& [name, wert] : felder) {
        const xbase::Value alt = besuch.get(name);
        const bool gleich = wert.kind() == xbase::Value::Kind::Number
                                ? !besuch.is_blank(name) &&
                                      alt.number() == insulin::gespeichert(verlauf, name, wert.number())
                                : alltrim(alt.text()) == alltrim(wert.text());
        if (!gleich) geaendert.push_back({name, wert});
    }
    if (!geaendert.empty()) insulin::schreibe(besuch, geaendert);
}

}  // namespace

void dbupdate::berechnefelderfreiesschema(const server::Freischema& schema, xbase::Record& besuch, char seite) {
    schreibeGeaendert(besuch, umwandlunginsulintherapie::freiesSchema(schema, besuch.integer("pat_nr"),
                                                                      besuch.date("auf_dat"), seite));
}

void dbupdate::updateinsulinverlauf() {
    auto verlauf = oeffneDaten("verlauf");
    {
        auto freiins = oeffneDaten("freiins");
        const server::Freischema schema(freiins);
        for (xbase::Record besuch : verlauf.records()) {
            if (besuch.deleted()) continue;
            for (char seite : {'b', 'e'})
                // A side without injections keeps what it holds (it may
                // have been entered by hand); the others follow their rows.
                if (hatArt(besuch, insulin::seitenfelder(seite), "5") &&
                    !schema.zeilen(besuch.integer("pat_nr"), besuch.date("auf_dat"), seite).empty())
                    berechnefelderfreiesschema(schema, besuch, seite);
        }
    }
    {
        auto mischins = oeffneDaten("mischins");
        auto insmisch = oeffneDaten("system\\insmisch");
        const umwandlunginsulintherapie umwandlung(insmisch);
        for (xbase::Record besuch : verlauf.records()) {
            const bool b = hatArt(besuch, insulin::seitenfelder('b'), "2"), e = hatArt(besuch, insulin::seitenfelder('e'), "2");
            if (besuch.deleted() || (!b && !e)) continue;
            const auto zeile = server::ersteZeileDesBesuchs(mischins, "auf_dat", besuch.integer("pat_nr"), besuch.date("auf_dat"));
            if (!zeile) continue;
            Felder felder;
            if (b) {
                felder = umwandlung.mischanteile(besuch, *zeile, 'b');
                insulin::setze(felder, "smrtpn_b", zeile->get("smrtpn_b"));
                insulin::setze(felder, "ins_abw", zeile->get("ins_abw"));
            }
            if (e) {
                for (auto& [name, wert] : umwandlung.mischanteile(besuch, *zeile, 'e')) insulin::setze(felder, name, wert);
                insulin::setze(felder, "smrtpn_e", zeile->get("smrtpn_e"));
            }
            schreibeGeaendert(besuch, felder);
        }
    }
    {
        auto ict = oeffneDaten("ict");
        auto insultyp = oeffneDaten("system\\insultyp");
        const insulintypen typen(insultyp);
        for (xbase::Record besuch : verlauf.records()) {
            const bool b = hatArt(besuch, insulin::seitenfelder('b'), "3"), e = hatArt(besuch, insulin::seitenfelder('e'), "3");
            if (besuch.deleted() || (!b && !e)) continue;
            const auto zeile = server::ersteZeileDesBesuchs(ict, "auf_dat", besuch.integer("pat_nr"), besuch.date("auf_dat"));
            if (!zeile) continue;
            Felder felder;
            if (b) felder = intensivtypen(typen, *zeile, insulin::seitenfelder('b'));
            if (e) for (auto& [name, wert] : intensivtypen(typen, *zeile, insulin::seitenfelder('e'))) insulin::setze(felder, name, wert);
            schreibeGeaendert(besuch, felder);
        }
    }
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        Felder felder;
        for (char seite : {'b', 'e'}) {
            const Seitenfelder& s = insulin::seitenfelder(seite);
            if (besuch.number(s.wi_dosis) == 0) felder.push_back({s.wi_typ, insulin::keinTyp});
        }
        schreibeGeaendert(besuch, felder);
    }
}

void dbupdate::updateinsulinfrei() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#freiins", _nachrichtparameter);
    auto freiins = oeffneDaten("freiins");
    const size_t datum = freiins.field_index("datum"), auf_dat = freiins.field_index("auf_dat");
    const xbase::Date platzhalter = xbase::Date::from_ymd(1, 1, 1);
    for (xbase::Record zeile : freiins.records())
        if (!zeile.deleted() && zeile.date(datum).julian == platzhalter.julian) zeile.set(datum, zeile.datetime(auf_dat).date());
}
