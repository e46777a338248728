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
// the name of a run folder there carries a mark of its installation root,
// so that a run removes the leftovers of its own installation only.
std::string praefixSystemtemp() {
    uint32_t h = 2166136261u;   // FNV-1a of the root's path
    for (unsigned char c : platform::current_directory()) h = (h ^ c) * 16777619u;
    char mark[16];
    std::snprintf(mark, sizeof mark, "%08x", h);
    return std::string("noxupdate_") + mark + "_";
}

// The folder of this run in the installation's temp folder: named by the
// process, so that every part of the run finds the same one without passing
// it around.
std::string installationsLaufpfad() {
    return std::string(kInstallationstemp) + std::string(kPraefixInstallationstemp) + std::to_string(::getpid());
}

std::string installationsLauf() {
    const std::string pfad = installationsLaufpfad();
    if (!platform::is_directory(pfad)) platform::create_private_directory(pfad);
    return pfad + "\\";
}

std::string neuerOrdner(const std::string& praefix) {
    const std::string pfad = praefix + platform::unique_name();
    platform::create_private_directory(pfad);
    return pfad + "\\";
}

void entferneMitPraefix(const std::string& oberordner, const std::string& praefix) {
    for (const platform::Entry& e : platform::list(oberordner, praefix + "*", platform::ListKind::Directories))
        if (e.name.starts_with(praefix) && !e.link) platform::remove_directory(oberordner + e.name);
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
    laufordner::entferneReste();
    return installationssperre(std::move(*sperre));
}

installationssperre::~installationssperre() {
    try {
        laufordner::entferneEigene();
    } catch (...) {
        // what is left is removed by the next run under the lock
    }
}

namespace laufordner {

// The template copy is the one work folder of a run in the system temp
// folder: it is that run's folder there.
std::string imSystemtemp() { return neuerOrdner(platform::temp_directory() + praefixSystemtemp()); }
std::string imInstallationstemp() { return neuerOrdner(installationsLauf()); }

std::string dateiImInstallationstemp(const std::string& endung) {
    return platform::current_directory() + installationsLauf() + platform::unique_name() + endung;
}

void entferneReste() {
    entferneMitPraefix(platform::temp_directory(), praefixSystemtemp());
    entferneMitPraefix(std::string(kInstallationstemp), std::string(kPraefixInstallationstemp));
}

void entferneEigene() {
    const std::string ordner = installationsLaufpfad();
    if (platform::is_directory(ordner)) platform::remove_directory(ordner);
}

}  // namespace laufordner
