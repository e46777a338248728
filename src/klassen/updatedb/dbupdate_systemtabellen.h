// Internal to the system table merge (dbupdate_systemtabellen*.cpp): the
// state of one merge and the rules that the table of rules points at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace systemtabellen_intern {

// One run of systemtabellen(db): the delivered table, the working table
// being built, and the clinic's table of the same name.
struct Zusammenfuehrung {
    dbupdate& d;
    std::string db;           // table name without extension
    xbase::Table& sysd;       // delivered table (update\sysextra\ of the template copy)
    xbase::Table& systemp;    // working table, structure of sysd, opened exclusively
    bool vermerk = false;     // a fact the fill rule notes for the final rule
    // Journal entries that a rule's work asks for once the merged table has
    // replaced the clinic's (a failure before that leaves them unwritten).
    std::vector<std::string> journalNachErsetzen;

    std::string klinikName() const { return "system\\" + db; }
    bool klinikVorhanden() const { return d.tabelleVorhanden(klinikName()); }
    xbase::Table klinik() const { return d.oeffneDaten(klinikName()); }
    // Appends all records of the clinic's table when it exists; whether it did.
    bool klinikAnhaengen();
    // Appends all delivered records.
    void auslieferungAnhaengen() { systemp.append_from(sysd); }
    // Whether the working table holds the delivered records already (a
    // record dated 1901-01-01).
    bool hatMarkierung();
};

using Regel = void (*)(Zusammenfuehrung&);

// Fill rules of the tables with rules of their own (dbupdate_systemtabellen_regeln.cpp).
void fuelleDiction(Zusammenfuehrung& z);
void fuelleLogin(Zusammenfuehrung& z);
void fuelleImportEinstell(Zusammenfuehrung& z);
void fuelleHl7ident(Zusammenfuehrung& z);
void fuelleWatchdog(Zusammenfuehrung& z);
void fuelleDispense(Zusammenfuehrung& z);
void fuelleZusProfile(Zusammenfuehrung& z);
void fuelleZusFelder(Zusammenfuehrung& z);
void fuelleGrProfileGraf(Zusammenfuehrung& z);
void fuelleEmTabdef(Zusammenfuehrung& z);
void fuelleEmReiterdef(Zusammenfuehrung& z);
void fuelleEmElement(Zusammenfuehrung& z);
// The unit definitions (klinisch/einheitdef_zusammenfuehrung.cpp).
void fuelleEinheitdef(Zusammenfuehrung& z);
// Fill rule of textbau (texte/textbau.cpp).
void fuelleTextbau(Zusammenfuehrung& z);

// The settings that the data-access server keeps for the settings record.
void dictionServerwerte(Zusammenfuehrung& z, xbase::Record r);

// Final rule of import_einstell.
void schlussImportEinstell(Zusammenfuehrung& z);

// Text helpers for the comparisons of the rules: trimmed, and trimmed and
// lower-cased (code page 1252).
std::string klein(std::string_view text);

}  // namespace systemtabellen_intern
