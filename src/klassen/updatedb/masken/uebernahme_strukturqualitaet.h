// The merge of the adult-care structure-quality record (strukerw) into the
// paediatric one (struktur): target field, source field and merge rule of
// every carried field, and the rules themselves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "xbase/table.h"
#include "xbase/value.h"

class uebernahme_strukturqualitaet {
public:
    enum class Regel { text, janein, direkt, anzahl, kopie };
    struct Zuordnung {
        std::string_view ziel, quelle;
        Regel regel;
    };

    uebernahme_strukturqualitaet() { initArray(); }

    // Applies every row of the mapping to `paed` (a struktur record) from
    // `intern` (a strukerw record): a new record takes the source values
    // as they are, an existing one merges them by the rows' rules. A row
    // whose field one of the tables lacks is passed over.
    void ersetzeWerte(xbase::Record paed, const xbase::Record& intern, bool neu) const;
    // The value one row gives the target field.
    xbase::Value setzeWert(const xbase::Record& paed, const xbase::Record& intern, const Zuordnung& zeile,
                           bool neu) const;

    // The rules: the value to store from the target value t and the source
    // value s; `breite` is the width of the target text field.
    static xbase::Value ersetze_text(const xbase::Value& t, const xbase::Value& s);
    static xbase::Value ersetze_janein(const xbase::Value& t, const xbase::Value& s);
    static xbase::Value ersetze_direkt(const xbase::Value& t, const xbase::Value& s);
    static xbase::Value ersetze_anzahl(const xbase::Value& t, const xbase::Value& s, size_t breite);

    const std::vector<Zuordnung>& zuordnungen() const { return _zuordnungen; }

private:
    void initArray();
    std::vector<Zuordnung> _zuordnungen;
};
