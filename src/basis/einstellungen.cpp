/*
 * Turns the text of a settings file into a map from section and name to value, and answers lookups
 * in it. Parsing stores trimmed text without checking what a value means; a code list is checked
 * only when it is asked for. The lookups build on each other: schluessel calls kodierung, which
 * calls benoetigt, which calls wert. The source location is handed down to benoetigt, so a missing
 * value is reported at the place that asked for it.
 */
#include "basis/einstellungen.h"

#include <charconv>

#include "platform/files.h"
#include "platform/paths.h"
#include "basis/fehler.h"

namespace {

// The result is a view into s and must not outlive that text. Stripping \r lets files with CRLF
// line ends parse like those with LF.
std::string_view getrimmt(std::string_view s) {
    const auto anfang = s.find_first_not_of(" \t\r\n");
    if (anfang == std::string_view::npos) return {};
    return s.substr(anfang, s.find_last_not_of(" \t\r\n") - anfang + 1);
}

// The line feed keeps section "a" with name "bc" apart from "ab" with "c"; parsed names cannot
// contain one, since the text is split there.
std::string eintrag(std::string_view abschnitt, std::string_view name) {
    return platform::lower(abschnitt) + '\n' + platform::lower(name);
}

}  // namespace

einstellungen einstellungen::lesen(std::string_view winpath) {
    if (!platform::is_file(winpath)) {
        einstellungen e;
        e._datei = std::string(winpath);
        return e;
    }
    return aus_text(platform::read_text(winpath), std::string(winpath));
}

einstellungen einstellungen::aus_text(std::string_view text, std::string datei) {
    einstellungen e;
    e._datei = std::move(datei);
    e._vorhanden = true;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);   // written by an editor that marks UTF-8
    std::string abschnitt;
    int zeilennummer = 0;
    while (!text.empty()) {
        const auto ende = text.find('\n');
        std::string_view zeile = text.substr(0, ende);
        text.remove_prefix(ende == std::string_view::npos ? text.size() : ende + 1);
        ++zeilennummer;
        // The cut at the first ';' comes before any other test, so a value cannot contain one: "a
        // = b;c" stores "b".
        zeile = getrimmt(zeile.substr(0, zeile.find(';')));
        if (zeile.empty()) continue;
        if (zeile.front() == '[' && zeile.back() == ']') {
            abschnitt = std::string(getrimmt(zeile.substr(1, zeile.size() - 2)));
            continue;
        }
        const auto gleich = zeile.find('=');
        if (gleich == std::string_view::npos || getrimmt(zeile.substr(0, gleich)).empty())
            // The line itself is not repeated: it may hold a key.
            throw fehler(e._datei + ": line " + std::to_string(zeilennummer) +
                             " is neither a section, a 'name = value' pair nor a comment",
                         fehlernummer::einstellung);
        // Only the first '=' splits the line; later ones belong to the value. A repeated name
        // overwrites the earlier value, and "name =" stores an empty one, which benoetigt accepts
        // as present.
        e._werte[eintrag(abschnitt, getrimmt(zeile.substr(0, gleich)))] =
            std::string(getrimmt(zeile.substr(gleich + 1)));
    }
    return e;
}

std::optional<std::string> einstellungen::wert(std::string_view abschnitt,
                                               std::string_view name) const {
    auto it = _werte.find(eintrag(abschnitt, name));
    if (it == _werte.end()) return std::nullopt;
    return it->second;
}

std::string einstellungen::benoetigt(std::string_view abschnitt, std::string_view name,
                                     std::source_location ort) const {
    if (auto w = wert(abschnitt, name)) return *w;
    const std::string was = "[" + std::string(abschnitt) + "] " + std::string(name);
    if (!_vorhanden)
        throw fehler("settings file " + _datei + " not found in the installation root; it must hold " + was,
                     fehlernummer::einstellung, ort);
    throw fehler("settings file " + _datei + " lacks the value " + was, fehlernummer::einstellung, ort);
}

kodierungcollection einstellungen::kodierung(std::string_view abschnitt, std::string_view name,
                                             std::source_location ort) const {
    const std::string liste = benoetigt(abschnitt, name, ort);
    kodierungcollection codes;
    std::string_view rest = liste;
    bool gut = !getrimmt(rest).empty();
    while (gut && !rest.empty()) {
        const auto komma = rest.find(',');
        const std::string_view teil = getrimmt(rest.substr(0, komma));
        rest = komma == std::string_view::npos ? std::string_view{} : rest.substr(komma + 1);
        // After "65," the rest is empty and the loop would end as if the list were complete; an
        // empty item in the middle fails below.
        if (komma != std::string_view::npos && rest.empty()) gut = false;   // trailing comma
        int code = -1;
        // from_chars stops at the first character that is not part of the number, so p short of
        // the end refuses "65x". On overflow ec is set.
        auto [p, ec] = std::from_chars(teil.data(), teil.data() + teil.size(), code);
        if (teil.empty() || ec != std::errc() || p != teil.data() + teil.size() || code < 1 ||
            code > 255)
            gut = false;
        else
            codes.add(code);
    }
    if (!gut)
        throw fehler("settings file " + _datei + ": [" + std::string(abschnitt) + "] " +
                         std::string(name) + " is not a list of character codes 1..255",
                     fehlernummer::einstellung, ort);
    return codes;
}

std::string einstellungen::schluessel(std::string_view name, std::source_location ort) const {
    return kodierung("schluessel", name, ort).erstelleText();
}
