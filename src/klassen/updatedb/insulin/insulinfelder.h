// The insulin summary of a visit record: the fields of each side (b: the
// therapy before the visit, e: the therapy recommended at it), the seven
// meal slots of the intensified and pump tables, and the writing of a set
// of field values into a record at once.
#pragma once

#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/table.h"
#include "xbase/value.h"

namespace insulin {

using Felder = xbase::NamedValues;

// Sets `name` in `felder`, replacing a value set before, so that every
// field is written once.
void setze(Felder& felder, std::string_view name, xbase::Value wert);
// Adds a field that `felder` does not hold yet.
inline void dazu(Felder& felder, std::string_view name, xbase::Value wert) {
    felder.emplace_back(std::string(name), std::move(wert));
}
// Appends the values of the other side of a visit: for the few fields both
// sides carry (ins_abw, dosausl) the appended value is the one stored, as
// when the other side was written after this one.
inline void anhaengen(Felder& felder, Felder weitere) {
    felder.insert(felder.end(), std::make_move_iterator(weitere.begin()), std::make_move_iterator(weitere.end()));
}
// Writes the values into the record in one write.
void schreibe(xbase::Record& satz, Felder felder);

struct Seitenfelder {
    char buchstabe;                              // 'b' or 'e'
    const char* art;                             // therapy-kind code
    const char* anz_inj;                         // injection count
    std::array<const char*, 4> kurz, lang;       // units morning, noon, evening, late
    std::array<const char*, 4> kurztyp, langtyp; // insulin types of the slots
    const char* be;                              // carbohydrate fields: prefix + hour label
    const char* ges_be, *ges_kal, *kfa, *praep, *pen, *smrtpn;
    const char* wi_dosis, *wi_typ;               // additional insulin: dose and type
    const char* seitenwort;                      // "bis" or "empf"
};

const Seitenfelder& seitenfelder(char seite);

// The 16 summary fields of a side (units, carbohydrates at the seven
// hours, total calories) of a visit table, looked up once.
class Summenfelder {
public:
    Summenfelder(const xbase::Table& verlauf, const Seitenfelder& seite);
    // Whether they add up to 0: the side has not been summarised yet.
    bool leer(const xbase::Record& besuch) const;

private:
    std::vector<size_t> felder_;
};

// The seven meal slots (codes held as "fr zm1zm2mi zm3ab sp", hour labels
// as "07091012151820") and the four premix slots ("morgensmittagsabends spaet  ").
inline constexpr int anzahlMahlzeiten = 7;
std::string mahlzeit(int slot);          // "fr", "zm1", ...
std::string stundenmarke(int slot);      // "07", "09", ...
std::string mischslot(int slot);         // "morgens", ..., "spaet"

// A number as a field of `tabelle` stores it (rounded to its decimals).
double gespeichert(const xbase::Table& tabelle, std::string_view feld, double wert);
// `wert` rounded to that many decimals, as the comparison with a stored value needs it.
double gerundet(double wert, int dezimalen);

// A type field is filled when it is neither blank nor "---".
bool typGesetzt(std::string_view typ);

inline constexpr const char* keinTyp = "---";

}  // namespace insulin
