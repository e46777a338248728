// The fixed laboratory fields of one source table, in order, and the rule
// that turns a field's content into a value row of the scratch table
// (structure of laborwerte: lab_id, laborwert, signatur, wert_n, wert_c,
// zusatz).
#pragma once

#include <initializer_list>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "klassen/hilfsobjekte/uebernahmelaborwerte/laborwert.h"
#include "xbase/table.h"
#include "xbase/value.h"

class laborwerte {
public:
    laborwerte() = default;
    laborwerte(std::initializer_list<const char*> felder);

    void hinzufuegen(laborwert wert) { _werte.push_back(std::move(wert)); }
    const std::vector<laborwert>& werte() const { return _werte; }

    // A row in `calias` for every field of the source record `quelle` that
    // holds a value, for the examination `nlabid`. A field that the source
    // table lacks holds no value.
    void uebernahmeWerte(xbase::Table& calias, const xbase::Record& quelle, double nlabid,
                         const std::regex& oregexp) const;
    // A number greater than 0 becomes a value; others add nothing.
    static void uebernahme_numerisch(xbase::Table& calias, double nlabid, double nwert, std::string_view cfeld,
                                     const xbase::Value& csignatur);
    // A non-empty text (without surrounding blanks): a number (decimal
    // comma or point) greater than 0 as a value, a number or a titre after
    // "<" or ">" with that sign, anything else as text.
    static void uebernahme_text(xbase::Table& calias, double nlabid, const std::string& cwert, std::string_view cfeld,
                                const xbase::Value& csignatur, const std::regex& oregexp);

    // The number pattern: digits, an optional point, digits, nothing else.
    static std::regex zahlenmuster();

private:
    std::vector<laborwert> _werte;
};
