// Therapy-kind rows that carry a patient number above 600000 belong to
// some visit of another number. The repair finds that visit by the visit
// date, the patient's names, the clinic signature and the therapy-kind code
// of the visit, and gives the row (and the change-log entries of the row)
// the visit's number. A row that matches no visit, or visits of more than
// one patient, keeps its number: a guess would attach therapy data to the
// wrong patient.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "xbase/date.h"

class dbupdate;

namespace insulin {

// Numbers above this one are the wrong ones.
inline constexpr int64_t hoechstePatientennummer = 600000;

// What the repair did, counted per visit of a wrong number (patient number
// and date; for the free schema also the signature).
struct Nummernbilanz {
    size_t umnummeriert = 0;   // matched one patient: renumbered
    size_t ohneBesuch = 0;     // matched no visit: left as it was
    size_t mehrdeutig = 0;     // matched visits of several patients: left as it was
    Nummernbilanz& operator+=(const Nummernbilanz& b);
};

class insulintherapie_korrektur_patientennummern {
public:
    // Works on the data directory the driver is updating.
    explicit insulintherapie_korrektur_patientennummern(dbupdate& odbupdate);

    // The repair of mischins, ict, pumpe, minimalins and, by its own rule,
    // freiins; tables the directory lacks count as empty.
    Nummernbilanz korrigiereinsulintherapiepatientennummer();

    // One visit as the matching sees it.
    struct Besuch {
        int64_t pat_nr;
        std::string vorname, name, signatur, art_bis, art_emp;
        std::string praep_b, praep_e;           // side preparations
        double kal_b, be_b, kal_e, be_e;        // side totals: calories, carbohydrate units
    };

    // A therapy row with a wrong number.
    struct Zeile {
        int64_t pat_nr;
        xbase::Date datum;
        std::string vorname, name, signatur;
        char seite = 0;                          // free schema: 'b' or 'e'
        std::string praep;                       // free schema: preparation and totals
        double ges_kal = 0, ges_be = 0;
    };

private:
    using Besuche = std::unordered_map<int32_t, std::vector<Besuch>>;   // by visit date

    std::vector<Zeile> falscheZeilen(const std::string& tabelle, bool freiesSchema);
    Besuche besucheAn(const std::vector<std::vector<Zeile>>& zeilen);
    dbupdate& odbupdate_;
};

}  // namespace insulin
