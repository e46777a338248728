// Findings tables whose older codings are brought to the current ones:
// brain findings (precision of the event dates), heart ergometry (legacy
// fields), neuropathy (localisation code) and psychosocial findings
// (substance code).
#include <cstddef>
#include <string>
#include <string_view>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"

namespace {

// A field that gets a value from another where it is still empty.
struct Fuellung {
    const char* ziel;
    const char* quelle;
};

// Every live record of the table `name` gets, in one write, each target of
// `fuellungen` that is empty while `gilt` accepts its source, with the value
// `wert` gives. A table without these fields has no such data.
template <size_t N, class Gilt, class Wert>
void fuelleLeereZiele(dbupdate& d, std::string_view name, const Fuellung (&fuellungen)[N], Gilt gilt, Wert wert) {
    if (!d.tabelleVorhanden(name)) return;
    auto tabelle = d.oeffneDaten(name);
    for (const Fuellung& f : fuellungen)
        if (!klinisch::hatFelder(tabelle, {f.ziel, f.quelle})) return;
    for (xbase::Record r : tabelle.records()) {
        if (r.deleted()) continue;
        xbase::NamedValues werte;
        for (const Fuellung& f : fuellungen)
            if (r.is_empty(f.ziel) && gilt(r, f.quelle)) werte.emplace_back(f.ziel, wert(r, f.quelle));
        if (!werte.empty()) r.set(werte);
    }
}

}  // namespace

void dbupdate::updategehirn() {
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#" + pfadDaten("gehirn"), _nachrichtparameter);
    // An event date entered before the precision codes existed is exact to the day.
    constexpr Fuellung genauigkeit[] = {{"tia_fuzz", "zent_tiadt"}, {"prind_fuzz", "zent_pridt"},
                                        {"insul_fuzz", "zent_insdt"}};
    fuelleLeereZiele(
        *this, "gehirn", genauigkeit, [](const xbase::Record& r, const char* datum) { return !r.is_empty(datum); },
        [](const xbase::Record&, const char*) { return xbase::Value("D"); });
}

void dbupdate::copyherzergo() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + pfadDaten("herz"), _nachrichtparameter);
    constexpr Fuellung ergometrie[] = {{"ergo_rrsys", "ergo_maxrr"}, {"ergo_rrdia", "ergo_sysrr"},
                                       {"ergo_puls", "ergo_diarr"}};
    fuelleLeereZiele(
        *this, "herz", ergometrie, [](const xbase::Record& r, const char* alt) { return r.number(alt) > 0; },
        [](const xbase::Record& r, const char* alt) { return r.get(alt); });
}

void dbupdate::updateneuropat() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#neuropat", _nachrichtparameter);
    if (!tabelleVorhanden("neuropat")) return;
    uebernahme_nssloka(pfadDaten("neuropat"));
}

// The legacy localisation code of the neuropathy symptom score becomes one
// of the three logical fields: "2" the foot, "1" the lower leg, "0"
// elsewhere. Fields already true stay true.
void dbupdate::uebernahme_nssloka(std::string_view cpfad) {
    einmalig("NSS_Lokalisation", [&] {
        struct Ort {
            const char* code;
            const char* feld;
        };
        constexpr Ort orte[] = {{"2", "nss_fuss"}, {"1", "nss_unts"}, {"0", "nss_and"}};
        auto neuropat = oeffne(cpfad);
        if (!klinisch::hatFelder(neuropat, {"nss_loka", "nss_fuss", "nss_unts", "nss_and"})) return;
        for (xbase::Record r : neuropat.records()) {
            if (r.deleted()) continue;
            for (const Ort& o : orte)
                if (klinisch::hatCode(r, "nss_loka", o.code) && !r.logical(o.feld)) r.set(o.feld, xbase::Value(true));
        }
    });
}

// The substance code 1 of older releases is no longer used; it is cleared
// once, so that a code 1 the current application writes is kept.
void dbupdate::updatepsychsoz() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#psychsoz", _nachrichtparameter);
    if (!tabelleVorhanden("psychsoz")) return;
    einmalig("psychsoz_substanz", [&] {
        auto psychsoz = oeffneDaten("psychsoz");
        if (!psychsoz.has_field("substanz")) return;
        for (xbase::Record r : psychsoz.records())
            if (!r.deleted() && r.number("substanz") == 1) r.set("substanz", xbase::Value(0));
    });
}
