// The settings file noxupdate.ini of the installation root: the values that
// must not be built into the program.
//
//     [schluessel]
//     tabelle = 65,66,67        ; keys as lists of character codes
//     [einstellungen]
//     platzhalter_plz = 00000   ; plain values
//
// Sections and names are matched without regard to case; a ';' starts a
// comment. A value is read only by the step that needs it; a missing file or
// value is a failure at that step, naming the file, section and name. Key
// values are never part of a message.
#pragma once

#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "basis/kodierung.h"

// Names of the keys of section [schluessel].
namespace schluesselname {
inline constexpr std::string_view tabelle = "tabelle";            // table key, this application (35)
inline constexpr std::string_view tabelle_lyr = "tabelle_lyr";    // table key, sibling application (34)
inline constexpr std::string_view sicherung = "sicherung";        // backup archive password (10)
inline constexpr std::string_view sicherung_fnox = "sicherung_fnox";  // FNOX_ archive key (20)
inline constexpr std::string_view proxy_alt = "proxy_alt";        // legacy proxy/e-mail key (32)
inline constexpr std::string_view speicher = "speicher";          // key of the current stored form
}  // namespace schluesselname

class einstellungen {
public:
    einstellungen() = default;

    // Reads the file at the Windows-style path. A missing file gives empty
    // settings that remember it was missing; a line that is neither a
    // section, a "name = value" pair, a comment nor blank is a fehler
    // naming the file and line.
    static einstellungen lesen(std::string_view winpath);

    // Parses the text of a settings file (`datei` only names it in failures).
    static einstellungen aus_text(std::string_view text, std::string datei);

    std::optional<std::string> wert(std::string_view abschnitt, std::string_view name) const;

    // A value a step needs: throws fehler (number 3) naming the file, section
    // and name when it is missing.
    std::string benoetigt(std::string_view abschnitt, std::string_view name,
                          std::source_location ort = std::source_location::current()) const;

    // A code list "65, 66, 67" of a section as a kodierungcollection; throws
    // fehler (number 3) naming section and name, never the value, when the
    // value is missing or is not a list of codes 0..255.
    kodierungcollection kodierung(std::string_view abschnitt, std::string_view name,
                                  std::source_location ort = std::source_location::current()) const;

    // The text of a key of section [schluessel] (see schluesselname).
    std::string schluessel(std::string_view name,
                           std::source_location ort = std::source_location::current()) const;

    const std::string& datei() const { return _datei; }

private:
    std::string _datei = "noxupdate.ini";
    bool _vorhanden = false;
    std::map<std::string, std::string> _werte;   // "abschnitt\nname" lower-cased -> value
};
