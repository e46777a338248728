// Serial-letter texts of older releases, one file each in briefe\, carried
// once into the system table system\serienbriefe.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "basis/fehler.h"
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/texte/texte_dateien.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/codepage.h"

namespace {

struct Serienbrief {
    std::string bezeich;   // the file name without its extension, code page 1252
    std::string inhalt;    // the file's bytes as they are
};

// The letters of the folder in its listing order, all read before any is
// stored: a file that cannot be read ends the step with nothing written, and
// the next run carries the folder whole. The hba1c.txt files are no letters.
std::vector<Serienbrief> leseSerienbriefe(const std::string& briefe, const std::vector<platform::Entry>& dateien) {
    std::vector<Serienbrief> liste;
    for (const platform::Entry& datei : dateien) {
        const std::string name = dbupdate::programmtext(datei.name);
        if (xbase::lower_1252(name).starts_with("hba1c.txt")) continue;
        const std::string pfad = texte::imOrdner(briefe, name);
        std::string inhalt;
        if (datei.size > 0) {
            try {
                inhalt = platform::read_text(dbupdate::dateisystempfad(pfad));
            } catch (const std::exception& e) {
                throw fehler("the serial letter " + xbase::to_utf8(pfad) + " cannot be read: " + e.what(),
                             fehlernummer::betriebssystem);
            }
        }
        liste.push_back({platform::stem_of(name), std::move(inhalt)});
    }
    return liste;
}

}  // namespace

void dbupdate::ubernahmeserienbriefvorlagen() {
    const std::string briefe = holeVerzeichnisBearbeitungDaten() + "briefe\\";
    if (!platform::is_directory(dateisystempfad(briefe))) return;   // looked for again in the next run
    einmalig("serienbrief_uebernahme", [&] {
        const auto dateien = platform::list(dateisystempfad(briefe), "*", platform::ListKind::Files);
        if (dateien.empty()) return;
        const std::vector<Serienbrief> liste = leseSerienbriefe(briefe, dateien);
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + holeVerzeichnisBearbeitungDaten() +
                                     "system\\serienbriefe",
                                 _nachrichtparameter);
        auto serienbriefe = oeffneDaten("system\\serienbriefe");
        // On the empty table of a first transfer the ids start at 1; letters
        // the table holds already keep theirs to themselves.
        double id = 0;
        for (xbase::Record r : serienbriefe.records())
            if (!r.deleted()) id = std::max(id, r.number("sb_id"));
        for (const Serienbrief& brief : liste)
            serienbriefe.append({{"sb_id", xbase::Value(++id)}, {"bezeich", xbase::Value(brief.bezeich)},
                                 {"inhalt", xbase::Value(brief.inhalt)}});
    });
}
