#include "prozeduren/calcchval.h"

#include <string>

#include "xbase/codepage.h"

namespace {

// The system's constants: the surname's code weighs more than the first
// name's; the addend keeps every value away from 0, the mark of "not yet
// computed".
constexpr long gewichtVorname = 3;
constexpr long gewichtName = 7;
constexpr long summand = 101;
constexpr long faktor = 17;

long code(char c) {
    const std::string gross = xbase::upper_1252(std::string(1, c));
    return static_cast<unsigned char>(gross[0]);
}

}  // namespace

long calcChVal(char vorname, char name) {
    return (gewichtVorname * code(vorname) + gewichtName * code(name) + summand) * faktor;
}
