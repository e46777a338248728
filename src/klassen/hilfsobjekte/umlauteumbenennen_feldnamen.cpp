/*
 * Decides for one rename rule which stored field, if any, still needs its new name. zuUmbenennen
 * tries the spellings through findeFeld, which compares with gleicherFeldname and hands back the
 * table's own spelling instead of the rule's.
 */
#include "klassen/hilfsobjekte/umlauteumbenennen_feldnamen.h"

#include <utility>

#include "xbase/codepage.h"

// A missing alternative is kept as an empty string, which zuUmbenennen reads as no such spelling.
umlauteumbenennen_feldnamen::umlauteumbenennen_feldnamen(std::string feldname_umlaut,
                                                         std::string feldname_falsch,
                                                         std::string feldname_neu,
                                                         std::optional<std::string> feldname_alternativ)
    : _feldname_umlaut(std::move(feldname_umlaut)),
      _feldbane_umlaut_alternativ(feldname_alternativ.value_or("")),
      _feldname_falsch(std::move(feldname_falsch)),
      _feldname_neu(std::move(feldname_neu)) {}

bool gleicherFeldname(const std::string& a, const std::string& b) {
    return a.size() == b.size() && xbase::lower_1252(a) == xbase::lower_1252(b);
}

std::optional<std::string> findeFeld(const std::vector<xbase::FieldDef>& felder,
                                     const std::string& name) {
    for (const auto& feld : felder)
        if (gleicherFeldname(feld.name, name)) return feld.name;
    return std::nullopt;
}

std::optional<std::string> umlauteumbenennen_feldnamen::zuUmbenennen(
    const std::vector<xbase::FieldDef>& felder) const {
    // Tested first, so that a table already renamed yields nothing and no second field gets the
    // same name.
    if (findeFeld(felder, _feldname_neu)) return std::nullopt;
    if (auto falsch = findeFeld(felder, _feldname_falsch)) return falsch;
    if (!_feldbane_umlaut_alternativ.empty())
        if (auto alternativ = findeFeld(felder, _feldbane_umlaut_alternativ)) return alternativ;
    return findeFeld(felder, _feldname_umlaut);
}
