/*
 * Reads the source tables into flat lists in memory and later turns these into rows of laborwerte.
 * lese gathers candidates, examination fields and values; befuelleLaborwerte joins the values with
 * the keys of their examinations, sorts them and leaves out repeats. The values carry no reference
 * to their record: a Satz knows only where its values end, so both lists must be walked together
 * from the start. Between the two calls the caller has to assign the keys in labId.
 */
#include "klassen/hilfsobjekte/uebernahmelaborwerte/listelabor.h"

#include <algorithm>
#include <tuple>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/feldpositionen.h"
#include "klassen/updatedb/dbupdate.h"
#include "xbase/bulk_append.h"

namespace {

// The fields of a source table that the transfer reads besides its values,
// found once.
struct Schluesselfelder {
    // field_index raises an error for a missing name, so a source table must have these two;
    // signatur may be missing.
    size_t pat_nr, auf_dat;
    std::optional<size_t> signatur;
    std::vector<std::pair<std::string, size_t>> untersuchung;   // those of the examination the table has

    Schluesselfelder(const xbase::Table& t, const std::vector<std::string>& untersuchungsfelder)
        : pat_nr(t.field_index("pat_nr")), auf_dat(t.field_index("auf_dat")), signatur(t.find_field("signatur")) {
        for (const std::string& feld : untersuchungsfelder)
            if (auto i = t.find_field(feld)) untersuchung.emplace_back(feld, *i);
    }
    // A record's candidate: a table without signatures gives "".
    Laborquellen::Kandidat kandidat(const xbase::Record& r) const {
        return {r.integer(pat_nr), r.date(auf_dat), signatur ? r.text(*signatur) : ""};
    }
    // Gives an entry for the record even when the table has none of the fields; each entry counts
    // as a partner when new examinations are formed.
    xbase::NamedValues untersuchungswerte(const xbase::Record& r) const {
        xbase::NamedValues werte;
        for (const auto& [name, index] : untersuchung) werte.emplace_back(name, r.get(index));
        return werte;
    }
};

// One value row on its way to laborwerte.
struct Zeile {
    // The pointers lead into the sources and the table list, neither of which may change while
    // rows exist.
    double labId;
    const std::string* parameter;
    const Laborquellen::Satz* satz;
    const Quellwert* wert;
};

std::string ohneEndblanks(const std::string& text) {
    const auto ende = text.find_last_not_of(' ');
    return ende == std::string::npos ? std::string() : text.substr(0, ende + 1);
}

// Whether two rows of the same examination and parameter would be stored
// alike: the same signature, sign, text and number (at the decimals of the
// value field).
bool gleich(const Zeile& a, const Zeile& b, int stellen) {
    const Laborangabe &x = a.wert->angabe, &y = b.wert->angabe;
    if (x.zeichen != y.zeichen || ohneEndblanks(x.text) != ohneEndblanks(y.text)) return false;
    if (x.zahl.has_value() != y.zahl.has_value()) return false;
    // The cheap comparison comes first; unequal numbers still count as alike when their text is
    // the same, as for 5.101 and 5.102 at two decimals.
    if (x.zahl && *x.zahl != *y.zahl && xbase::number_text(*x.zahl, stellen) != xbase::number_text(*y.zahl, stellen))
        return false;
    return a.satz->signatur == b.satz->signatur ||
           ohneEndblanks(a.satz->signatur.text()) == ohneEndblanks(b.satz->signatur.text());
}

// Sorts the candidates and keeps each once. Their few signatures are
// ranked first, so that the sort compares numbers instead of texts.
void sortiereEinmal(std::vector<Laborquellen::Kandidat>& kandidaten) {
    // These views point into the candidates' own strings, so no candidate may be moved before the
    // ranks are taken.
    std::vector<std::string_view> signaturen;
    for (const auto& k : kandidaten) signaturen.push_back(k.signatur);
    std::sort(signaturen.begin(), signaturen.end());
    // Sorted and without repeats, the place of a text is its rank: "B", "A", "B" gives A rank 0
    // and B rank 1, so ranks compare just as the texts do.
    signaturen.erase(std::unique(signaturen.begin(), signaturen.end()), signaturen.end());
    struct Schluessel {
        int64_t pat_nr;
        xbase::Date auf_dat;
        uint32_t signatur;   // rank among the signatures
        uint32_t kandidat;
        auto ordnung() const { return std::tie(pat_nr, auf_dat, signatur); }
    };
    std::vector<Schluessel> schluessel;
    schluessel.reserve(kandidaten.size());
    for (uint32_t i = 0; i < kandidaten.size(); ++i) {
        const auto& k = kandidaten[i];
        const auto rang = std::lower_bound(signaturen.begin(), signaturen.end(), std::string_view(k.signatur));
        schluessel.push_back({k.pat_nr, k.auf_dat, static_cast<uint32_t>(rang - signaturen.begin()), i});
    }
    // Entries that compare equal are equal candidates, so the sort need not be stable. The order
    // also decides which signature's new examination comes first on a day and so can get its
    // values.
    std::sort(schluessel.begin(), schluessel.end(),
              [](const Schluessel& a, const Schluessel& b) { return a.ordnung() < b.ordnung(); });
    std::vector<Laborquellen::Kandidat> einmal;
    for (size_t i = 0; i < schluessel.size(); ++i)
        if (i == 0 || schluessel[i].ordnung() != schluessel[i - 1].ordnung())
            einmal.push_back(std::move(kandidaten[schluessel[i].kandidat]));
    kandidaten = std::move(einmal);
}

}  // namespace

Laborquellen listelabor::lese() const {
    Laborquellen q;
    const std::regex muster = laborwerte::zahlenmuster();
    for (size_t nr = 0; nr < _tabellen.size(); ++nr) {
        const labortabelle& tabelle = _tabellen[nr];
        // Added before the check for existence, so that a missing table keeps its place and the
        // later ones do not move up.
        auto& untersuchung = q.untersuchungswerte.emplace_back();
        const std::string pfad = _pfad + tabelle._tabelle;
        if (!xbase::Table::exists(dbupdate::echterPfad(pfad + ".dbf"))) continue;
        auto quelle = dbupdate::oeffne(pfad);
        const laborwerte::Spalten spalten(tabelle._liste_werte, quelle);
        const Schluesselfelder felder(quelle, tabelle._untersuchungsfelder);
        for (xbase::Record r : quelle.records()) {
            if (r.deleted()) continue;
            Laborquellen::Kandidat k = felder.kandidat(r);
            const Labortag tag{k.pat_nr, k.auf_dat};
            if (!tabelle._untersuchungsfelder.empty()) untersuchung.emplace_back(tag, felder.untersuchungswerte(r));
            q.kandidaten.push_back(std::move(k));
            const size_t vorher = q.werte.size();
            tabelle._liste_werte.uebernahmeWerte(r, spalten, q.werte, muster);
            // A record without values gives a candidate but no Satz. With three values from one
            // record and two from the next, `ende` is 3 and then 5, and the second record owns
            // places 3 and 4.
            if (q.werte.size() > vorher)
                q.saetze.push_back({tag, felder.signatur ? r.get(*felder.signatur) : xbase::Value(), nr,
                                    static_cast<uint32_t>(q.werte.size())});
        }
    }
    // The later search by day relies on this order; being stable, the sort lets the visits of a
    // day be numbered as they were read.
    for (auto& untersuchung : q.untersuchungswerte)
        std::stable_sort(untersuchung.begin(), untersuchung.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    sortiereEinmal(q.kandidaten);
    return q;
}

void listelabor::befuelleLaborwerte(const Laborquellen& quellen, const std::map<Labortag, double>& labId) const {
    std::vector<Zeile> zeilen;
    zeilen.reserve(quellen.werte.size());
    uint32_t anfang = 0;
    for (const Laborquellen::Satz& satz : quellen.saetze) {
        const auto it = labId.find(satz.tag);
        if (it != labId.end())
            for (uint32_t i = anfang; i < satz.ende; ++i) {
                const Quellwert& w = quellen.werte[i];
                zeilen.push_back({it->second, &_tabellen[satz.tabelle]._liste_werte.parameter(w.feld), &satz, &w});
            }
        // Moves on even when the day has no examination, else the next record would take over
        // these values too.
        anfang = satz.ende;
    }
    // By examination and parameter; rows of equal key keep the order they were read in.
    std::stable_sort(zeilen.begin(), zeilen.end(), [](const Zeile& a, const Zeile& b) {
        if (a.labId != b.labId) return a.labId < b.labId;
        return *a.parameter < *b.parameter;
    });

    auto ziel = dbupdate::oeffne(_pfad + "laborwerte");
    const Feldpositionen feld(ziel);
    const Feldposition labIdFeld(feld, "lab_id"), laborwertFeld(feld, "laborwert"), signaturFeld(feld, "signatur");
    // Indexed by Wertfeld below, so the order must be that of the enum.
    const Feldposition wertfelder[] = {{feld, Laborangabe::feldname[0]}, {feld, Laborangabe::feldname[1]},
                                       {feld, Laborangabe::feldname[2]}};
    const auto wertN = ziel.find_field("wert_n");
    const int stellen = wertN ? ziel.fields()[*wertN].decimals : 0;
    xbase::BulkAppend zeile(ziel);
    size_t gruppe = 0;   // first row of the current examination and parameter
    for (size_t i = 0; i < zeilen.size(); ++i) {
        const Zeile& z = zeilen[i];
        if (i == 0 || z.labId != zeilen[i - 1].labId || *z.parameter != *zeilen[i - 1].parameter) gruppe = i;
        // The whole group is searched because repeats need not be adjacent: of 5.1, 7.2 and 5.1
        // with the same signature and sign the third is dropped. The first one read stays, thanks
        // to the stable sort.
        const bool doppelt =
            std::any_of(zeilen.begin() + gruppe, zeilen.begin() + i, [&](const Zeile& v) { return gleich(v, z, stellen); });
        if (doppelt) continue;
        zeile.set(labIdFeld(), z.labId);
        zeile.set(laborwertFeld(), *z.parameter);
        zeile.set(signaturFeld(), z.satz->signatur);
        z.wert->angabe.jedesFeld([&](Laborangabe::Wertfeld f, const xbase::Value& wert) {
            zeile.set(wertfelder[static_cast<size_t>(f)](), wert);
        });
        zeile.append();
    }
    zeile.finish();
}
