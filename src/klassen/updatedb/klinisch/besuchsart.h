// Visit types of the visit records (verlauf.art), as the current release
// writes them and as older releases wrote them.
#pragma once

#include <optional>
#include <string>

#include "xbase/table.h"

namespace klinisch {

// The current code of a visit type that older releases wrote otherwise:
// "n", "ß" and empty were "A" (outpatient), "j" was "S" (inpatient).
// nullopt for a code that is current already.
std::optional<std::string> neueBesuchsart(const std::string& art);

// The visit type for comparisons: the current code, upper case, trimmed.
std::string besuchsart(const std::string& art);

// The current visit type of a visit record.
std::string besuchsart(const xbase::Record& besuch);

}  // namespace klinisch
