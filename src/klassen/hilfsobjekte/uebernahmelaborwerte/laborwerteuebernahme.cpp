/*
 * Fills laborunt and laborwerte from three source tables and then brings the key counter in maxpat
 * up to date. The sources are read into memory first; the candidates found there that laborunt
 * lacks are appended under new keys. The resulting map from patient and day to key tells the value
 * step where its rows belong, and the highest live key goes to the counter step through
 * _hoechsteUntersuchung. So the steps must run in the order uebernehmeWerte gives them.
 */
#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwerteuebernahme.h"

#include <algorithm>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/feldpositionen.h"
#include "klassen/updatedb/dbupdate.h"
#include "xbase/bulk_append.h"

namespace {

using Kandidat = Laborquellen::Kandidat;

bool vorhanden(const std::string& pfad) { return xbase::Table::exists(dbupdate::echterPfad(pfad + ".dbf")); }

// The entries of a patient and day, or one without values (outer join).
std::span<const Laborquellen::Untersuchungswerte::value_type> partnerVon(const Laborquellen::Untersuchungswerte& liste,
                                                                          const Kandidat& k) {
    // A day without a partner gives this one entry without fields, so that the caller's nested
    // loops still run once and the examination is not lost. It is static because the returned span
    // only points to it.
    static const Laborquellen::Untersuchungswerte::value_type keiner[] = {{}};
    const Labortag tag{k.pat_nr, k.auf_dat};
    // Only the day is compared; the empty field list just completes the element type. The search
    // needs `liste` sorted by day, which listelabor::lese sees to.
    const auto [von, bis] = std::equal_range(liste.begin(), liste.end(), std::pair{tag, xbase::NamedValues{}},
                                             [](const auto& a, const auto& b) { return a.first < b.first; });
    if (von == bis) return keiner;
    return {von, bis};
}

double hoechsterWert(xbase::Table& t, std::string_view feld) {
    double hoechster = 0;
    for (xbase::Record r : t.records()) hoechster = std::max(hoechster, r.number(feld));
    return hoechster;
}

// Whether the fields give the examination a fasting state.
bool mitNuechternstatus(const xbase::NamedValues& werte) {
    return std::any_of(werte.begin(), werte.end(), [](const auto& w) {
        return xbase::same_name(w.first, "nuchtern") && !w.second.is_empty();
    });
}

// What laborunt holds before the transfer.
struct Bestand {
    std::set<Kandidat> untersuchungen;     // live examinations
    std::map<Labortag, double> labId;      // the first live examination of each patient and day
    double hoechste = 0;                   // highest key, of every record
    double hoechsteLebende = 0;            // highest key of the live records
    bool mitGeloeschten = false;
};

Bestand bestand(xbase::Table& laborunt) {
    Bestand b;
    const auto signatur = laborunt.find_field("signatur");
    for (xbase::Record u : laborunt.records()) {
        const double id = u.number("lab_id");
        // Taken before the check for deletion, so that the key of a deleted record is not handed
        // out again.
        b.hoechste = std::max(b.hoechste, id);
        if (u.deleted()) {
            b.mitGeloeschten = true;
            continue;
        }
        b.hoechsteLebende = std::max(b.hoechsteLebende, id);
        // A laborunt without signatures gives "", as the source tables do, so that both kinds of
        // candidates can be compared.
        Kandidat k{u.integer("pat_nr"), u.date("auf_dat"), signatur ? u.text(*signatur) : ""};
        // emplace leaves an existing entry alone: of examinations 12 and 15 on one day, read in
        // this order, 12 stays the one that receives the values.
        b.labId.emplace(Labortag{k.pat_nr, k.auf_dat}, id);
        b.untersuchungen.insert(std::move(k));
    }
    return b;
}

// The examinations that laborwerte gives values already.
std::set<double> mitWerten(const std::string& pfad) {
    std::set<double> ids;
    auto werte = dbupdate::oeffne(pfad);
    for (xbase::Record w : werte.records())
        if (!w.deleted()) ids.insert(w.number("lab_id"));
    return ids;
}

}  // namespace

laborwerteuebernahme::laborwerteuebernahme(std::string pfad, std::string tempdateiuebernahme, bool uebernehmen)
    : _pfad(std::move(pfad)), _tempdateiuebernahme(std::move(tempdateiuebernahme)), _uebernehmen(uebernehmen) {}

void laborwerteuebernahme::uebernehmeWerte() {
    const Laborquellen quellen = erstellelisten().lese();
    const std::map<Labortag, double> labId = erstelleLaboruntersuchungen(quellen);
    erstellelaborwerte(quellen, labId);
    setzemaxpat();
}

std::map<Labortag, double> laborwerteuebernahme::erstelleLaboruntersuchungen(const Laborquellen& quellen) {
    std::set<Labortag> tageMitWerten;
    for (const Laborquellen::Satz& s : quellen.saetze) tageMitWerten.insert(s.tag);
    const std::set<double> bisherMitWerten = mitWerten(_pfad + "laborwerte");
    // The visits (the first source table) and laborz1 (the second).
    const auto& besuche = quellen.untersuchungswerte.at(0);
    const auto& labor = quellen.untersuchungswerte.at(1);

    Bestand b;
    {
        // The handle lives only in this block, so that it is gone before pack opens the table for
        // exclusive use.
        auto laborunt = dbupdate::oeffne(_pfad + "laborunt");
        b = bestand(laborunt);
        // New keys start above both laborunt's highest key and maxpat's counter: with 40 and 45
        // the first new key is 46.
        double naechste = b.hoechste;
        if (vorhanden(_pfad + "system\\maxpat")) {
            auto maxpat = dbupdate::oeffne(_pfad + "system\\maxpat");
            naechste = std::max(naechste, hoechsterWert(maxpat, "maxlab"));
        }
        // The new examinations in one bulk load: laborunt's index is built once.
        xbase::BulkAppend neu(laborunt);
        const Feldpositionen feld(laborunt);
        const Feldposition labIdFeld(feld, "lab_id"), patNrFeld(feld, "pat_nr"), aufDatFeld(feld, "auf_dat"),
            signaturFeld(feld, "signatur");
        for (const Kandidat& k : quellen.kandidaten) {
            if (b.untersuchungen.contains(k)) continue;   // examined already: keeps its key
            const Labortag tag{k.pat_nr, k.auf_dat};
            // Every visit of the day is paired with every laborz1 record of it: two visits and
            // three records give six keys for one candidate.
            for (const auto& [besuchstag, besuch] : partnerVon(besuche, k))
                for (const auto& [labortag, werte] : partnerVon(labor, k)) {
                    const double id = ++naechste;
                    // The values of a day go to its first examination; a later one gets none.
                    const bool erste = b.labId.emplace(tag, id).second;
                    // The second condition covers rows that laborwerte already holds under a key
                    // laborunt lacked. An examination skipped below may leave its key in labId,
                    // but only for a day without values, which the value step does not look up.
                    const bool bekommtWerte = (erste && tageMitWerten.contains(tag)) || bisherMitWerten.contains(id);
                    if (!bekommtWerte && !mitNuechternstatus(besuch)) continue;
                    neu.set(labIdFeld(), id);
                    neu.set(patNrFeld(), k.pat_nr);
                    neu.set(aufDatFeld(), k.auf_dat);
                    neu.set(signaturFeld(), k.signatur);
                    for (const auto& [name, wert] : besuch) neu.set(feld(name), wert);
                    for (const auto& [name, wert] : werte) neu.set(feld(name), wert);
                    neu.append();
                    b.hoechsteLebende = std::max(b.hoechsteLebende, id);
                }
        }
        neu.finish();
    }
    // Records marked as deleted go with the transfer's clean-up, as before.
    if (b.mitGeloeschten) dbupdate::oeffne(_pfad + "laborunt", xbase::OpenMode::Exclusive).pack();
    _hoechsteUntersuchung = b.hoechsteLebende;
    return b.labId;
}

void laborwerteuebernahme::setzemaxpat() {
    auto maxpat = dbupdate::oeffne(_pfad + "system\\maxpat");
    // The highest counter of all records goes into the first one, the only one written. With 46
    // here and 45 stored there, 45 becomes 46; an equal counter causes no write.
    const double hoechste = std::max(_hoechsteUntersuchung, hoechsterWert(maxpat, "maxlab"));
    if (maxpat.record_count() == 0) maxpat.append({{"maxlab", hoechste}});
    else if (maxpat.record(1).number("maxlab") != hoechste) maxpat.record(1).set("maxlab", hoechste);
}

// The order of tables and fields matters: erstelleLaboruntersuchungen takes the visits from place
// 0 and laborz1 from place 1, and the values read carry only their places in these lists. Reading
// and writing each build their own list here, so both must come out alike.
listelabor laborwerteuebernahme::erstellelisten() const {
    listelabor liste(_pfad, _tempdateiuebernahme);
    liste.hinzufuegen(labortabelle(
        "verlauf",
        laborwerte{"bz_nuecht", "ins_nuec", "bz",        "ph",        "bikarb_blu", "aceton",    "natrium",
                   "kalium",    "hydrbut",  "hba1c",     "fructo",    "c_pep",      "uz",        "chol",
                   "chol_hdl",  "chol_ldl", "tg",        "sd_t4",     "sd_t3",      "sd_tsh",    "sd_fte",
                   "sd_ft3",    "krea",     "ecc",       "got",       "gpt",        "ggt",       "thrombo",
                   "ak_gad",    "ak_insulin", "ak_ia2",  "ak_znt8",   "ak_ica",     "ak_sd_mak", "ak_sd_tak",
                   "ak_sd_tra", "ak_ttga",  "ak_glia_a", "ak_glia_g", "ak_beleg",   "ak_nnr"},
        {"nuchtern", "nr_auftr"}));
    liste.hinzufuegen(labortabelle(
        "laborz1",
        laborwerte{"lpa", "apob", "cys_c", "ery", "leuko", "hb", "hk", "eisen", "ferritin", "transferrn",
                   "crp", "hcy", "harnsaeure", "vit_b12", "vit_d", "ck", "amylase", "lipase", "ak_tgaigg",
                   "ak_endom", "ak_igages"},
        {"exthbmw", "exthbsd"}));
    liste.hinzufuegen(labortabelle("ualbumin", laborwerte{"ua_konz", "ua_samm", "ua_acr", "protein"}));
    return liste;
}
