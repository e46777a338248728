// updateinsulinverlauf: on every run the summaries that follow from the
// therapy-kind tables are computed again (free schema, premix shares,
// morning and noon types of the intensified therapy), and the type of a
// zero additional dose becomes "---". updateinsulinfrei: free-schema
// injections with the placeholder visit date get the day of the injection.
#include <cmath>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"
#include "klassen/updatedb/insulin/insulintypen.h"
#include "klassen/updatedb/insulin/umwandlunginsulintherapie.h"
#include "server/besuch.h"
#include "server/freischema.h"
#include "xbase/blanks.h"
#include "xbase/record_fields.h"

using insulin::Felder;
using insulin::Seitenspalten;
using insulin::Werte;

namespace {

// Morning and noon types of an intensified row: the main slot's type
// unless a snack slot has an analogue and the main slot has not.
// `f`: the slot fields of the side in the intensified table.
Werte intensivtypen(const insulintypen& typen, const xbase::Record& zeile, const Seitenspalten& s,
                    const server::Spalten& f) {
    using insulin::Slotwert;
    // Meal slots: fr 0, zm1 1, zm2 2 (morning), mi 3, zm3 4 (noon).
    auto summe = [&](Slotwert wert, std::initializer_list<int> slots) {
        double n = 0;
        for (int slot : slots) n += zeile.number(f[insulin::slotindex(wert, slot)]);
        return n;
    };
    auto liste = [&](Slotwert wert, std::initializer_list<int> slots) {
        return [&zeile, &f, wert, slots] {
            std::vector<std::string> t;
            for (int slot : slots) t.push_back(zeile.text(f[insulin::slotindex(wert, slot)]));
            return t;
        };
    };
    return {{s.kurztyp(0), typen.holeinsulintyp(kategorieKurz, summe(Slotwert::ebe, {0, 1, 2}), liste(Slotwert::typa, {0, 1, 2}))},
            {s.kurztyp(1), typen.holeinsulintyp(kategorieKurz, summe(Slotwert::ebe, {3, 4}), liste(Slotwert::typa, {3, 4}))},
            {s.langtyp(0), typen.holeinsulintyp(kategorieLang, summe(Slotwert::verz, {0, 1, 2}), liste(Slotwert::typk, {0, 1, 2}))},
            {s.langtyp(1), typen.holeinsulintyp(kategorieLang, summe(Slotwert::verz, {3, 4}), liste(Slotwert::typk, {3, 4}))}};
}

// Writes only what differs, so that a run that finds everything current
// leaves the visit as it is.
void schreibeGeaendert(const insulin::Schreiber& schreiber, const xbase::RecordFields& lesen, xbase::Record& besuch,
                       Werte werte) {
    Werte geaendert;
    const xbase::Table& verlauf = besuch.table();
    for (auto& [feld, wert] : werte) {
        // The visit's stored bytes, read again after each Value read.
        const std::string_view satz = lesen.bytes(besuch.recno());
        bool gleich;
        if (wert.kind() == xbase::Value::Kind::Number) {
            gleich = !lesen.is_blank(satz, feld) &&
                     lesen.number(satz, feld) == insulin::gerundet(wert.number(), verlauf.fields()[feld].decimals);
        } else if (const std::string* neu = wert.text_if();
                   neu && verlauf.fields()[feld].type == xbase::ftype::Character) {
            // A character field's text read without a Value: the same text
            // the comparison below reads from it.
            gleich = xbase::trim_blanks(lesen.text(satz, feld)) == xbase::trim_blanks(*neu);
        } else {
            const xbase::Value alt = besuch.get(feld);
            const std::string* altText = alt.text_if();
            const std::string* neuText = wert.text_if();
            gleich = altText && neuText ? xbase::trim_blanks(*altText) == xbase::trim_blanks(*neuText)
                                        : alltrim(alt.text()) == alltrim(wert.text());
        }
        if (gleich) continue;
        if (geaendert.empty()) geaendert.reserve(werte.size());
        geaendert.emplace_back(feld, std::move(wert));
    }
    if (!geaendert.empty()) schreiber.schreibe(besuch, std::move(geaendert));
}

}  // namespace

Felder dbupdate::berechnefelderfreiesschema(const server::Freischema& schema, const xbase::Record& besuch,
                                            char seite) const {
    const Seitenspalten s(besuch.table(), seite);
    return insulin::alsFelder(besuch.table(), umwandlunginsulintherapie::freiesSchema(
                                                  schema, besuch.integer("pat_nr"), besuch.date("auf_dat"), s));
}

namespace {

// The tables the recomputation reads, each with its rows by visit.
struct Verlaufsquellen {
    const server::Freischema& freischema;
    const server::Besuchszeilen& mischins;
    const umwandlunginsulintherapie& umwandlung;
    const server::Besuchszeilen& ict;
    const insulintypen& typen;
};

// Premix sides: the short/long split and the types of the four slots, the
// smart-pen entry, and for side b the deviation flag.
void mischanteile(const Verlaufsquellen& q, const xbase::Record& besuch, int64_t pat_nr, xbase::Date datum, bool b,
                  bool e, Werte& werte) {
    const auto zeile = q.mischins.erste(pat_nr, datum);
    if (!zeile) return;
    for (char seite : {'b', 'e'}) {
        if (!(seite == 'b' ? b : e)) continue;
        const Seitenspalten& s = q.umwandlung.seitenspalten(seite);
        const server::Spalten& quelle = q.umwandlung.mischspalten(zeile->table(), seite);
        insulin::anhaengen(werte, q.umwandlung.mischanteile(besuch, *zeile, seite));
        insulin::dazu(werte, s.smrtpn(), zeile->get(quelle[insulin::mischSmartpen]));
        if (seite == 'b') insulin::dazu(werte, s.ins_abw(), zeile->get(quelle[insulin::mischAbweichung]));
    }
}

void intensivanteile(const Verlaufsquellen& q, int64_t pat_nr, xbase::Date datum, bool b, bool e, Werte& werte) {
    const auto zeile = q.ict.erste(pat_nr, datum);
    if (!zeile) return;
    for (char seite : {'b', 'e'})
        if (seite == 'b' ? b : e)
            insulin::anhaengen(werte, intensivtypen(q.typen, *zeile, q.umwandlung.seitenspalten(seite),
                                                    q.umwandlung.slotspalten(zeile->table(), seite)));
}

}  // namespace

// The four recomputations touch different fields of a visit (each side has
// one kind code), so they are done in one pass with one write per visit.
void dbupdate::updateinsulinverlauf() {
    auto verlauf = oeffneDaten("verlauf");
    auto freiins = oeffneDaten("freiins");
    auto mischins = oeffneDaten("mischins");
    auto insmisch = oeffneDaten("system\\insmisch");
    auto ict = oeffneDaten("ict");
    auto insultyp = oeffneDaten("system\\insultyp");
    const server::Freischema freischema(freiins);
    const server::Besuchszeilen mischzeilen(mischins), ictzeilen(ict);
    const umwandlunginsulintherapie umwandlung(insmisch, verlauf);
    const insulintypen typen(insultyp);
    const Verlaufsquellen quellen{freischema, mischzeilen, umwandlung, ictzeilen, typen};
    const size_t art_bis = verlauf.field_index("art_bis"), art_emp = verlauf.field_index("art_emp"),
                 pat_nr = verlauf.field_index("pat_nr"), auf_dat = verlauf.field_index("auf_dat");
    const Seitenspalten* seiten[] = {&umwandlung.seitenspalten('b'), &umwandlung.seitenspalten('e')};
    // The additional dose and its type of each side.
    const size_t dosis[] = {verlauf.field_index(insulin::seitenfelder('b').wi_dosis),
                            verlauf.field_index(insulin::seitenfelder('e').wi_dosis)};
    const size_t dosistyp[] = {verlauf.field_index(insulin::seitenfelder('b').wi_typ),
                               verlauf.field_index(insulin::seitenfelder('e').wi_typ)};
    const insulin::Schreiber schreiber(verlauf);
    auto neuBerechnet = [](const std::string& code) { return code == "2" || code == "3" || code == "5"; };
    // The visit's own fields read from its stored bytes.
    const xbase::RecordFields lesen(verlauf);
    for (xbase::Record besuch : verlauf.records()) {
        std::string_view satz = lesen.bytes(besuch.recno());
        if (xbase::RecordFields::deleted(satz)) continue;
        const std::string b = alltrim(lesen.text(satz, art_bis)), e = alltrim(lesen.text(satz, art_emp));
        Werte werte;
        if (neuBerechnet(b) || neuBerechnet(e)) {
            // Room for the recomputed fields of both sides at once.
            werte.reserve(96);
            const int64_t patient = lesen.integer(satz, pat_nr);
            const xbase::Date datum = lesen.date(satz, auf_dat);
            for (char seite : {'b', 'e'})
                // A side without injections keeps what it holds (it may have
                // been entered by hand); the others follow their rows.
                if ((seite == 'b' ? b : e) == "5" && !freischema.zeilen(patient, datum, seite).empty())
                    insulin::anhaengen(werte, umwandlunginsulintherapie::freiesSchema(freischema, patient, datum,
                                                                                      *seiten[seite == 'e']));
            if (b == "2" || e == "2") mischanteile(quellen, besuch, patient, datum, b == "2", e == "2", werte);
            if (b == "3" || e == "3") intensivanteile(quellen, patient, datum, b == "3", e == "3", werte);
        }
        satz = lesen.bytes(besuch.recno());   // the recomputation read other records
        for (int seite = 0; seite < 2; ++seite)
            if (lesen.number(satz, dosis[seite]) == 0 &&
                xbase::trim_blanks(lesen.text(satz, dosistyp[seite])) != insulin::keinTyp)
                insulin::dazu(werte, seiten[seite]->wi_typ(), insulin::keinTyp);
        if (!werte.empty()) schreibeGeaendert(schreiber, lesen, besuch, std::move(werte));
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
