// The table of letter templates system\nox_docvorlagen: brought from its
// older place arztbrief\, and the documents of Serienbrief\ registered in it.
#include <algorithm>
#include <set>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/texte/texte_dateien.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/codepage.h"

// Does nothing when the old place has no .dbf, so a repeated call after a finished move is
// harmless. Without that test kopiereTabellendateien would raise a failure for the missing source.
void dbupdate::kopiereArztbriefDateien(std::string_view table) {
    const std::string daten = holeVerzeichnisBearbeitungDaten();
    const std::string alt = texte::imOrdner(daten + "arztbrief\\", table);
    if (!platform::is_file(dateisystempfad(alt + ".dbf"))) return;
    // The table moves with its memo and index; the old place is cleared
    // only once the copy is complete.
    texte::kopiereTabellendateien(alt, texte::imOrdner(daten + "system\\", table));
    // A failed copy throws before this line, so the old files are still there for another attempt.
    texte::loescheTabellendateien(alt);
}

namespace {

// Key for comparing paths: surrounding blanks and letter case do not count, so
// "Serienbrief\Brief.DOCX " and "serienbrief\brief.docx" are the same document.
std::string vergleichspfad(std::string_view pfad) { return xbase::lower_1252(alltrim(pfad)); }

// "brief.v2.docx" -> "brief.v2"; a name without a point stays whole.
std::string ohneLetzteEndung(const std::string& name) {
    const auto punkt = name.rfind('.');
    return punkt == std::string::npos ? name : name.substr(0, punkt);
}

}  // namespace

// Works in two passes over the same table: first every document without a live record is appended,
// then live records whose vrl_id is 0 get one. The appended rows carry no vrl_id of their own and
// rely on the second pass.
void dbupdate::ubernahmearztbriefvorlagen() {
    einmalig("noxdocvorlagen_uebernahme", [&] {
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#system\\nox_docvorlagen", _nachrichtparameter);
        auto vorlagen = oeffneDaten("system\\nox_docvorlagen");
        std::set<std::string> registriert;
        double position = 0;
        for (xbase::Record r : vorlagen.records()) {
            if (r.deleted()) continue;
            registriert.insert(vergleichspfad(r.str("vrlpfad")));
            // Highest position among the live records, at least 0; new documents follow it, so
            // after a highest value of 7 they get 8, 9 and so on.
            position = std::max(position, r.number("reihfolg"));
        }
        const std::string serienbrief = holeVerzeichnisBearbeitungDaten() + "Serienbrief\\";
        for (const platform::Entry& datei :
             platform::list(dateisystempfad(serienbrief), "*.doc*", platform::ListKind::Files)) {
            const std::string name = xbase::lower_1252(programmtext(datei.name));
            const std::string pfad = texte::imOrdner("Serienbrief\\", name);
            // The insert both tests and records the path, so a document already registered is
            // skipped and uses up no position.
            if (!registriert.insert(vergleichspfad(pfad)).second) continue;
            position += 1;
            vorlagen.append({{"vrlpfad", xbase::Value(pfad)}, {"vrlname", xbase::Value(ohneLetzteEndung(name))},
                             {"reihfolg", xbase::Value(position)}, {"zielprog", xbase::Value("wrd")},
                             {"geloescht", xbase::Value(false)}});
        }

        auto maxpat = oeffneDaten("system\\maxpat");
        xbase::Record zaehler = maxpat.record_count() == 0 ? maxpat.append_blank() : maxpat.record(1);
        double id = zaehler.number("maxabv");
        // The highest id must be known before the first one is given, or a new id could equal one
        // further down the table. With a counter of 12 and a highest vrl_id of 15, the next record
        // gets 16.
        for (xbase::Record r : vorlagen.records())
            if (!r.deleted()) id = std::max(id, r.number("vrl_id"));
        for (xbase::Record r : vorlagen.records())
            if (!r.deleted() && r.number("vrl_id") == 0) r.set("vrl_id", xbase::Value(++id));
        // Stored even if no record needed an id, which lifts a counter that lagged behind the
        // table.
        zaehler.set("maxabv", xbase::Value(id));
    });
}
