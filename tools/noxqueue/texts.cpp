/*
 * Turns message keys and their parameters into German or English text. A message arrives already
 * split, with the key at index 0 and the parameters from index 1. readable looks the key up
 * through text_of, optionally swaps parameters that are keys themselves for their texts, and lets
 * fill place them. A key without an entry still yields a line, built from the raw parts. The
 * dictionary is constant, so the functions share no changing state.
 */
#include "texts.h"

#include <array>
#include <cctype>

namespace noxqueue {

namespace {

// The views point at string literals, which live as long as the program; text_of hands out copies
// as std::string.
struct Entry {
    std::string_view key;
    std::string_view german;
    std::string_view english;
};

// Every key the update sends, and the second keys of its
// "nachrichtwoerterbuch" messages. Texts are UTF-8.
constexpr std::array kDictionary = {
    Entry{"wbInstUpdateDatenbankVerzeichnis", "Datenverzeichnis %1", "Data directory %1"},
    Entry{"wbInstUpdateDatenbankSchritt", "Schritt", "Step"},
    Entry{"wbInstUpdateDatenbankStart", "Die Aktualisierung der Datenbank beginnt",
          "The update of the database begins"},
    Entry{"wbInstUpdateErstelleSicherung", "Die Sicherung wird erstellt", "Writing the backup"},
    Entry{"wbInstUpdateWiederaufnahme",
          "%1: Die unterbrochene Aktualisierung wurde zurückgesetzt (wiederhergestellt aus %2, "
          "der unterbrochene Stand liegt in %3)",
          "%1: the interrupted update was undone (restored from %2, the interrupted state is kept in %3)"},
    Entry{"wbInstUpdateWiederherstellung",
          "%1: Auf Wunsch aus %2 wiederhergestellt, der vorherige Stand liegt in %3",
          "%1: restored from %2 on request, the state before is kept in %3"},
    Entry{"wbInstUpdateDatenbankAktualisiereDateien", "Die Tabellen werden aktualisiert", "Updating the tables"},
    Entry{"wbInstUpdateDatenbankAktualisiereDatei", "Aktualisiere %1", "Updating %1"},
    Entry{"wbInstUpdateDatenbankBearbeiteDatei", "Bearbeite %1", "Working on %1"},
    Entry{"wbInstUpdateDatenbankBenenneFelderUm", "Felder werden umbenannt: %1", "Renaming fields: %1"},
    Entry{"wbInstUpdateDatenbankUebernahmeDatenAusTabelle", "Übernehme Daten aus %1", "Taking over data from %1"},
    Entry{"wbInstUpdateDatenbankPruefeIntegritaet", "Prüfe die Integrität von %1",
          "Checking the integrity of %1"},
    Entry{"wbInstUpdateDatenbankTextBau", "Die Textbausteine werden übernommen", "Taking over the text modules"},
    Entry{"wbInstUpdateDatenbankUebernahmeFreiDefinierbar", "Die frei definierbaren Felder werden übernommen",
          "Taking over the user-defined fields"},
    Entry{"wbInstUpdateDatenbankUebernahmeLaborwerteStruktur", "Die Laborwerte werden übernommen",
          "Taking over the laboratory values"},
    Entry{"wbInstUpdateDatenbankEigeneMaskeFehlt", "Die Tabelle einer eigenen Maske fehlt: %1",
          "The table of a user-defined form is missing: %1"},
    Entry{"wbInstUpdateDatenbankEigeneMaskeDoppelt",
          "Die Tabelle einer eigenen Maske %1 liegt auch in em\\ und bleibt, wo sie ist",
          "The table of a user-defined form %1 is also in em\\ and stays where it is"},
    Entry{"wbInstUpdateDatenbankEigeneMaskeFeldFehlt", "Das Rechenfeld %2 fehlt in der Tabelle einer eigenen Maske %1",
          "The calculated field %2 is missing in the table of a user-defined form %1"},
    Entry{"wbKopiereNach", "Kopiere %1 nach %2", "Copying %1 to %2"},
    Entry{"wbFeldNichtEntschluesselt", "Der Wert konnte nicht entschlüsselt werden: %1",
          "The value could not be decrypted: %1"},
    Entry{"wbSensordatenBereinigen", "Sensordaten bereinigen", "Cleaning the sensor data"},
    Entry{"wbSensordatenAktualisieren", "Sensordaten aktualisieren", "Updating the sensor data"},
    Entry{"wbInstBereinigungDatenbank", "Bereinigung der Datenbank: %1", "Cleaning the database: %1"},
    Entry{"wbKostentraeger", "Kostenträger", "health insurers"},
    Entry{"wbArztbriefempfaenger", "Arztbriefempfänger", "letter recipients"},
    Entry{"wbStationaereTage", "Stationäre Tage", "inpatient days"},
};

// Puts the parameters into the %1..%9 of the text; those it does not name
// follow in parentheses. A placeholder without its parameter stays as it is.
std::string fill(std::string_view text, const std::vector<std::string>& parts) {
    std::string out;
    // Marks the parameters a placeholder has consumed, so that the rest can be appended and
    // nothing the sender passed is lost.
    std::vector<bool> used(parts.size(), false);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            // The digit is used directly as the index, since parts[0] is the key and %1 therefore
            // means parts[1]. Just one digit is read: %10 is %1 followed by a plain 0.
            const size_t n = static_cast<size_t>(text[i + 1] - '0');
            if (n < parts.size()) {
                // The parameter goes straight to the output and is not scanned again, so a %2
                // inside a file name stays literal.
                out += parts[n];
                used[n] = true;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    // With the text "Step" and the parts key, 3, 10, no placeholder consumes anything and the
    // result is "Step (3 | 10)". Index 0 is skipped because it holds the key.
    std::string rest;
    for (size_t n = 1; n < parts.size(); ++n)
        if (!used[n]) rest += (rest.empty() ? "" : " | ") + parts[n];
    if (!rest.empty()) out += " (" + rest + ")";
    return out;
}

}  // namespace

Language language_of_tag(std::string_view tag) {
    // The third character must not be a letter, so "de", "DE-at" and "de_AT.UTF-8" are German but
    // "den" is English. The casts matter because tolower and isalpha are undefined for negative
    // char values.
    const bool german = tag.size() >= 2 && std::tolower(static_cast<unsigned char>(tag[0])) == 'd' &&
                        std::tolower(static_cast<unsigned char>(tag[1])) == 'e' &&
                        (tag.size() == 2 || !std::isalpha(static_cast<unsigned char>(tag[2])));
    return german ? Language::German : Language::English;
}

std::optional<std::string> text_of(std::string_view key, Language language) {
    // A linear search with exact, case-sensitive comparison; if a key were entered twice, the
    // first entry would win.
    for (const Entry& e : kDictionary)
        if (e.key == key) return std::string(language == Language::German ? e.german : e.english);
    return std::nullopt;
}

std::string readable(const std::vector<std::string>& parts, Language language, bool translate_parameters) {
    if (parts.empty()) return {};
    const auto text = text_of(parts.front(), language);
    // Parameters are not translated on this path, even when translate_parameters is set: the parts
    // foo, a, b become "foo: a | b".
    if (!text) {
        std::string raw = parts.front();
        for (size_t i = 1; i < parts.size(); ++i) raw += (i == 1 ? ": " : " | ") + parts[i];
        return raw;
    }
    std::vector<std::string> shown = parts;
    // Starts at 1 to leave the key alone. In English, wbInstBereinigungDatenbank with the
    // parameter wbKostentraeger reads "Cleaning the database: health insurers"; a parameter that
    // is no key, such as a path, stays as it came.
    if (translate_parameters)
        for (size_t i = 1; i < shown.size(); ++i)
            if (auto t = text_of(shown[i], language)) shown[i] = *t;
    return fill(*text, shown);
}

std::string failure_label(Language language) { return language == Language::German ? "FEHLER" : "FAILURE"; }

}  // namespace noxqueue
