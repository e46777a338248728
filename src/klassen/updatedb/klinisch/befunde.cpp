// Findings tables whose older codings are brought to the current ones:
// brain findings (precision of the event dates), heart ergometry (legacy
// fields), neuropathy (localisation code) and psychosocial findings
// (substance code).
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/tagessatz.h"

namespace {

// A field that gets the value of another where it is still empty.
struct Fuellung {
    const char* ziel;
    const char* quelle;
};

}  // namespace

void dbupdate::updategehirn() {
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#" + pfadDaten("gehirn"), _nachrichtparameter);
    if (!tabelleVorhanden("gehirn")) return;
    // An event date entered before the precision codes existed is exact to the day.
    constexpr Fuellung genauigkeit[] = {{"tia_fuzz", "zent_tiadt"}, {"prind_fuzz", "zent_pridt"},
                                        {"insul_fuzz", "zent_insdt"}};
    auto gehirn = oeffneDaten("gehirn");
    if (!klinisch::hatFelder(gehirn, {"zent_tiadt", "tia_fuzz", "zent_pridt", "prind_fuzz", "zent_insdt", "insul_fuzz"}))
        return;
    for (xbase::Record r : gehirn.records()) {
        if (r.deleted()) continue;
        xbase::NamedValues werte;
        for (const Fuellung& f : genauigkeit)
            if (!r.is_empty(f.quelle) && r.is_empty(f.ziel)) werte.emplace_back(f.ziel, xbase::Value("D"));
        if (!werte.empty()) r.set(werte);
    }
}

void dbupdate::copyherzergo() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + pfadDaten("herz"), _nachrichtparameter);
    if (!tabelleVorhanden("herz")) return;
    constexpr Fuellung ergometrie[] = {{"ergo_rrsys", "ergo_maxrr"}, {"ergo_rrdia", "ergo_sysrr"},
                                       {"ergo_puls", "ergo_diarr"}};
    auto herz = oeffneDaten("herz");
    if (!klinisch::hatFelder(herz, {"ergo_maxrr", "ergo_sysrr", "ergo_diarr", "ergo_rrsys", "ergo_rrdia", "ergo_puls"}))
        return;
    for (xbase::Record r : herz.records()) {
        if (r.deleted()) continue;
        xbase::NamedValues werte;
        for (const Fuellung& f : ergometrie)
            if (r.number(f.quelle) > 0 && r.is_empty(f.ziel)) werte.emplace_back(f.ziel, r.get(f.quelle));
        if (!werte.empty()) r.set(werte);
    }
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
