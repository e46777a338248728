// uebernehmelaborwerte: the laboratory transfer into the examination
// structure laborunt/laborwerte, once, when the transfer class allows it
// (never in this release).
#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwerteuebernahme.h"
#include "klassen/updatedb/dbupdate.h"

void dbupdate::uebernehmelaborwerte() {
    if (pruefe_updateschritt("laborstruktur")) return;
    laborwerteuebernahme uebernahme(holeVerzeichnisBearbeitungDaten(), programmtext(datenserver().tempfile(".dbf")));
    uebernehmelaborwerte(uebernahme);
}

void dbupdate::uebernehmelaborwerte(laborwerteuebernahme& uebernahme) {
    if (!uebernahme.sollenlaborwerteuebernommenwerden()) return;
    erstellebenachrichtigung("wbInstUpdateDatenbankUebernahmeLaborwerteStruktur", _nachricht);
    uebernahme.uebernahmelabor();
    schreibe_updateschritt("laborstruktur");
}
