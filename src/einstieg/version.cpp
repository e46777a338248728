/*
 * Joins program name, version and, if the build supplied one, the commit into one text.
 */
#include "einstieg/version.h"

#include "noxupdate_version.h"

std::string versionstext(std::string_view programm) {
    std::string text = std::string(programm) + " " + NOXUPDATE_VERSION;
    const std::string_view commit = NOXUPDATE_COMMIT;
    if (!commit.empty()) text += " (commit " + std::string(commit) + ")";
    return text;
}
