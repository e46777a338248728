// The fixed laboratory fields of one source table, in order, and the rule
// that turns a field's content into a value row of laborwerte (lab_id,
// laborwert, signatur, wert_n, wert_c, zusatz).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwert.h"
#include "xbase/record_fields.h"
#include "xbase/table.h"
#include "xbase/value.h"

// What the content of one field gives: a number or a text, with the sign
// "<" or ">" when it had one.
struct Laborangabe {
    std::optional<double> zahl;
    std::string text;
    char zeichen = 0;

    static Laborangabe ausZahl(double zahl, char zeichen = 0) { return {zahl, {}, zeichen}; }
    static Laborangabe ausText(std::string text, char zeichen = 0) { return {std::nullopt, std::move(text), zeichen}; }

    // The fields of the value row that this gives: zusatz when there is a
    // sign, then wert_n for a number or else wert_c; each given to
    // `feld(Wertfeld, value)` in that order.
    enum class Wertfeld { zusatz, wert_n, wert_c };
    static constexpr std::string_view feldname[] = {"zusatz", "wert_n", "wert_c"};
    template <class Feld>
    void jedesFeld(Feld&& feld) const {
        if (zeichen) feld(Wertfeld::zusatz, xbase::Value(std::string(1, zeichen)));
        if (zahl) feld(Wertfeld::wert_n, xbase::Value(*zahl));
        else feld(Wertfeld::wert_c, xbase::Value(text));
    }
    // The same fields by name.
    xbase::NamedValues felder() const;
    bool operator==(const Laborangabe&) const = default;
};

// One value of a source record: the field (its place in the list) and
// what its content gave.
struct Quellwert {
    uint16_t feld;
    Laborangabe angabe;
};

class laborwerte {
public:
    laborwerte() = default;
    laborwerte(std::initializer_list<const char*> felder);

    void hinzufuegen(laborwert wert);
    const std::vector<laborwert>& werte() const { return _werte; }
    // The parameter of a field of the list: its name in upper case.
    const std::string& parameter(uint16_t feld) const { return _parameter[feld]; }

    // The fields of the list that a source table has, found once per table.
    class Spalten {
    public:
        Spalten(const laborwerte& liste, const xbase::Table& tabelle);

    private:
        friend class laborwerte;
        struct Spalte {
            uint16_t feld;    // place in the list
            size_t index;     // field of the table
            bool numerisch;
        };
        // The source table's record bytes: whether a field was ever filled
        // shows there before any field is decoded.
        xbase::RecordFields _felder;
        std::vector<Spalte> _spalten;
        // The filled fields of the record at hand (kept to spare an allocation per record).
        mutable std::vector<const Spalte*> _gefuellt;
    };

    // The values of the source record `quelle`, appended to `ziel` in the
    // order of the list. A field that the source table lacks holds no value.
    void uebernahmeWerte(const xbase::Record& quelle, const Spalten& spalten, std::vector<Quellwert>& ziel,
                         const std::regex& oregexp) const;
    // A number greater than 0 becomes a row in `calias`; others add nothing.
    static void uebernahme_numerisch(xbase::Table& calias, double nlabid, double nwert, std::string_view cfeld,
                                     const xbase::Value& csignatur);
    // A non-empty text (without surrounding blanks) becomes a row in
    // `calias`: a number (decimal comma or point) greater than 0 as a value,
    // a number or a titre after "<" or ">" with that sign, anything else as
    // text.
    static void uebernahme_text(xbase::Table& calias, double nlabid, const std::string& cwert, std::string_view cfeld,
                                const xbase::Value& csignatur, const std::regex& oregexp);
    // What a non-empty text gives, by the rule of uebernahme_text.
    static Laborangabe textwert(const std::string& cwert, const std::regex& oregexp);

    // The number pattern: digits, an optional point, digits, nothing else.
    static std::regex zahlenmuster();

private:
    std::vector<laborwert> _werte;
    std::vector<std::string> _parameter;   // upper-case names, one per field of the list
};
