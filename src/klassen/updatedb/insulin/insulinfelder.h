// The insulin summary of a visit record: the fields of each side (b: the
// therapy before the visit, e: the therapy recommended at it), the seven
// meal slots of the intensified and pump tables, and the writing of a set
// of field values into a record at once.
#pragma once

#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/spalten.h"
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

// Field values of one record with the fields found once (server::Spalten,
// Seitenspalten): by position, or by name where the table lacks the field,
// so that its write fails as a write by name fails. The names behind the
// fields must outlive the values.
using Werte = std::vector<std::pair<xbase::FieldRef, xbase::Value>>;
inline void dazu(Werte& werte, xbase::FieldRef feld, xbase::Value wert) { werte.emplace_back(feld, std::move(wert)); }
inline void anhaengen(Werte& werte, Werte weitere) {
    werte.insert(werte.end(), std::make_move_iterator(weitere.begin()), std::make_move_iterator(weitere.end()));
}
// Writes values into records of one table in one write each, by field
// positions, with the pen flags of the pen texts written (as schreibe()
// for names); the pen fields found once.
class Schreiber {
public:
    explicit Schreiber(const xbase::Table& tabelle);
    void schreibe(xbase::Record& satz, Werte werte) const;

private:
    std::array<std::optional<size_t>, 4> penfelder_;   // bish_pen, emth_pen, pen_b, pen_e
};
// The values by field name, as Felder.
Felder alsFelder(const xbase::Table& tabelle, const Werte& werte);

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

// The fields of a side in a visit table and the few both sides share,
// found once; names the table lacks stay names (see Werte).
class Seitenspalten {
public:
    Seitenspalten(const xbase::Table& verlauf, char seite);
    Seitenspalten(const Seitenspalten&) = delete;   // the names of missing fields live here
    Seitenspalten& operator=(const Seitenspalten&) = delete;

    const Seitenfelder& namen() const { return *namen_; }
    xbase::FieldRef art() const { return f_[0]; }
    xbase::FieldRef anz_inj() const { return f_[1]; }
    xbase::FieldRef kurz(int slot) const { return f_[2 + static_cast<size_t>(slot)]; }
    xbase::FieldRef lang(int slot) const { return f_[6 + static_cast<size_t>(slot)]; }
    xbase::FieldRef kurztyp(int slot) const { return f_[10 + static_cast<size_t>(slot)]; }
    xbase::FieldRef langtyp(int slot) const { return f_[14 + static_cast<size_t>(slot)]; }
    // The carbohydrate field at a meal slot's hour ("b_be07").
    xbase::FieldRef be(int slot) const { return f_[18 + static_cast<size_t>(slot)]; }
    xbase::FieldRef ges_be() const { return f_[25]; }
    xbase::FieldRef ges_kal() const { return f_[26]; }
    xbase::FieldRef kfa() const { return f_[27]; }
    xbase::FieldRef praep() const { return f_[28]; }
    xbase::FieldRef pen() const { return f_[29]; }
    xbase::FieldRef smrtpn() const { return f_[30]; }
    xbase::FieldRef wi_dosis() const { return f_[31]; }
    xbase::FieldRef wi_typ() const { return f_[32]; }
    // Shared by both sides.
    xbase::FieldRef ins_abw() const { return f_[33]; }
    xbase::FieldRef pumpe() const { return f_[34]; }
    xbase::FieldRef dosausl() const { return f_[35]; }

private:
    const Seitenfelder* namen_;
    server::Spalten f_;
};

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
double gespeichert(const xbase::Table& tabelle, xbase::FieldRef feld, double wert);
// `wert` rounded to that many decimals, as the comparison with a stored value needs it.
double gerundet(double wert, int dezimalen);

// A type field is filled when it is neither blank nor "---".
bool typGesetzt(std::string_view typ);

inline constexpr const char* keinTyp = "---";

}  // namespace insulin
