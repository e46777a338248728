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
#include "xbase/record_fields.h"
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

// Field values of one record by the positions of its fields, found once
// (Seitenspalten).
using Werte = xbase::FieldValues;
inline void dazu(Werte& werte, size_t feld, xbase::Value wert) { werte.emplace_back(feld, std::move(wert)); }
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
    std::vector<char> istPenfeld_;   // by field position: bish_pen, emth_pen, pen_b or pen_e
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
// found once. A field the table lacks fails where it is asked for, as a
// write of it by name fails.
class Seitenspalten {
public:
    Seitenspalten(const xbase::Table& verlauf, char seite);
    Seitenspalten(const Seitenspalten&) = delete;   // the names of missing fields live here
    Seitenspalten& operator=(const Seitenspalten&) = delete;

    const Seitenfelder& namen() const { return *namen_; }
    size_t art() const { return feld(0); }
    size_t anz_inj() const { return feld(1); }
    size_t kurz(int slot) const { return feld(2 + static_cast<size_t>(slot)); }
    size_t lang(int slot) const { return feld(6 + static_cast<size_t>(slot)); }
    size_t kurztyp(int slot) const { return feld(10 + static_cast<size_t>(slot)); }
    size_t langtyp(int slot) const { return feld(14 + static_cast<size_t>(slot)); }
    // The carbohydrate field at a meal slot's hour ("b_be07").
    size_t be(int slot) const { return feld(18 + static_cast<size_t>(slot)); }
    size_t ges_be() const { return feld(25); }
    size_t ges_kal() const { return feld(26); }
    size_t kfa() const { return feld(27); }
    size_t praep() const { return feld(28); }
    size_t pen() const { return feld(29); }
    size_t smrtpn() const { return feld(30); }
    size_t wi_dosis() const { return feld(31); }
    size_t wi_typ() const { return feld(32); }
    // Shared by both sides.
    size_t ins_abw() const { return feld(33); }
    size_t pumpe() const { return feld(34); }
    size_t dosausl() const { return feld(35); }

private:
    size_t feld(size_t i) const {
        const xbase::FieldRef f = f_[i];
        return f.by_name() ? verlauf_->field_index(f.name()) : static_cast<size_t>(f.index());   // throws NoSuchField
    }
    const Seitenfelder* namen_;
    const xbase::Table* verlauf_;
    server::Spalten f_;
};

// The 16 summary fields of a side (units, carbohydrates at the seven
// hours, total calories) of a visit table, looked up once.
class Summenfelder {
public:
    Summenfelder(const xbase::Table& verlauf, const Seitenfelder& seite);
    // Whether they add up to 0: the side has not been summarised yet.
    bool leer(const xbase::Record& besuch) const { return leer(lesen_.bytes(besuch.recno())); }
    // The same from the visit's stored bytes (RecordFields::bytes).
    bool leer(std::string_view besuch) const;

private:
    xbase::RecordFields lesen_;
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
