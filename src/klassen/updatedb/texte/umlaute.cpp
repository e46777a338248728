// The umlaut replacements of the xDT export, kept by older releases as
// registry values of the clinic, carried once into system\umlaute.
#include <map>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"

void dbupdate::ubernahmeumlaute() {
    einmalig("umlaute_uebernahme", [&] {
        // Without the registry table the step ends here, before umlaute is opened, and its rows
        // stay as they are.
        if (!tabelleVorhanden("system\\registry")) return;
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + holeVerzeichnisBearbeitungDaten() +
                                     "system\\umlaute",
                                 _nachrichtparameter);
        auto umlaute = oeffneDaten("system\\umlaute");
        const server::Datenserver server = datenserver();
        std::map<std::string, std::string> ersatz;
        // The keys are lower case because the lookup below lower-cases feldname; an entry added
        // here in upper case would never be found.
        for (const char* schluessel : {"uml_ae", "uml_aeg", "uml_oe", "uml_oeg", "uml_ue", "uml_ueg", "uml_sz"})
            ersatz[schluessel] = alltrim(server.fetch_registry(schluessel));
        for (xbase::Record r : umlaute.records()) {
            // Only live rows of the xDT kind are changed, so replacements for other kinds keep
            // their values.
            if (r.deleted() || xbase::lower_1252(alltrim(r.str("art"))) != "xdt") continue;
            auto it = ersatz.find(xbase::lower_1252(alltrim(r.str("feldname"))));
            // Rows whose feldname is not among the fetched keys are left alone; no row is added.
            if (it != ersatz.end()) r.set("sonzeich", xbase::Value(it->second));
        }
    });
}
