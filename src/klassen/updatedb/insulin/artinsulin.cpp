// update_artinsulin: a visit side without a usable therapy-kind code gets
// the code of the first table that holds therapy data for it; a side that
// none answers for and that had no code at all gets "9".
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"

namespace {

// The tables in the order they are asked, which is also the tie-break.
struct Art {
    const char* tabelle;
    const char* code;
};
const Art ableitung[] = {{"mischins", "2"}, {"ict", "3"}, {"pumpe", "4"},
                         {"freiins", "5"}, {"minimalins", "6"}, {"verlauf", "1"}};

// A side is open when its code is blank, or "0" while it has an injection count.
bool offen(const std::string& code, const xbase::Record& besuch, size_t anz_inj) {
    return code.empty() || (code == "0" && !alltrim(besuch.text(anz_inj)).empty());
}

}  // namespace

bool dbupdate::checktherapie(server::Therapiepruefung& pruefung, std::string_view tabelle,
                             std::string_view seitenwort, int64_t pat_nr, xbase::Date datum) {
    return pruefung.checktherapie(tabelle, seitenwort, pat_nr, datum);
}

void dbupdate::update_artinsulin() {
    indexreorganisation();
    auto verlauf = oeffneDaten("verlauf");
    // One check object for the run: it reads its rows once and keeps the
    // tables it asks open, instead of a server object per question.
    server::Therapiepruefung pruefung = datenserver().therapiepruefung();
    const size_t pat = verlauf.field_index("pat_nr"), auf_dat = verlauf.field_index("auf_dat");
    const size_t artfeld[] = {verlauf.field_index(insulin::seitenfelder('b').art),
                              verlauf.field_index(insulin::seitenfelder('e').art)};
    const size_t anz_inj[] = {verlauf.field_index(insulin::seitenfelder('b').anz_inj),
                              verlauf.field_index(insulin::seitenfelder('e').anz_inj)};
    const insulin::Schreiber schreiber(verlauf);
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        insulin::Werte werte;
        for (char seite : {'b', 'e'}) {
            const insulin::Seitenfelder& s = insulin::seitenfelder(seite);
            const std::string vorher = alltrim(besuch.text(artfeld[seite == 'e']));
            if (!offen(vorher, besuch, anz_inj[seite == 'e'])) continue;
            const int64_t pat_nr = besuch.integer(pat);
            const xbase::Date datum = besuch.date(auf_dat);
            std::string code = vorher.empty() ? "9" : vorher;
            for (const Art& art : ableitung)
                if (checktherapie(pruefung, art.tabelle, s.seitenwort, pat_nr, datum)) {
                    code = art.code;
                    break;
                }
            if (code != vorher) insulin::dazu(werte, artfeld[seite == 'e'], code);
        }
        if (!werte.empty()) schreiber.schreibe(besuch, std::move(werte));
    }
}

void dbupdate::keineinsulinempfehlung() {
    const server::Datenserver srv = datenserver();
    if (!srv.fetch_registry("noinsuline").empty()) return;
    try {
        auto verlauf = oeffneDaten("verlauf");
        const size_t alt = verlauf.field_index("noinsulin"), neu = verlauf.field_index("noinsuline");
        for (xbase::Record besuch : verlauf.records())
            if (!besuch.deleted() && besuch.logical(alt) && !besuch.logical(neu)) besuch.set(neu, true);
    } catch (const std::exception&) {
        // A directory whose visits cannot be read or lack the flags is tried
        // again at the next update: the marker says the carry-over was done.
        return;
    }
    srv.save_registry("noinsuline", "1");
}
