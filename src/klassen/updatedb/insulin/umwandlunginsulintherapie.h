// The conversion of a visit side's insulin therapy from its therapy-kind
// table into the summary fields of the visit record. One object serves all
// visits of a run; it holds the premix table (insmisch) read once.
//
// Each conversion operation reads the kind table's row of the visit and
// gives the side's summary fields; the caller writes them into the visit
// record, both sides of a visit in one write.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "klassen/updatedb/insulin/insulinfelder.h"
#include "server/freischema.h"
#include "server/spalten.h"
#include "xbase/table.h"

namespace insulin {

// The per-slot fields of the intensified and pump tables: prefix, meal code
// and side ("dbe_zm1b"); slot is a meal slot 0..6.
enum class Slotwert { ebe, dbe, kfa, verz, typk, typa };
// Their names, made once for all rows.
const std::string& slotfeld(Slotwert wert, int slot, char seite);
// The meal slot of a code ("fr", "zm1", ...).
int slotnummer(std::string_view code);
// Where a slot field stands in the list of slotspalten().
inline size_t slotindex(Slotwert wert, int slot) { return static_cast<size_t>(wert) * 7 + static_cast<size_t>(slot); }

// Where the fields of a side of a premix row stand in the list of
// mischspalten(): units of the four slots, premix keys of the four slots,
// then the row's other fields.
enum Mischspalte : size_t {
    mischEinheiten = 0, mischSchluessel = 4, mischAbweichung = 8, mischKorrektur, mischPen, mischSmartpen
};

}  // namespace insulin

class umwandlunginsulintherapie {
public:
    // `verlauf`: the visit table whose summary fields the conversions fill.
    umwandlunginsulintherapie(xbase::Table& insmisch, const xbase::Table& verlauf);

    // The name of the kind table whose row the current conversion reads.
    std::string caliastabelle;

    insulin::Werte mischins(const xbase::Record& besuch, const xbase::Record& zeile, char seite) const;
    insulin::Werte ict(const xbase::Record& zeile, char seite) const;
    insulin::Werte pumpe(const xbase::Record& zeile, char seite) const;
    insulin::Werte pumpeict(const xbase::Record& zeile, char seite, bool intensiv) const;
    // The injections of the visit's day and side in the free schema.
    insulin::Werte freiins(const xbase::Record& besuch, const server::Freischema& schema, char seite) const;
    insulin::Werte minimal(const xbase::Record& zeile, char seite) const;

    // Sum over the given slots of units per carbohydrate unit times carbohydrate units.
    static double add_2(const xbase::Record& zeile, char seite, std::string_view slot1,
                        std::optional<std::string_view> slot2 = std::nullopt,
                        std::optional<std::string_view> slot3 = std::nullopt);
    // The preparation named by the first premix key above 1 of the side, or "".
    std::string getpraep(const xbase::Record& zeile, bool seiteB) const;
    // Short-acting (or long-acting) part of `einheiten` of the premix `key`; 0 for an unknown premix.
    double holemischinsanteil(double einheiten, double key, bool kurz) const;
    std::string holeSpeicherwertArtInsulinkategorieKurzwirkam(double einheiten, double key) const;
    std::string holeSpeicherwertArtInsulinkategorieLangwirksam(double einheiten, double key) const;
    std::string holeSpeicherwertArtInsulinkategorie(double einheiten, double key, std::string_view feld) const;

    // The fields of a side in the visit table.
    const insulin::Seitenspalten& seitenspalten(char seite) const { return seite == 'b' ? *b_ : *e_; }
    // The per-slot fields of a side in an intensified or pump table (at
    // slotindex()), followed by the row's other fields the conversion
    // reads (see pumpeict), found once per table.
    const server::Spalten& slotspalten(const xbase::Table& tabelle, char seite) const;
    // The fields of a side in a premix table: units of the four slots,
    // premix keys of the four slots, ins_abw, the correction factor, the
    // pen and the smart pen.
    const server::Spalten& mischspalten(const xbase::Table& mischins, char seite) const;

    // Units and types of the four slots of a premix row, as the visit stores
    // them; shared by the conversion and the later recomputation.
    insulin::Werte mischanteile(const xbase::Record& besuch, const xbase::Record& zeile, char seite) const;
    // The summary of the side computed from its free-schema injections
    // (slots by the hour of the injection); zeros, "---" and count "0"
    // when the side has none. `s`: the side's fields in the visit table.
    static insulin::Werte freiesSchema(const server::Freischema& schema, int64_t pat_nr, xbase::Date datum,
                                       const insulin::Seitenspalten& s);

private:
    struct Mischung {
        double altanteil = 0;
        std::string name, kurzart, langart;
    };
    const Mischung* mischung(double key) const;
    // The fields of a premix table whose values a side takes over as they
    // are (its "b_"/"e_" fields the visit table also has): positions in
    // the premix table and in the visit table.
    const std::vector<std::pair<size_t, size_t>>& gruppenfelder(const xbase::Table& verlauf,
                                                                const xbase::Table& mischins, char seite) const;
    // Fields of a kind table found once per table (by its path), side and kind of list.
    const server::Spalten& spalten(const xbase::Table& tabelle, char seite, int liste,
                                   const std::function<std::vector<std::string>()>& namen) const;
    std::map<double, Mischung> insmisch_;
    std::unique_ptr<insulin::Seitenspalten> b_, e_;
    struct Quellspalten {
        std::string tabelle;
        char seite;
        int liste;
        server::Spalten felder;
    };
    struct Gruppenfelder {
        std::string verlauf, mischins;
        char seite;
        std::vector<std::pair<size_t, size_t>> felder;
    };
    mutable std::vector<std::unique_ptr<Quellspalten>> quellspalten_;
    mutable std::vector<Gruppenfelder> gruppenfelder_;
};
