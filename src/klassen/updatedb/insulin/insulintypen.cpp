/*
 * Reads the insulin type table once into categories of keys with their analog flags, then chooses
 * one type from a list of candidates by that memory alone. The first analog type wins, otherwise
 * the first filled one.
 */
#include "klassen/updatedb/insulin/insulintypen.h"

#include <algorithm>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/insulin/insulinfelder.h"
#include "xbase/codepage.h"

insulintypen::insulintypen(xbase::Table& insultyp) {
    const size_t art = insultyp.field_index("art"), key = insultyp.field_index("key"),
                 analog = insultyp.field_index("analog");
    for (xbase::Record satz : insultyp.records()) {
        if (satz.deleted()) continue;
        // Categories are stored in lower case and analog() compares exactly, so callers must pass
        // theirs in lower case.
        const std::string kategorie = xbase::lower_1252(alltrim(satz.text(art)));
        auto k = std::find_if(kategorien_.begin(), kategorien_.end(), [&](const Kategorie& x) { return x.art == kategorie; });
        if (k == kategorien_.end()) k = kategorien_.insert(kategorien_.end(), Kategorie{kategorie, {}});
        // try_emplace keeps the flag of the first record when a key repeats within a category.
        k->analog.try_emplace(alltrim(satz.text(key)), satz.logical(analog));
    }
}

bool insulintypen::analog(std::string_view kategorie, std::string_view typ) const {
    for (const Kategorie& k : kategorien_)
        if (k.art == kategorie) {
            const auto it = k.analog.find(alltrim(typ));
            return it != k.analog.end() && it->second;
        }
    return false;
}

std::string insulintypen::holeinsulintyp(std::string_view kategorie, double summe,
                                         const std::vector<std::string>& typen) const {
    return holeinsulintyp(kategorie, summe, [&] { return typen; });
}

std::string insulintypen::holeinsulintyp(std::string_view kategorie, double summe,
                                         const std::function<std::vector<std::string>()>& lies) const {
    // With a sum of 0 the candidates are not read at all.
    if (summe == 0) return insulin::keinTyp;
    const std::vector<std::string> typen = lies();
    // lies must return at least one entry, as front() needs it. {"---", "X", "Y"} gives "Y" if
    // only that is analog and "X" if none is; {"", "---"} gives the blank first entry.
    const std::string& typ1 = typen.front();
    for (const std::string& typ : typen)
        if (insulin::typGesetzt(typ) && analog(kategorie, typ)) return typ;
    for (const std::string& typ : typen)
        if (insulin::typGesetzt(typ)) return typ;
    return typ1;
}
