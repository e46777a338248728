// The visit records (verlauf) brought to the current codes: medication
// flags, visit types, duplicate records of one day, the one-time field
// conversions and the undated outpatient records of older releases.
#include <cstdio>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_import.h"
#include "klassen/updatedb/klinisch/besuchsart.h"
#include "klassen/updatedb/klinisch/penflags.h"
#include "platform/paths.h"
#include "prozeduren/tab2blank.h"
#include "xbase/codepage.h"

namespace {

const char* const medikationsflags[] = {
    "med_sulfon", "med_biguan", "med_glin",   "med_alpha",  "med_sensi", "med_inkret",
    "med_sglt2",  "med_hyper",  "med_pille",  "med_insuff", "med_hkrank", "med_stoffw",
    "med_nephro", "med_neuro",  "med_adipos", "med_frei"};

const char* const tagesschluessel = "str(pat_nr,6)+dtos(auf_dat)";

// The fields of the code conversions, found once for the whole table.
struct Codefelder {
    explicit Codefelder(const xbase::Table& verlauf) : art(verlauf.field_index("art")) {
        for (const char* flag : medikationsflags)
            if (auto f = verlauf.find_field(flag)) flags.push_back(*f);
        for (const char* seite : {"art_bis", "art_emp"}) seiten.push_back(verlauf.field_index(seite));
    }
    size_t art;
    std::vector<size_t> flags, seiten;
};

// The codes of one record in their current form, in one write.
void wandleCodes(xbase::Record besuch, const Codefelder& felder) {
    const auto& namen = besuch.table().fields();
    xbase::NamedValues neu;
    for (size_t f : felder.flags)
        if (alltrim(besuch.str(f)) == "y") neu.emplace_back(namen[f].name, "j");
    if (auto art = klinisch::neueBesuchsart(besuch.str(felder.art))) neu.emplace_back(namen[felder.art].name, *art);
    for (size_t seite : felder.seiten)
        if (xbase::lower_1252(alltrim(besuch.str(seite))) == "n") neu.emplace_back(namen[seite].name, "9");
    if (!neu.empty()) besuch.set(neu);
}

bool istArt(const xbase::Record& besuch, const char* art) { return alltrim(besuch.str("art")) == art; }

// The records of a day that count as a second record: not marked deleted
// (also not by the manifestation rule just before), not medication history.
size_t anzahlOhneMedikation(const std::vector<xbase::Record>& tag) {
    size_t n = 0;
    for (const auto& besuch : tag) n += !besuch.deleted() && !istArt(besuch, "M");
    return n;
}

// A day with several records and a record of the manifestation: the
// manifestation moves to the day's other records as their flag.
void loeseManifestationstageAuf(std::vector<xbase::Group>& tage) {
    for (auto& tag : tage) {
        if (anzahlOhneMedikation(tag.records) < 2) continue;
        bool manifestation = false;
        for (const auto& besuch : tag.records) manifestation |= istArt(besuch, "I");
        if (!manifestation) continue;
        for (auto& besuch : tag.records) {
            if (istArt(besuch, "I")) besuch.remove();
            else besuch.set("manifest", true);
        }
    }
}

// A record made for an examination is redundant on a day with a visit.
void loescheUeberzaehligeW(std::vector<xbase::Group>& tage) {
    for (auto& tag : tage) {
        if (anzahlOhneMedikation(tag.records) < 2) continue;
        for (auto& besuch : tag.records)
            if (!besuch.deleted() && istArt(besuch, "W")) besuch.remove();
    }
}

std::string alsZahl51(double wert) {
    char text[16];
    std::snprintf(text, sizeof text, "%5.1f", wert);
    return text;
}

}  // namespace

void dbupdate::updateverlauf() {
    const std::string datenverzeichnis = holeVerzeichnisBearbeitungDaten();
    for (const std::string& verzeichnis : _updateverzeichnisse) {
        const std::string pfad = platform::join(verzeichnis, "verlauf.dbf");
        if (istImportverzeichnis(verzeichnis, datenverzeichnis) && !pruefeTabelleOkay(pfad)) continue;
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#verlauf", _nachrichtparameter);
        {
            auto verlauf = oeffne(pfad);
            const Codefelder codefelder(verlauf);
            for (xbase::Record besuch : verlauf.records()) wandleCodes(besuch, codefelder);
            // The days, grouped once; records deleted by the first rule are
            // passed over by the second.
            auto tage = xbase::group_by(verlauf, tagesschluessel);
            loeseManifestationstageAuf(tage);
            loescheUeberzaehligeW(tage);
            einmaligeUmwandlungenVerlauf(verlauf);
        }
        befuelleverlauf_einheitbe(pfad);
    }
    loescheFalscheAmbulanteDatensaetzeDiagnosen();
}

void dbupdate::einmaligeUmwandlungenVerlauf(xbase::Table& verlauf) {
    einmalig("sympdau", [&] {
        for (xbase::Record besuch : verlauf.records())
            if (!besuch.deleted() && besuch.number("sym_dau") > 0 && besuch.is_empty("sympdau"))
                besuch.set("sympdau", alsZahl51(besuch.number("sym_dau")));
    });
    einmalig("penuebernahme", [&] { penUebernahme(verlauf); });
    einmalig("spritz_unt", [&] {
        static const std::pair<const char*, const char*> stellen[] = {
            {"J", "spr_norm"}, {"N", "spr_nnor"}, {"P", "spr_hyp"},
            {"O", "spr_atr"},  {"E", "spr_entz"}, {"H", "spr_haem"}};
        for (xbase::Record besuch : verlauf.records()) {
            if (besuch.deleted()) continue;
            const std::string code = xbase::upper_1252(alltrim(besuch.str("spritz_unt")));
            for (const auto& [kennung, feld] : stellen)
                if (code == kennung) besuch.set(feld, true);
        }
    });
}

// The pen flags of a visit side whose legacy text says "j". Visits whose
// therapy the insulin conversion fills later get their flags there, with
// the same rule (klinisch::penflagsDazu).
void dbupdate::penUebernahme(xbase::Table& verlauf) {
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        xbase::NamedValues neu;
        klinisch::penflagsDazu(besuch, neu);
        if (!neu.empty()) besuch.set(neu);
    }
}

void dbupdate::loescheFalscheAmbulanteDatensaetzeDiagnosen() {
    einmalig("ambdiagfalsch", [&] {
        auto verlauf = oeffneDaten("verlauf");
        const xbase::Date undatiert = xbase::Date::from_ymd(1, 1, 1);
        for (xbase::Record besuch : verlauf.records())
            if (!besuch.deleted() && besuch.date("auf_dat") == undatiert && istArt(besuch, "A")) besuch.remove();
    });
}

void dbupdate::check_wbf() {
    auto verlauf = oeffneDaten("verlauf");
    std::vector<size_t> felder;
    for (const char* feld : {"wbf_a1", "wbf_a2", "akut_krank", "kommentar", "ind_anam"})
        if (auto f = verlauf.find_field(feld)) felder.push_back(*f);
    for (xbase::Record besuch : verlauf.records()) {
        xbase::NamedValues neu;
        for (size_t f : felder) {
            const std::string text = besuch.str(f);
            if (text.find('\t') != std::string::npos)
                neu.emplace_back(verlauf.fields()[f].name, tab2blank(text));
        }
        if (!neu.empty()) besuch.set(neu);
    }
}
