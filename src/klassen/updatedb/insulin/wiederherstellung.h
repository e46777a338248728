// Some program versions set the therapy-kind code of visit sides to "0"
// and so cut the visits off from their therapy rows; some rows went as
// well. The change log names those sides with their old code. The restore
// takes the therapy row of each such side from the newest backup archives
// of the installation that still hold it, writes it back where the current
// data hold nothing, and sets the old kind code again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/date.h"
#include "xbase/table.h"

class dbupdate;

namespace insulin {

// The table of a therapy-kind code ("2" mischins ... "6" minimalins), or
// empty for a code without one.
std::string ermittleInsulintabelle(std::string_view code);

// Whether a therapy row holds nothing: every field is empty or a text
// "---", apart from the key, the person, the settings and the technique
// fields, which are not looked at.
bool pruefeleer(const xbase::Record& zeile);

// One visit side to restore, from the change log.
struct FalscherEintrag {
    int64_t pat_nr;
    xbase::Date datum;
    std::string feld;        // "art_bis" or "art_emp"
    std::string alterwert;   // the kind code before the change
    bool korrekt = false;    // restored
};

class insulintherapie_wiederherstellen {
public:
    // Works on the data directory the driver is updating; the archives are
    // in data_old\ of the installation root, unpacked below data_old\Temp.
    explicit insulintherapie_wiederherstellen(dbupdate& d);
    ~insulintherapie_wiederherstellen();
    insulintherapie_wiederherstellen(const insulintherapie_wiederherstellen&) = delete;
    insulintherapie_wiederherstellen& operator=(const insulintherapie_wiederherstellen&) = delete;

    // Whether the restore is done: no side to restore, no archive to read,
    // every side restored, or every archive read without a failure (the
    // rows are in none of them). Otherwise it is tried again next time.
    bool stelleinsulintherapiewiederher();

    const std::vector<FalscherEintrag>& eintraege() const { return eintraege_; }

    // The archives of the data directory that may hold therapy rows (file
    // names in data_old\), newest first; not the backup of this run.
    std::vector<std::string> sicherungen() const;

private:
    std::vector<FalscherEintrag> falscheEintraege();
    bool entpacken(const std::string& archiv, const std::string& ziel);
    bool HoleWerteAusSicherung(const std::string& ordner);
    std::optional<xbase::Table> oeffneSicherungstabelle(const std::string& ordner, const std::string& name);
    void protokollierefehler(const std::string& meldung);

    struct Datenbestand;

    dbupdate& d_;
    std::unique_ptr<Datenbestand> bestand_;   // read once the change log names sides to restore
    std::string _pfaddataold = "data_old";
    std::string _pfaddateienentpackt = "data_old\\Temp";
    std::vector<FalscherEintrag> eintraege_;
    bool fehlerfrei_ = true;         // no archive or backup table failed
    bool entschluesselt_ = false;    // the tables of the unpacked folder were decrypted
};

}  // namespace insulin
