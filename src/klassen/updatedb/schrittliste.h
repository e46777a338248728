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

template <class Treiber>
void fuehreAus(std::span<const Schritt<Treiber>> schritte, Treiber& treiber) {
    for (const Schritt<Treiber>& schritt : schritte) {
        try {
            schritt.ausfuehren(treiber);
        } catch (const fehler&) {
            throw;
        } catch (...) {
            throw alsFehler(std::current_exception(), schritt.operation, schritt.nummer);
        }
    }
}

}  // namespace schrittliste
