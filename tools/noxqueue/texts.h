// The texts a person reads for the message keys of the update: the
// listener's own small dictionary, in German and English. Parameters are
// filled in where the text holds %1, %2, ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace noxqueue {

enum class Language { German, English };

// German for a tag beginning with "de" ("de-DE", "de_AT.UTF-8"), English
// for any other.
Language language_of_tag(std::string_view tag);

// The key whose "fortschritt" messages count the steps of a data directory,
// and the one that names the data directory whose update begins.
inline constexpr std::string_view kStepKey = "wbInstUpdateDatenbankSchritt";
inline constexpr std::string_view kDirectoryKey = "wbInstUpdateDatenbankVerzeichnis";

// The text of a key; none for a key the dictionary does not hold.
std::optional<std::string> text_of(std::string_view key, Language language);

// A message body split at "#" (key, then parameters) as a person reads it:
// the key's text with the parameters filled in, parameters left over after
// it in parentheses. When `translate_parameters`, parameters that are keys
// themselves are shown as their texts. A key the dictionary does not hold
// is shown as it came: "key: p1 | p2".
std::string readable(const std::vector<std::string>& parts, Language language, bool translate_parameters);

// Label of a failure line: "FEHLER" or "FAILURE".
std::string failure_label(Language language);

}  // namespace noxqueue
