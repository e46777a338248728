// systemtabellen(db): merge of one settings table of the data directory's
// system\ folder with the release's delivered table of the same name.
//
// The merged table is built in a working table with the delivered
// structure, filled by the table's fill rule from the clinic's and the
// delivered records, corrected by its final rule, and only then written over
// the clinic's table in one crash-safe replacement: a failure on the way
// leaves the clinic's table as it was.
#include <string>
#include <string_view>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_systemtabellen.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/codepage.h"
#include "xbase/index.h"
#include "xbase/scratch_table.h"

namespace systemtabellen_intern {

bool Zusammenfuehrung::klinikAnhaengen() {
    if (!klinikVorhanden()) return false;
    auto t = klinik();
    systemp.append_from(t);
    return true;
}

bool Zusammenfuehrung::hatMarkierung() {
    if (!systemp.has_field("datum")) return false;
    const xbase::Date markierung = xbase::Date::from_ymd(1901, 1, 1);
    for (xbase::Record r : systemp.records())
        if (!r.deleted() && r.date("datum") == markierung) return true;
    return false;
}

std::string klein(std::string_view text) { return xbase::lower_1252(alltrim(text)); }

}  // namespace systemtabellen_intern

namespace {

using namespace systemtabellen_intern;

std::string ohneEndblanks(std::string_view text) {
    const auto ende = text.find_last_not_of(' ');
    return ende == std::string_view::npos ? std::string() : std::string(text.substr(0, ende + 1));
}

// ---- General fill rules --------------------------------------------------

// Tables whose content belongs to the clinic alone (journal, counters, lists
// the clinic built): no delivered record is ever added.
void nurKlinik(Zusammenfuehrung& z) { z.klinikAnhaengen(); }

// Tables the release delivers a starting content for.
void klinikSonstAuslieferung(Zusammenfuehrung& z) {
    if (!z.klinikAnhaengen()) z.auslieferungAnhaengen();
}

// Every other table: the clinic's records, and the delivered ones unless the
// marker record shows they are there already. A clinic table that is
// missing (an older release had none) simply takes the delivered records. A
// delivered table without a date field has no marker: its records are added
// only to an empty table, so that they are never doubled.
void klinikUndAuslieferung(Zusammenfuehrung& z) {
    if (!z.klinikAnhaengen()) {
        z.auslieferungAnhaengen();
        return;
    }
    if (z.hatMarkierung()) return;
    if (z.systemp.has_field("datum") || z.systemp.record_count() == 0) z.auslieferungAnhaengen();
}

// ---- Final rules ---------------------------------------------------------

// The delivered settings table carries a placeholder postal code; it must
// never stand as the clinic's own.
void postleitzahl(Zusammenfuehrung& z, xbase::Record erster) {
    if (!z.systemp.has_field("klinplz") || erster.is_blank("klinplz")) return;
    const std::string platzhalter = z.d._einstellungen.benoetigt("einstellungen", "platzhalter_plz");
    if (ohneEndblanks(erster.str("klinplz")) == ohneEndblanks(platzhalter))
        erster.set("klinplz", xbase::Value());
}

void schlussAllgemein(Zusammenfuehrung& z) {
    if (z.systemp.record_count() == 0) return;
    postleitzahl(z, z.systemp.record(1));
}

// The settings record also takes the release's defaults for the fields the
// clinic's table did not have (the settings new in this release), except the
// postal code and the clinic's identity, which never come from the release.
// A field the clinic's table has keeps its value, blank ones too: a blank
// there may be the clinic's choice (a new installation empties hplaser).
void schlussDiction(Zusammenfuehrung& z) {
    if (z.systemp.record_count() == 0) return;
    xbase::Record erster = z.systemp.record(1);
    postleitzahl(z, erster);
    if (z.sysd.record_count() == 0) return;
    xbase::Record vorgabe = z.sysd.record(1);
    const auto klinik = z.klinik();
    for (const xbase::FieldDef& f : z.systemp.fields()) {
        if (xbase::same_name(f.name, "klinplz") || xbase::same_name(f.name, "signatur")) continue;
        if (klinik.has_field(f.name)) continue;
        if (!erster.is_blank(f.name) || !z.sysd.has_field(f.name)) continue;
        if (vorgabe.is_blank(f.name)) continue;
        erster.set(f.name, vorgabe.get(f.name));
    }
}

void keine(Zusammenfuehrung&) {}

// ---- The table of rules --------------------------------------------------

struct Regeln {
    std::string_view tabelle;
    Regel fuellen;   // nullptr: the table is left as it is
    Regel schluss;
};

constexpr Regeln regeln[] = {
    {"update_schritte", nurKlinik, schlussAllgemein},
    {"loginerr", nurKlinik, keine},
    {"maxpat", nurKlinik, schlussAllgemein},
    {"serienbriefe", nurKlinik, schlussAllgemein},
    {"textbau", fuelleTextbau, schlussAllgemein},
    {"umlaute", klinikSonstAuslieferung, schlussAllgemein},
    {"gr_profile", klinikSonstAuslieferung, schlussAllgemein},
    {"nox_docvorlagen", klinikSonstAuslieferung, schlussAllgemein},
    {"em_tabdef", fuelleEmTabdef, schlussAllgemein},
    {"em_reiterdef", fuelleEmReiterdef, schlussAllgemein},
    {"em_element", fuelleEmElement, schlussAllgemein},
    {"diction", fuelleDiction, schlussDiction},
    {"login", fuelleLogin, keine},
    {"import_einstell", fuelleImportEinstell, schlussImportEinstell},
    {"hl7ident", fuelleHl7ident, keine},
    {"watchdog", fuelleWatchdog, schlussAllgemein},
    {"dispense", fuelleDispense, schlussAllgemein},
    {"zus_profile", fuelleZusProfile, schlussAllgemein},
    {"zus_felder", fuelleZusFelder, schlussAllgemein},
    {"gr_profile_graf", fuelleGrProfileGraf, schlussAllgemein},
    {"einheitdef", fuelleEinheitdef, keine},
};

constexpr Regeln standardregeln = {"", klinikUndAuslieferung, schlussAllgemein};

const Regeln& regelnFuer(std::string_view db) {
    for (const Regeln& r : regeln)
        if (platform::iequals(r.tabelle, db)) return r;
    return standardregeln;
}

}  // namespace

void dbupdate::systemtabellen(std::string_view db) {
    const std::string name(db);
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#" + holeVerzeichnisBearbeitungDaten() +
                                 "system\\" + name,
                             _nachrichtparameter);
    const Regeln& r = regelnFuer(db);
    if (r.fuellen == nullptr) return;

    auto sysd = oeffne(pfadVorlage("sysextra\\" + name + ".dbf"));
    const std::string ordner = holeVerzeichnisAusfuehrung() + "systemp";
    platform::create_directories(dateisystempfad(ordner));
    // The working table goes with its files when the merge ends, whatever
    // happens. The run's private folder holds no other spelling of its
    // name, so only the folder is looked up on disk.
    xbase::ScratchTable systemp(echterPfad(ordner) / (dateisystempfad(name) + ".dbf"), sysd.spec());

    Zusammenfuehrung z{*this, name, sysd, systemp.table()};
    r.fuellen(z);
    r.schluss(z);

    // One crash-safe replacement of the clinic's table and memo; its index
    // keeps the tags that still fit the delivered structure.
    systemp.table().copy_to(echterPfad(pfadDaten("system\\" + name)));
    for (const std::string& eintrag : z.journalNachErsetzen) schreibe_updateschritt(eintrag);
}
