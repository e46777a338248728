#include "klassen/updatedb/dbupdate_laufordner.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "basis/fehler.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr std::string_view kSperrdatei = "noxupdate.lock";
constexpr std::string_view kInstallationstemp = "temp\\";
constexpr std::string_view kPraefixInstallationstemp = "noxlauf_";

// The system temp folder is shared by every installation of the machine:
// the name of a work folder there carries a mark of its installation root,
// so that a run removes the leftovers of its own installation only.
std::string praefixSystemtemp() {
    uint32_t h = 2166136261u;   // FNV-1a of the root's path
    for (unsigned char c : platform::current_directory()) h = (h ^ c) * 16777619u;
    char mark[16];
    std::snprintf(mark, sizeof mark, "%08x", h);
    return std::string("noxupdate_") + mark + "_";
}

std::string neuerOrdner(const std::string& oberordner, const std::string& praefix) {
    const std::string pfad = oberordner + praefix + platform::unique_name();
    platform::create_private_directory(pfad);
    return pfad + "\\";
}

void entferneMitPraefix(const std::string& oberordner, const std::string& praefix) {
    for (const platform::Entry& e : platform::list(oberordner, praefix + "*", platform::ListKind::Directories))
        if (e.name.starts_with(praefix)) platform::remove_directory(oberordner + e.name);
}

}  // namespace

installationssperre installationssperre::nehmen() {
    auto sperre = platform::FileLock::try_take(kSperrdatei);
    if (!sperre) {
        const long pid = platform::FileLock::holder(kSperrdatei);
        throw fehler("another update is running (process id " + (pid > 0 ? std::to_string(pid) : "unknown") +
                         ", lock file " + std::string(kSperrdatei) + "); this run changed nothing",
                     fehlernummer::pruefung);
    }
    installationssperre s(std::move(*sperre));
    laufordner::entferneReste();
    return s;
}

namespace laufordner {

std::string imSystemtemp() { return neuerOrdner(platform::temp_directory(), praefixSystemtemp()); }

std::string imInstallationstemp() {
    return neuerOrdner(std::string(kInstallationstemp), std::string(kPraefixInstallationstemp));
}

void entferneReste() {
    entferneMitPraefix(platform::temp_directory(), praefixSystemtemp());
    entferneMitPraefix(std::string(kInstallationstemp), std::string(kPraefixInstallationstemp));
}

}  // namespace laufordner
