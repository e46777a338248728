// One run at a time per installation, and the private work folders of a run.
//
// The installation lock is the first thing a run takes and it holds it until
// the process ends; the operating system releases it however the process
// ends. Under it the run removes what killed earlier runs of this
// installation left in their work folders. Every temporary folder and file
// of a run lies below one folder of this run (one in the system temp
// folder, one in the installation root's temp\), private to the user the
// tool runs as (0700, files 0600), since they hold copies of clinic tables.
#pragma once

#include <string>

#include "platform/lock.h"

class installationssperre {
public:
    // Takes the lock file noxupdate.lock in the installation root (the
    // current directory), then removes the work folders of killed earlier
    // runs. A run that holds the lock already is a fehler naming its
    // process id; nothing else is touched then.
    static installationssperre nehmen();
    // Removes this run's work folders: the run is over.
    ~installationssperre();

    installationssperre(const installationssperre&) = delete;
    installationssperre& operator=(const installationssperre&) = delete;

private:
    explicit installationssperre(platform::FileLock sperre) : _sperre(std::move(sperre)) {}
    platform::FileLock _sperre;
};

namespace laufordner {

// Creates a new private work folder and gives its path in the file
// system's spelling, with a trailing backslash: in the system temp folder
// (the template copy, the one folder a run has there), or below this run's
// folder in the installation root's temp\ (staging that is renamed into a
// data directory and so must lie on its file system). Whoever asks for one
// removes it when done; what a killed run leaves is removed by the next run.
std::string imSystemtemp();
std::string imInstallationstemp();

// A name for a temporary file in this run's folder of the installation
// root's temp\ (Windows form), e.g. for the exclusion table of the backup.
std::string dateiImInstallationstemp(const std::string& endung);

// Removes the work folders of this installation's earlier runs; only under
// the installation lock.
void entferneReste();
// Removes this run's folder in the installation root's temp\.
void entferneEigene();

}  // namespace laufordner
