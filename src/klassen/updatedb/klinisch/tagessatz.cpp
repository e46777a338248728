#include "klassen/updatedb/klinisch/tagessatz.h"

#include <string_view>

namespace klinisch {

std::optional<xbase::Record> tagessatz(xbase::Table& tabelle, const xbase::Record& besuch) {
    for (xbase::Record r : tabelle.order("auf_dat").equal_range(besuch))
        if (!r.deleted()) return r;
    return std::nullopt;
}

xbase::Record tagessatzOderNeu(xbase::Table& tabelle, const xbase::Record& besuch) {
    if (auto vorhanden = tagessatz(tabelle, besuch)) return *vorhanden;
    xbase::Record neu = tabelle.append_blank();
    neu.copy_from(besuch, [](std::string_view feld) {
        return feld == "pat_nr" || feld == "auf_dat" || feld == "signatur" || feld == "name" || feld == "vorname";
    });
    return neu;
}

}  // namespace klinisch
