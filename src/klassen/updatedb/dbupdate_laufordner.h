// One run at a time per installation, and the private work folders of a run.
//
// The installation lock is the first thing a run takes and it holds it until
// the process ends; the operating system releases it however the process
// ends. Under it the run removes what killed earlier runs of this
// installation left in their work folders. Work folders are private to the
// user the tool runs as (0700), since they hold copies of clinic tables.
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

private:
    explicit installationssperre(platform::FileLock sperre) : _sperre(std::move(sperre)) {}
    platform::FileLock _sperre;
};

namespace laufordner {

// Creates a new private work folder of this run and gives its path in the
// file system's spelling, with a trailing backslash: in the system temp
// folder (the template copy), or in the installation root's temp\ folder
// (staging that is renamed into a data directory and so must lie on its
// file system).
std::string imSystemtemp();
std::string imInstallationstemp();

// Removes the work folders of this installation's earlier runs; only under
// the installation lock.
void entferneReste();

}  // namespace laufordner
