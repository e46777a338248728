// A list of update steps held as a table (number, operation, call), as the
// update driver and the transfer variants run them: in order, each failure
// that a step did not raise itself reported with the step's operation and,
// as its line, the step's number.
#pragma once

#include <exception>
#include <span>

#include "basis/fehler.h"

namespace schrittliste {

template <class Treiber>
struct Schritt {
    int nummer;
    const char* operation;
    void (*ausfuehren)(Treiber&);
};

// `vorher(nummer, anzahl)` is called before each step with its position
// (counting from 1) and the number of steps; its failures are the step's.
template <class Treiber, class Vorher>
void fuehreAus(std::span<const Schritt<Treiber>> schritte, Treiber& treiber, Vorher&& vorher) {
    for (size_t i = 0; i < schritte.size(); ++i) {
        const Schritt<Treiber>& schritt = schritte[i];
        try {
            vorher(i + 1, schritte.size());
            schritt.ausfuehren(treiber);
        } catch (const fehler&) {
            throw;
        } catch (...) {
            throw alsFehler(std::current_exception(), schritt.operation, schritt.nummer);
        }
    }
}

template <class Treiber>
void fuehreAus(std::span<const Schritt<Treiber>> schritte, Treiber& treiber) {
    fuehreAus(schritte, treiber, [](size_t, size_t) {});
}

}  // namespace schrittliste
