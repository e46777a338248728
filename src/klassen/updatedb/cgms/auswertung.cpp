// The evaluation records of the sensor data (cgms.dbf): legacy indication
// and device texts renamed, time-in-range percentages that older releases
// did not store derived, and stored mean values brought into the blood
// glucose unit in force on the visit date.
#include <cstdlib>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"

namespace {

struct Umbenennung {
    const char* feld;
    std::string alt;   // lower case
    std::string neu;
};

// Texts compared in lower case without surrounding blanks.
std::string vergleichstext(const xbase::Record& satz, const char* feld) {
    return xbase::lower_1252(alltrim(satz.text(feld)));
}

// The number a percentage text holds; a decimal comma counts as a point.
double prozent(const xbase::Record& satz, const char* feld) {
    std::string text = alltrim(satz.text(feld));
    for (char& c : text)
        if (c == ',') c = '.';
    return std::strtod(text.c_str(), nullptr);
}

std::string alsText(double wert) { return xbase::number_text(wert, 2); }

bool keinerHat(xbase::Table& cgms, const char* feld) {
    for (xbase::Record satz : cgms.records())
        if (!satz.deleted() && !satz.is_empty(feld)) return false;
    return true;
}

// Time below range but not far below.
void leiteUnterbereichAb(xbase::Table& cgms) {
    if (!keinerHat(cgms, "znied_gl")) return;
    for (xbase::Record satz : cgms.records()) {
        if (satz.deleted() || satz.is_empty("nied_gluk") || satz.is_empty("snied_gluk") ||
            satz.number("rech_gln") != 0)
            continue;
        satz.set({{"znied_gl", alsText(prozent(satz, "nied_gluk") - prozent(satz, "snied_gluk"))}, {"rech_gln", 2}});
    }
}

// Time above range: what is neither in nor below it.
void leiteOberbereichAb(xbase::Table& cgms) {
    if (!keinerHat(cgms, "hoch_gl")) return;
    for (xbase::Record satz : cgms.records()) {
        if (satz.deleted() || satz.is_empty("tir") || satz.is_empty("nied_gluk") || satz.number("rech_gl") != 0)
            continue;
        satz.set({{"hoch_gl", alsText(100 - (prozent(satz, "tir") + prozent(satz, "nied_gluk")))}, {"rech_gl", 1}});
    }
}

// mg/dl to mmol/l.
constexpr double kFaktorMmol = 18.016;

}  // namespace

void dbupdate::ersetzecgms() {
    try {
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + pfadDaten("cgms"), _nachrichtparameter);
        const Umbenennung umbenennungen[] = {
            {"indikation", xbase::from_utf8("dawn-phänom"), xbase::from_utf8("Dawn-Phänomen")},
            {"geraet", "abbott freestyle navigator ii", "Abbott - Freestyle Navigator II"},
            {"geraet", "medtronic enlite-sensor", "Medtronic - Enlite-Sensor"},
        };
        auto cgms = oeffneDaten("cgms");
        for (xbase::Record satz : cgms.records()) {
            if (satz.deleted()) continue;
            for (const Umbenennung& u : umbenennungen)
                if (vergleichstext(satz, u.feld) == u.alt) satz.set(u.feld, u.neu);
        }
    } catch (...) {
        // The renames are cosmetic: a missing or unreadable table ends nothing.
    }
}

void dbupdate::updatecgms() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#cgms", _nachrichtparameter);
    if (!tabelleVorhanden("cgms")) return;   // no evaluations: nothing to derive
    {
        auto cgms = oeffneDaten("cgms");
        leiteUnterbereichAb(cgms);
        leiteOberbereichAb(cgms);
    }
    umrechnung_mw_cgms();
}

// Means were stored in mg/dl whatever unit the clinic used. The journal
// entry is written only after the last record: a run ended inside this
// step leaves the update mark of the data directory, and the next run
// restores the directory before it divides again.
void dbupdate::umrechnung_mw_cgms() {
    einmalig("cgm_mw", [this] {
        const einheiten::Einheitendefinitionen& definitionen = einheitendefinitionen();
        if (definitionen.von("bz").empty()) return;
        auto cgms = oeffneDaten("cgms");
        for (xbase::Record satz : cgms.records()) {
            if (satz.deleted() || satz.number("mittelwert") <= 0) continue;
            const einheiten::Definition* bz = definitionen.gueltig("bz", satz.date("auf_dat"));
            if (!bz || xbase::lower_1252(bz->einheit) == "mg/dl") continue;
            satz.set("mittelwert", satz.number("mittelwert") / kFaktorMmol);
        }
    });
}
