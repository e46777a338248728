// updateinsulinkumulativ: every visit side whose insulin summary is still
// empty gets it from the row of its therapy-kind table, all of side b
// before side e. A side once filled is never converted again.
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"
#include "klassen/updatedb/insulin/umwandlunginsulintherapie.h"
#include "server/besuch.h"
#include "server/freischema.h"
#include "xbase/record_fields.h"

namespace {

// The five therapy-kind tables of the data directory, each with its rows
// by visit read in one pass; the free schema grouped by visit.
class Therapietabellen {
public:
    explicit Therapietabellen(const dbupdate& d)
        : mischins_(d.oeffneDaten("mischins")), ict_(d.oeffneDaten("ict")), pumpe_(d.oeffneDaten("pumpe")),
          freiins_(d.oeffneDaten("freiins")), minimalins_(d.oeffneDaten("minimalins")), zeilenMischins_(mischins_),
          zeilenIct_(ict_), zeilenPumpe_(pumpe_), zeilenMinimalins_(minimalins_), freischema_(freiins_) {}

    // The summary of the side when its kind code is 2 to 6 and its kind
    // table has a row for the visit (patient, day); nothing otherwise.
    insulin::Werte wandle(umwandlunginsulintherapie& u, const xbase::Record& besuch, const std::string& code,
                           int64_t pat_nr, xbase::Date datum, char seite) const {
        auto zeile = [&](const server::Besuchszeilen& zeilen, const char* name) {
            u.caliastabelle = name;
            return zeilen.erste(pat_nr, datum);
        };
        if (code == "2") {
            if (auto z = zeile(zeilenMischins_, "mischins")) return u.mischins(besuch, *z, seite);
        } else if (code == "3") {
            if (auto z = zeile(zeilenIct_, "ict")) return u.ict(*z, seite);
        } else if (code == "4") {
            if (auto z = zeile(zeilenPumpe_, "pumpe")) return u.pumpe(*z, seite);
        } else if (code == "5") {
            u.caliastabelle = "freiins";
            if (freischema_.hatBesuch(pat_nr, datum))
                return umwandlunginsulintherapie::freiesSchema(freischema_, pat_nr, datum, u.seitenspalten(seite));
        } else if (code == "6") {
            if (auto z = zeile(zeilenMinimalins_, "minimalins")) return u.minimal(*z, seite);
        }
        return {};
    }

private:
    xbase::Table mischins_, ict_, pumpe_, freiins_, minimalins_;
    server::Besuchszeilen zeilenMischins_, zeilenIct_, zeilenPumpe_, zeilenMinimalins_;
    server::Freischema freischema_;
};

}  // namespace

// Side b and side e of a visit are written together: a conversion of one
// side reads nothing the other writes, so this ends as doing all of side b
// before side e, with one write per visit.
void dbupdate::updateinsulinkumulativ() {
    auto verlauf = oeffneDaten("verlauf");
    Therapietabellen arten(*this);
    auto insmisch = oeffneDaten("system\\insmisch");
    umwandlunginsulintherapie umwandlung(insmisch, verlauf);
    const insulin::Schreiber schreiber(verlauf);
    const insulin::Summenfelder b(verlauf, insulin::seitenfelder('b')), e(verlauf, insulin::seitenfelder('e'));
    const size_t pat_nr = verlauf.field_index("pat_nr"), auf_dat = verlauf.field_index("auf_dat"),
                 art_bis = verlauf.field_index(insulin::seitenfelder('b').art),
                 art_emp = verlauf.field_index(insulin::seitenfelder('e').art);
    // Only kind codes 2 to 6 are converted: a side with another code is
    // passed over before its summary is read.
    auto umzuwandeln = [](const std::string& code) { return code.size() == 1 && code[0] >= '2' && code[0] <= '6'; };
    // The tests of a visit read its stored bytes once.
    const xbase::RecordFields lesen(verlauf);
    for (xbase::Record besuch : verlauf.records()) {
        const std::string_view satz = lesen.bytes(besuch.recno());
        if (xbase::RecordFields::deleted(satz)) continue;
        const std::string codeB = alltrim(lesen.text(satz, art_bis)), codeE = alltrim(lesen.text(satz, art_emp));
        const bool seiteB = umzuwandeln(codeB) && b.leer(satz), seiteE = umzuwandeln(codeE) && e.leer(satz);
        if (!seiteB && !seiteE) continue;
        const int64_t patient = lesen.integer(satz, pat_nr);
        const xbase::Date datum = lesen.date(satz, auf_dat);
        insulin::Werte werte;
        if (seiteB) werte = arten.wandle(umwandlung, besuch, codeB, patient, datum, 'b');
        if (seiteE) insulin::anhaengen(werte, arten.wandle(umwandlung, besuch, codeE, patient, datum, 'e'));
        if (!werte.empty()) schreiber.schreibe(besuch, std::move(werte));
    }
}
