// The journal of one-time steps: system\update_schritte.dbf of the data
// directory, one record (field bez) per completed step.
#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/codepage.h"

namespace {

const char* const journal = "system\\update_schritte";

std::string vergleichsform(std::string_view bez) { return xbase::lower_1252(alltrim(bez)); }

// Marker files of older releases, in the order they are taken over.
const char* const markierungen[] = {
    "betrarzt_uebernahme", "cgm_mw", "covid", "noxdocvorlagen_uebernahme", "med_insuff",
    "mitbetr", "NSS_Lokalisation", "penuebernahme", "pumpentechnik", "serienbrief_uebernahme",
    "struktur_uebernahme", "sympdau", "ualbumin_uebernahme", "umlaute_uebernahme", "verl2",
};

}  // namespace

bool dbupdate::pruefe_updateschritt(std::string_view cbezschritt) {
    auto updschritt = oeffneDaten(journal);
    const std::string gesucht = vergleichsform(cbezschritt);
    for (const xbase::Record& eintrag : updschritt.records())
        if (vergleichsform(eintrag.text("bez")) == gesucht) return true;
    return false;
}

void dbupdate::schreibe_updateschritt(std::string_view cbezschritt) {
    xbase::commit_open_tables();   // the step's changes are in the files before it counts as done
    auto updschritt = oeffneDaten(journal);
    updschritt.append({{"bez", xbase::Value(cbezschritt)}});
}

void dbupdate::uebernahme_updateschritte() {
    erstellebenachrichtigung("wbInstUpdateDatenbankAktualisiereDatei#" +
                                 holeVerzeichnisBearbeitungDaten() + journal,
                             _nachrichtparameter);
    if (pruefe_updateschritt("update_schritte")) return;
    {
        auto updschritt = oeffneDaten(journal);
        for (const char* name : markierungen) {
            const std::string datei = dateisystempfad(holeVerzeichnisBearbeitungDaten() + "system\\" + name);
            if (!platform::is_file(datei)) continue;
            updschritt.append({{"bez", xbase::Value(name)}});
            xbase::commit_open_tables();   // the entry is in the file before its marker goes
            platform::remove_file(datei);
        }
    }
    schreibe_updateschritt("update_schritte");
}

bool dbupdate::einmalig(std::string_view cbezschritt, const std::function<void()>& schritt) {
    if (pruefe_updateschritt(cbezschritt)) return false;
    schritt();
    schreibe_updateschritt(cbezschritt);
    return true;
}
