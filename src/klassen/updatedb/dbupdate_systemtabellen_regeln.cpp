// The fill rules of the system tables that need more than appending the
// clinic's and the delivered records (see the table of rules in
// dbupdate_systemtabellen.cpp). Each works on the merge's working table.
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate_systemtabellen.h"
#include "server/server.h"
#include "xbase/codepage.h"

namespace systemtabellen_intern {

namespace {

void setzeWennLeer(xbase::Record r, std::string_view feld, const xbase::Value& wert) {
    if (r.table().has_field(feld) && r.is_empty(feld)) r.set(feld, wert);
}

bool enthaelt(std::string_view text, std::string_view teil) {
    return text.find(teil) != std::string_view::npos;
}

std::string texteditor(std::string_view wert) {
    if (enthaelt(wert, "2000")) return "Word 2000/2010 (64 bit)/2013 (64 bit)";
    if (enthaelt(wert, "XP") || enthaelt(wert, "2003") || enthaelt(wert, "2007"))
        return "Word XP/2003/2007/2010 (32 bit)/2013 (32 bit)";
    if (enthaelt(wert, "97")) return "Word 97";
    return "KEINE";
}

std::string sdstabelle(std::string_view sdsgewicht) {
    if (sdsgewicht == "z") return "system/sds/prader.dbf";
    if (sdsgewicht == "d") return "system/sds/reinken.dbf";
    return "system/sds/kromeyer18.dbf";
}

// Keeps only the first physical record of the working table. The settings
// record is the one record every reader takes; a deletion mark on it would
// lose the clinic's settings at the next pack, so it is cleared.
void nurErsterDatensatz(xbase::Table& t) {
    if (t.record_count() == 0) return;
    t.record(1).recall();
    if (t.record_count() == 1) return;
    for (uint32_t n = 2; n <= t.record_count(); ++n) t.record(n).remove();
    t.pack();
}

}  // namespace

// ---- diction: the clinic's settings record ---------------------------------

void fuelleDiction(Zusammenfuehrung& z) {
    auto klinik = z.klinik();   // the clinic's settings must exist
    const bool hatteAbdataold = klinik.has_field("abdataold");
    const bool hatteListUser = klinik.has_field("list_user");
    const bool hatteRRechGkh = klinik.has_field("r_rech_gkh");
    z.systemp.append_from(klinik);
    klinik.close();
    nurErsterDatensatz(z.systemp);
    if (z.systemp.record_count() == 0) return;

    xbase::Record r = z.systemp.record(1);
    if (z.sysd.record_count() > 0) {
        xbase::Record vorgabe = z.sysd.record(1);
        for (std::string_view feld : {"hl7fxpverl", "hl7fxp"})
            if (z.systemp.has_field(feld) && z.sysd.has_field(feld)) r.set(feld, vorgabe.get(feld));
        if (z.systemp.has_field("hoehekopf") && z.sysd.has_field("hoehekopf") && r.is_blank("hoehekopf"))
            r.set("hoehekopf", vorgabe.get("hoehekopf"));
    }
    setzeWennLeer(r, "zp_sicher", "Beenden");
    setzeWennLeer(r, "adr_ausr", "L");
    if (z.systemp.has_field("adr_ausr")) r.set("adr_ausr", xbase::upper_1252(r.str("adr_ausr")));
    if (z.systemp.has_field("expdir_m") && z.systemp.has_field("arzexpdir") && alltrim(r.str("expdir_m")).empty())
        r.set("expdir_m", r.get("arzexpdir"));
    setzeWennLeer(r, "ab_layout", "L");
    setzeWennLeer(r, "ab_exp", "1");

    if (!hatteAbdataold && z.systemp.has_field("abdataold")) r.set("abdataold", true);
    if (!hatteListUser && z.systemp.has_field("list_user")) r.set("list_user", true);
    if (!hatteRRechGkh && z.systemp.has_field("r_rech_gkh")) {
        const bool gkh = z.systemp.has_field("rechnegkh") ? r.logical("rechnegkh")
                                                           : z.d.getdict("rechnegkh").logical();
        r.set("r_rech_gkh", gkh ? "2" : "1");
    }
    setzeWennLeer(r, "stdtermart", "A");
    if (z.systemp.has_field("texteditor")) r.set("texteditor", texteditor(r.text("texteditor")));
    if (z.systemp.has_field("sdstabelle") && z.systemp.has_field("sdsgewicht") && r.is_empty("sdstabelle"))
        r.set("sdstabelle", sdstabelle(r.text("sdsgewicht")));
    dictionServerwerte(z, r);
}

// The backup folder and period, the export folder and the letter kind that
// the application kept as stored settings before they moved into the
// settings record.
void dictionServerwerte(Zusammenfuehrung& z, xbase::Record r) {
    const auto hat = [&](std::string_view feld) { return z.systemp.has_field(feld); };
    const server::Datenserver srv = z.d.datenserver();
    if (hat("sicherpfad") && hat("saveperiod") && alltrim(r.str("sicherpfad")).empty() &&
        r.is_empty("saveperiod")) {
        const std::string datei = srv.fetch_registry("sicherfile");
        const std::string periode = srv.fetch_registry("saveperiod");
        setzeWennLeer(r, "sicherpfad", datei);
        setzeWennLeer(r, "saveperiod", std::strtod(periode.c_str(), nullptr));
    }
    if (hat("ddocdir") && alltrim(r.str("ddocdir")).empty()) setzeWennLeer(r, "ddocdir", srv.fetch_registry("dmpexp"));
    if (hat("art_brief") && alltrim(r.str("art_brief")).empty())
        setzeWennLeer(r, "art_brief", srv.ladezuletztverwendetebriefversion());
}

// ---- login: users and their rights ----------------------------------------

void fuelleLogin(Zusammenfuehrung& z) {
    if (!z.klinikAnhaengen()) return;
    bool jemandDarf = false;
    for (xbase::Record r : z.systemp.records())
        if (r.logical("nutzerrech")) jemandDarf = true;
    // Nobody may manage users: every unrestricted user gets the right, so
    // that the clinic is not locked out of its own user list.
    if (!jemandDarf)
        for (xbase::Record r : z.systemp.records())
            if (!r.logical("eingeschra") && r.is_empty("nutzerrech")) r.set("nutzerrech", true);
    for (xbase::Record r : z.systemp.records())
        if (r.logical("eingeschra")) r.set("nutzerrech", false);
}

// ---- import_einstell: import settings --------------------------------------

// The note of the merge: the clinic's table existed without protanzeig.
void fuelleImportEinstell(Zusammenfuehrung& z) {
    if (!z.klinikVorhanden()) return;
    auto klinik = z.klinik();
    z.vermerk = !klinik.has_field("protanzeig");
    if (klinik.record_count() > 0)
        z.systemp.append_from(klinik);
    else
        z.auslieferungAnhaengen();
}

void schlussImportEinstell(Zusammenfuehrung& z) {
    if (z.systemp.record_count() == 0) return;
    xbase::Record r = z.systemp.record(1);
    if (z.vermerk) r.set("protanzeig", true);
    if (r.number("zeitraum") == 0) r.set("zeitraum", 9);
    if (alltrim(r.str("art")).empty()) r.set("art", "HL7");
    if (r.logical("loesch")) {
        r.set("verarbeit", 1);
        r.set("loesch", false);
    }
}

// ---- hl7ident: laboratory identifiers ---------------------------------------

void fuelleHl7ident(Zusammenfuehrung& z) {
    z.auslieferungAnhaengen();
    if (z.klinikVorhanden()) {
        auto klinik = z.klinik();
        // A table of the older structure (hl7_ident) is replaced by the
        // delivered one as a whole when the merged table is written.
        if (!klinik.has_field("hl7_ident") && klinik.has_field("nox_ident")) {
            std::map<std::string, uint32_t> erster;   // identifier -> first merged record
            for (xbase::Record s : z.systemp.records())
                erster.emplace(alltrim(s.str("nox_ident")), s.recno());
            for (xbase::Record k : klinik.records()) {
                std::string ident = alltrim(k.str("nox_ident"));
                if (xbase::lower_1252(ident) == "ak_trak") ident = "ak_sd_tra";
                if (ident.empty()) continue;
                auto it = erster.find(ident);
                if (it != erster.end()) z.systemp.record(it->second).set("lab_ident", k.get("lab_ident"));
            }
        }
    }
    z.d.alktualisiere_hl7ident_feld_urinalbumin(z.systemp);
    if (z.d.alktualisiere_hl7ident_pv1(z.systemp)) z.journalNachErsetzen.push_back("bezhl7pv1");
}

// ---- watchdog: the release's rules with the clinic's active flags ------------

namespace {

// A key field's value as a comparable text: numbers by value, texts trimmed.
std::string schluesselwert(const xbase::Record& r, std::string_view feld) {
    const xbase::Table& t = r.table();
    if (t.fields()[t.field_index(feld)].is_numeric()) {
        char puffer[32];
        std::snprintf(puffer, sizeof puffer, "%.15g", r.number(feld));
        return puffer;
    }
    return alltrim(r.str(feld));
}

}  // namespace

void fuelleWatchdog(Zusammenfuehrung& z) {
    z.auslieferungAnhaengen();
    if (!z.klinikVorhanden()) return;   // an older release without rules: the release's flags
    auto klinik = z.klinik();
    const bool perId = klinik.has_field("wd_id");
    auto schluessel = [&](const xbase::Record& r) {
        return perId ? schluesselwert(r, "wd_id") : klein(r.str("regelname"));
    };
    std::map<std::string, uint32_t> regel;
    for (xbase::Record s : z.systemp.records()) regel.emplace(schluessel(s), s.recno());
    for (xbase::Record k : klinik.records()) {
        auto it = regel.find(schluessel(k));
        if (it != regel.end()) z.systemp.record(it->second).set("aktiv", k.get("aktiv"));
    }
}

// ---- dispense ---------------------------------------------------------------

namespace {

// Keys of an older release (no record has a key above 0): taken from the
// field dictionary by field name and form, no key given twice.
void dispenseSchluesselVergeben(Zusammenfuehrung& z) {
    std::map<std::string, double> kontext;
    {
        auto abdicabl = z.d.oeffneDaten("system\\abdicabl");
        for (xbase::Record a : abdicabl.records())
            kontext.emplace(klein(a.str("feldname")) + '\n' + klein(a.str("maske")), a.number("kontextkey"));
    }
    std::set<double> vergeben;
    for (xbase::Record r : z.systemp.records())
        if (r.number("schluessel") != 0) vergeben.insert(r.number("schluessel"));
    for (xbase::Record r : z.systemp.records()) {
        auto it = kontext.find(klein(r.str("feldname")) + '\n' + klein(r.str("maske")));
        if (it == kontext.end() || vergeben.contains(it->second)) continue;
        r.set("schluessel", it->second);
        vergeben.insert(it->second);
    }
}

}  // namespace

void fuelleDispense(Zusammenfuehrung& z) {
    z.klinikAnhaengen();
    if (z.systemp.record_count() == 0) return;
    double groesster = z.systemp.record(1).number("schluessel");
    for (xbase::Record r : z.systemp.records()) groesster = std::max(groesster, r.number("schluessel"));
    if (groesster == 0) dispenseSchluesselVergeben(z);
    // Records without a key go in any case, whether keys were just given or
    // some records had one already.
    for (xbase::Record r : z.systemp.records())
        if (r.is_empty("schluessel")) r.remove();
    z.systemp.pack();
}

// ---- zus_profile, zus_felder: additional-field profiles ----------------------

void fuelleZusProfile(Zusammenfuehrung& z) {
    if (!z.klinikAnhaengen()) z.auslieferungAnhaengen();
    for (xbase::Record r : z.systemp.records())
        if (!r.is_empty("bezeich")) return;
    const char* felder[] = {"zus_prof", "zus_prof2", "zus_prof3"};
    for (int i = 1; i <= 3; ++i) {
        xbase::Value name;
        try {
            name = z.d.getdict(felder[i - 1]);
        } catch (const xbase::Error& e) {
            if (e.kind() != xbase::ErrorKind::NoSuchField) throw;
            continue;   // settings of a release without this profile name
        }
        if (name.is_empty()) continue;
        for (xbase::Record r : z.systemp.records())
            if (r.number("id_profil") == i) r.set("bezeich", name);
    }
}

void fuelleZusFelder(Zusammenfuehrung& z) {
    z.klinikAnhaengen();
    if (z.systemp.record_count() == 0 && z.d.tabelleVorhanden("system\\zus_filt")) {
        // The filter table of older releases: one record per header with a
        // position and separator for each of the three profiles.
        auto alt = z.d.oeffneDaten("system\\zus_filt");
        auto vorgabe = z.d.oeffne(z.d.pfadVorlage("sysextra\\zus_filt.dbf"));
        std::map<std::string, uint32_t> kopf;
        for (xbase::Record v : vorgabe.records()) kopf.emplace(alltrim(v.str("header")), v.recno());
        const std::pair<const char*, const char*> paare[] = {
            {"position", "trenner"}, {"position2", "trenner2"}, {"position3", "trenner3"}};
        for (int profil = 1; profil <= 3; ++profil) {
            const auto [position, trenner] = paare[profil - 1];
            for (xbase::Record a : alt.records()) {
                if (!(a.number(position) > 0)) continue;
                auto it = kopf.find(alltrim(a.str("header")));
                if (it == kopf.end()) continue;
                z.systemp.append({{"schluessel", vorgabe.record(it->second).get("schluessel")},
                                  {"id_profil", profil},
                                  {"position", a.get(position)},
                                  {"trenner", a.get(trenner)}});
            }
        }
    }
    for (xbase::Record r : z.systemp.records()) {
        if (r.number("schluessel") == 7) r.set("schluessel", 68);
        if (r.number("schluessel") == 1) r.remove();
    }
}

// ---- gr_profile_graf: graph profiles ------------------------------------------

void fuelleGrProfileGraf(Zusammenfuehrung& z) {
    if (!z.klinikAnhaengen()) z.auslieferungAnhaengen();
    bool ohneSchluessel = false;
    for (xbase::Record r : z.systemp.records())
        if (r.number("schluessel") <= 0) ohneSchluessel = true;
    if (ohneSchluessel) {
        std::map<std::string, double> grkey;
        {
            auto abdicabl = z.d.oeffneDaten("system\\abdicabl");
            for (xbase::Record a : abdicabl.records())
                if (a.logical("grdruck") && a.number("grkey") > 0)
                    grkey.emplace(klein(a.str("feldname")), a.number("grkey"));
        }
        for (xbase::Record r : z.systemp.records()) {
            if (r.number("schluessel") > 0) continue;
            auto it = grkey.find(klein(r.str("feldname")));
            if (it != grkey.end()) r.set("schluessel", it->second);
        }
        for (xbase::Record r : z.systemp.records())
            if (r.is_empty("schluessel")) r.remove();
    }
    z.d.aktualisiere_grafik_feld_urinalbumin(z.systemp);
}

// ---- em_tabdef, em_reiterdef, em_element: user-defined forms -----------------

void fuelleEmTabdef(Zusammenfuehrung& z) {
    z.klinikAnhaengen();
    z.d.uebernahme_definintion_eigenemasken(z.systemp);
}

void fuelleEmReiterdef(Zusammenfuehrung& z) {
    z.klinikAnhaengen();
    z.d.uebernahme_definition_eigenemasken_reiter(z.systemp);
}

void fuelleEmElement(Zusammenfuehrung& z) {
    z.klinikAnhaengen();
    z.d.uebernahme_definition_eigenemasken_elemente(z.systemp);
}

}  // namespace systemtabellen_intern
