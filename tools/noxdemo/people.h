// Synthetic patients, visits and doctors for the demo: German names,
// addresses and clinical values that look real and belong to no one. All
// text is in code page 1252, as the tables hold it.
#pragma once

#include <string>
#include <vector>

#include "random.h"
#include "xbase/date.h"

namespace noxdemo {

struct Insurer {
    std::string name, strasse, ort;
    int plz = 0;
};

struct Person {
    int pat_nr = 0;
    std::string name, vorname, geschlecht;   // geschlecht "m" or "w"
    xbase::Date geb_dat, manif_dat;
    std::string strasse, plz, ort, telefon;
    std::string diab_typ;                    // "1", "2", "3" (other), "G" (gestational)
    Insurer kasse;
    int groesse = 0;                         // cm
    double gewicht = 0;                      // kg at the first visit
    double hba1c = 0;                        // % at the first visit
};

struct Visit {
    xbase::Date auf_dat;
    double gewicht = 0, hba1c = 0;
    int bz = 0, nuchtern = 0, rr_sys = 0, rr_dia = 0;
};

struct Doctor {
    int a_id = 0;
    std::string titel, name, vorname, strasse, plz, ort, telefon;
};

class People {
public:
    People();

    // The data are as of this day: the older release's last day in use.
    static xbase::Date as_of();

    Person person(int pat_nr, Random& rnd) const;
    // Visits from the manifestation on, oldest first, `count` of them.
    std::vector<Visit> visits(const Person& p, int count, Random& rnd) const;
    Doctor doctor(int a_id, Random& rnd) const;
    Person relative_of(const Person& p, Random& rnd) const;

    // Free text of a visit or a master record: `sentences` sentences,
    // lines separated by CR LF as the application's edit boxes store them.
    std::string memo(Random& rnd, int sentences) const;
    // One short finding for a single-line text field.
    const std::string& finding(Random& rnd) const { return rnd.pick(findings_); }
    const std::string& course(Random& rnd) const { return rnd.pick(courses_); }
    const std::string& medication(Random& rnd) const { return rnd.pick(medications_); }

private:
    struct Place { std::string plz, ort, vorwahl; };
    std::vector<std::string> male_, female_, surnames_, streets_, sentences_,
        findings_, courses_, medications_, titles_;
    std::vector<Place> places_;
    std::vector<Insurer> insurers_;
};

}  // namespace noxdemo
