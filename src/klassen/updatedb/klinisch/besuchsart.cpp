/*
 * Turns old visit-type codes into "A" or "S" and passes other codes on trimmed and in upper case:
 * "n" gives "A", "j" gives "S", "x" gives "X".
 */
#include "klassen/updatedb/klinisch/besuchsart.h"

#include "klassen/updatedb/dbupdate.h"
#include "xbase/blanks.h"
#include "xbase/codepage.h"

namespace klinisch {

std::optional<std::string> neueBesuchsart(const std::string& art) {
    // The old codes in either case ("ß" has no capital).
    const std::string_view code = xbase::trim_blanks(art);
    // "\xdf" is "ß" in code page 1252; a blank code counts as "A" too.
    if (code.empty() || code == "n" || code == "N" || code == "\xdf") return "A";
    if (code == "j" || code == "J") return "S";
    return std::nullopt;
}

std::string besuchsart(const std::string& art) {
    return neueBesuchsart(art).value_or(xbase::upper_1252(alltrim(art)));
}

std::string besuchsart(const xbase::Record& besuch) { return besuchsart(besuch.str("art")); }

}  // namespace klinisch
