#include "klassen/updatedb/klinisch/tagessatz.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "klassen/updatedb/dbupdate.h"

namespace klinisch {

std::optional<xbase::Record> tagessatz(xbase::Table& tabelle, const xbase::Record& besuch) {
    for (xbase::Record r : tabelle.order("auf_dat").equal_range(besuch))
        if (!r.deleted()) return r;
    return std::nullopt;
}

xbase::Record tagessatzOderNeu(xbase::Table& tabelle, const xbase::Record& besuch) {
    if (auto vorhanden = tagessatz(tabelle, besuch)) return *vorhanden;
    return neuerTagessatz(tabelle, besuch);
}

xbase::Record neuerTagessatz(xbase::Table& tabelle, const xbase::Record& besuch, const xbase::NamedValues& werte) {
    static const auto schluesselfelder = nurFelder({"pat_nr", "auf_dat", "signatur", "name", "vorname"});
    xbase::Record neu = tabelle.append(werte);
    neu.copy_from(besuch, schluesselfelder);
    return neu;
}

std::function<bool(std::string_view)> nurFelder(std::initializer_list<std::string_view> namen) {
    std::vector<std::string> liste(namen.begin(), namen.end());
    return [liste](std::string_view feld) {
        return std::any_of(liste.begin(), liste.end(), [&](const std::string& n) { return xbase::same_name(n, feld); });
    };
}

bool hatFelder(const xbase::Table& tabelle, std::initializer_list<std::string_view> felder) {
    return std::all_of(felder.begin(), felder.end(), [&](std::string_view f) { return tabelle.has_field(f); });
}

bool hatCode(const xbase::Record& satz, std::string_view feld, std::string_view code) {
    return alltrim(satz.str(feld)) == code;
}

}  // namespace klinisch
