// updateschwangerschaft: the counts of the legacy pregnancy table schwange
// move into aktschw, and each pregnancy gets the way it ended (schw_ende)
// with the week of that end, derived from the older fields. Both parts act
// only while aktschw holds none of their results yet.
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"

namespace {

constexpr const char* anzahlen[] = {"normal", "aborte", "misbild", "peri_tod"};

template <class Bedingung>
bool irgendein(xbase::Table& tabelle, Bedingung bedingung) {
    for (xbase::Record r : tabelle.records())
        if (!r.deleted() && bedingung(r)) return true;
    return false;
}

bool mitAnzahl(const xbase::Record& r) {
    for (const char* feld : anzahlen)
        if (r.number(feld) > 0) return true;
    return false;
}

bool mitAnzahltext(const xbase::Record& r) {
    for (const char* feld : anzahlen)
        if (!alltrim(r.str(feld)).empty()) return true;
    return false;
}

void uebernimmAnzahlen(xbase::Table& schwange, xbase::Table& aktschw) {
    for (xbase::Record alt : schwange.records()) {
        if (alt.deleted() || !mitAnzahltext(alt)) continue;
        xbase::Record neu = klinisch::tagessatzOderNeu(aktschw, alt);
        xbase::NamedValues werte;
        for (const char* feld : anzahlen) werte.emplace_back(feld, xbase::Value(alt.number(feld)));
        neu.set(werte);
    }
}

struct Ende {
    std::string code;
    double woche;
};

// A birth (week or weight given) ends with "g"; a miscarriage, stillbirth
// or termination marked "j" in a week not before the one so far replaces
// it, the later kind winning a tie.
Ende ende(const xbase::Record& r) {
    Ende e{"", r.number("g_woche")};
    if (r.number("g_woche") > 0 || r.number("geburtsgew") > 0) e.code = "g";
    struct Art {
        const char* merkmal;
        const char* woche;
        const char* code;
    };
    for (const Art& a : {Art{"fehlgeburt", "f_woche", "f"}, Art{"totgeburt", "t_woche", "t"},
                         Art{"abbruch", "a_woche", "a"}}) {
        if (klinisch::hatCode(r, a.merkmal, "j") && r.number(a.woche) >= e.woche) e = {a.code, r.number(a.woche)};
    }
    return e;
}

void leiteEndeAb(xbase::Table& aktschw) {
    for (xbase::Record r : aktschw.records()) {
        if (r.deleted()) continue;
        const Ende e = ende(r);
        if (e.code.empty() && e.woche == r.number("g_woche")) continue;
        r.set({{"schw_ende", xbase::Value(e.code)}, {"g_woche", xbase::Value(e.woche)}});
    }
}

}  // namespace

void dbupdate::updateschwangerschaft() {
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#aktschw", _nachrichtparameter);
    if (!tabelleVorhanden("aktschw")) return;
    auto aktschw = oeffneDaten("aktschw");
    if (!klinisch::hatFelder(aktschw, {"normal", "aborte", "misbild", "peri_tod", "g_woche", "geburtsgew",
                                       "fehlgeburt", "f_woche", "totgeburt", "t_woche", "abbruch", "a_woche",
                                       "schw_ende"}))
        return;
    if (tabelleVorhanden("schwange") && !irgendein(aktschw, mitAnzahl)) {
        auto schwange = oeffneDaten("schwange");
        if (klinisch::hatFelder(schwange, {"normal", "aborte", "misbild", "peri_tod"}))
            uebernimmAnzahlen(schwange, aktschw);
    }
    if (!irgendein(aktschw, [](const xbase::Record& r) { return !r.is_empty("schw_ende"); })) leiteEndeAb(aktschw);
}
