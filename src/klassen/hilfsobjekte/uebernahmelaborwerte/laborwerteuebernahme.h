// The laboratory transfer: the values of 66 fixed fields of verlauf,
// laborz1 and ualbumin become one examination per patient and day in
// laborunt with one row per value in laborwerte.
//
// This release does not transfer: sollenlaborwerteuebernommenwerden answers
// false. The transfer is complete all the same; the constructor's last
// argument gives the answer, and only tests pass true.
#pragma once

#include <map>
#include <set>
#include <string>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/listelabor.h"

class laborwerteuebernahme {
public:
    // `pfad`: the data directory (Windows form, trailing backslash);
    // `tempdateiuebernahme`: path of a scratch table not yet in use.
    laborwerteuebernahme(std::string pfad, std::string tempdateiuebernahme, bool uebernehmen = false);

    bool sollenlaborwerteuebernommenwerden() const { return _uebernehmen; }

    void uebernahmelabor() { uebernehmeWerte(); }
    // The source tables read once, then the examinations (values need
    // their keys), then the values, then the counter.
    void uebernehmeWerte();
    // One examination per distinct patient, day and signature of the source
    // tables, with the fasting state and order number of the visit and the
    // external HbA1c of laborz1. Examinations that laborunt holds already
    // keep their keys; new ones are numbered after the highest key handed
    // out. A new examination that would get no value and has no fasting
    // state is not written (its number stays unused). Gives the examination
    // of each patient and day: the first of laborunt.
    std::map<Labortag, double> erstelleLaboruntersuchungen(const Laborquellen& quellen);
    void erstellelaborwerte(const Laborquellen& quellen, const std::map<Labortag, double>& labId) const {
        erstellelisten().befuelleLaborwerte(quellen, labId);
    }
    // maxpat's counter of examination keys: never lower than before.
    void setzemaxpat();
    listelabor erstellelisten() const;

    std::string _pfad;
    std::string _tempdateiuebernahme;

private:
    bool _uebernehmen;
    double _hoechsteUntersuchung = 0;   // highest key of laborunt after the transfer
};
