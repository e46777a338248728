// updateinsulinkumulativ: every visit side whose insulin summary is still
// empty gets it from the row of its therapy-kind table, all of side b
// before side e. A side once filled is never converted again.
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"
#include "klassen/updatedb/insulin/umwandlunginsulintherapie.h"
#include "server/besuch.h"
#include "server/freischema.h"

namespace {

// The five therapy-kind tables of the data directory, open with their
// visit tag; the free schema grouped by visit.
class Therapietabellen {
public:
    explicit Therapietabellen(const dbupdate& d)
        : mischins_(d.oeffneDaten("mischins")), ict_(d.oeffneDaten("ict")), pumpe_(d.oeffneDaten("pumpe")),
          freiins_(d.oeffneDaten("freiins")), minimalins_(d.oeffneDaten("minimalins")), freischema_(freiins_) {}

    // Converts the side of the visit when its kind code is 2 to 6 and its
    // kind table has a row for the visit.
    void wandle(umwandlunginsulintherapie& u, xbase::Record& besuch, char seite) {
        const std::string code = alltrim(besuch.text(insulin::seitenfelder(seite).art));
        const int64_t pat_nr = besuch.integer("pat_nr");
        const xbase::Date datum = besuch.date("auf_dat");
        auto zeile = [&](xbase::Table& t, const char* name) {
            u.caliastabelle = name;
            return server::ersteZeileDesBesuchs(t, "auf_dat", pat_nr, datum);
        };
        if (code == "2") {
            if (auto z = zeile(mischins_, "mischins")) u.mischins(besuch, *z, seite);
        } else if (code == "3") {
            if (auto z = zeile(ict_, "ict")) u.ict(besuch, *z, seite);
        } else if (code == "4") {
            if (auto z = zeile(pumpe_, "pumpe")) u.pumpe(besuch, *z, seite);
        } else if (code == "5") {
            u.caliastabelle = "freiins";
            if (freischema_.hatBesuch(pat_nr, datum)) u.freiins(besuch, freischema_, seite);
        } else if (code == "6") {
            if (auto z = zeile(minimalins_, "minimalins")) u.minimal(besuch, *z, seite);
        }
    }

private:
    xbase::Table mischins_, ict_, pumpe_, freiins_, minimalins_;
    server::Freischema freischema_;
};

}  // namespace

void dbupdate::updateinsulinkumulativ() {
    auto verlauf = oeffneDaten("verlauf");
    Therapietabellen arten(*this);
    auto insmisch = oeffneDaten("system\\insmisch");
    umwandlunginsulintherapie umwandlung(insmisch);
    for (char seite : {'b', 'e'})
        for (xbase::Record besuch : verlauf.records())
            if (!besuch.deleted() && insulin::zusammenfassungLeer(besuch, insulin::seitenfelder(seite)))
                arten.wandle(umwandlung, besuch, seite);
}
