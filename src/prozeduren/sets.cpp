/*
 * Keeps a small map of named settings, starting with four entries, and lets callers swap one while
 * getting the old value back. Both reading and writing lower the name first, so the spelling's
 * case never creates a second entry. An old order value passes through SetOrder on its way out.
 */
#include "prozeduren/sets.h"

#include "platform/paths.h"

prozesseinstellungen::prozesseinstellungen()
    : _werte{{"near", "OFF"}, {"exact", "OFF"}, {"library", ""}, {"order", ""}} {}

std::string prozesseinstellungen::wert(std::string_view name) const {
    auto it = _werte.find(platform::lower(name));
    return it == _werte.end() ? std::string() : it->second;
}

void prozesseinstellungen::setze(std::string_view name, std::string_view wert) {
    _werte[platform::lower(name)] = std::string(wert);
}

std::string sets(prozesseinstellungen& einstellungen, std::string_view sname,
                 std::string_view newval) {
    // Must be read before the next line overwrites it.
    std::string alt = einstellungen.wert(sname);
    einstellungen.setze(sname, newval);
    if (platform::lower(sname).starts_with("order")) return SetOrder(alt);
    return alt;
}

std::string SetOrder(std::string_view oldorder) {
    std::string text(oldorder);
    std::string klein = platform::lower(text);
    auto of = klein.find(" of ");
    if (of == std::string::npos) return text;
    auto cdx = klein.find(".cdx", of);
    // Positions found in the lowered copy are applied to the original text, so lowering must keep
    // its length.
    if (cdx == std::string::npos) return text;
    // Insert from the back so that the first position stays valid.
    text.insert(cdx + 4, "')");
    text.insert(of + 4, "('");
    return text;
}
