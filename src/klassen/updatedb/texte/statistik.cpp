// The definition tables of the statistics module are always those of the
// release: every run lays them into the data directory's system\ folder.
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/texte/texte_dateien.h"

void dbupdate::updatesysextratemp() {
    for (const char* name : {"statistik", "statistik_felder", "statistik_kategorien", "statistik_tabellen"})
        texte::kopiereTabellendateien(pfadVorlage(std::string("sysextra\\temp\\") + name),
                                      holeVerzeichnisBearbeitungDaten() + "system\\" + name);
}
