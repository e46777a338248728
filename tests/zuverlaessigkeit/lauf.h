// Helpers of the reliability tests: an update started in the background,
// a program standing in for dbfenc that notes how it was called and can hold
// or kill the run, and the state of a folder with permissions and links.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/installation.h"

namespace zuverl {

namespace fs = std::filesystem;

// Every regular file below `ordner` (relative path, "/" separators) with
// its content and permission bits; `ohne` names top-level entries left out.
std::map<std::string, std::pair<std::string, unsigned>> dateistand(const fs::path& ordner,
                                                                  const std::vector<std::string>& ohne = {});

// The data directory daten\KLINIK\ of an older release with these of its
// tables encrypted by dbfenc.
void verschluesselteKlinik(fixture::Installation& inst,
                           const std::vector<std::string>& tabellen = {"diabetik.dbf", "verlauf.dbf"});

// A program `dbfenc` in the installation root, found before the one beside
// noxupdate. It appends its command line as the system shows it
// (/proc/PID/cmdline) to aufrufe.txt and its standard input to eingaben.txt,
// then, depending on the environment of the run:
//   NOXTEST_WARTE=<file>  waits until the file exists (the run holds still),
//   NOXTEST_TOETE=<mode>  kills the calling noxupdate when called with that mode,
// and else hands over to the real dbfenc with the same arguments and input.
void ersatzDbfenc(const fixture::Installation& inst);
std::string aufrufe(const fixture::Installation& inst);
std::string eingaben(const fixture::Installation& inst);

// noxupdate started in the installation root without waiting for it, with
// the fixture's system temp folder and extra environment variables.
class Hintergrundlauf {
public:
    Hintergrundlauf(const fixture::Installation& inst, const std::vector<std::string>& argumente,
                    const std::vector<std::pair<std::string, std::string>>& umgebung = {});
    ~Hintergrundlauf();
    pid_t pid() const { return pid_; }
    // Waits for the end and gives the exit status (128 + signal if killed).
    int warte();

private:
    pid_t pid_ = -1;
    bool beendet_ = false;
};

// Runs the update like fixture::Installation::update with extra environment.
testsupport::RunResult update(const fixture::Installation& inst,
                              const std::vector<std::pair<std::string, std::string>>& umgebung);

// Waits up to a minute until `datei` exists.
bool warteAuf(const fs::path& datei);

}  // namespace zuverl
