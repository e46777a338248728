/*
 * Runs updates on a test installation, directly or as a child process, and lets a test stop, hold
 * and watch them. A shell script put in as the installation's dbfenc logs its arguments and input,
 * then hands over to the built dbfenc; two readers return these logs. The environment given to a
 * run reaches that script by inheritance and can make it kill its parent or wait for a file.
 * Snapshots of a folder, taken before and after, can be compared as maps.
 */
#include "zuverlaessigkeit/lauf.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zuverl {

void verschluesselteKlinik(fixture::Installation& inst, const std::vector<std::string>& tabellen) {
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    for (const std::string& t : tabellen) fixture::verschluessele(inst / ("daten/KLINIK/" + t));
}

// Maps each path below ordner that is not left out to its content and permission bits, with "->
// target" for a link and a trailing slash for a directory. A missing folder gives an empty map.
std::map<std::string, std::pair<std::string, unsigned>> dateistand(const fs::path& ordner,
                                                                  const std::vector<std::string>& ohne) {
    std::map<std::string, std::pair<std::string, unsigned>> stand;
    if (!fs::exists(ordner)) return stand;
    for (auto it = fs::recursive_directory_iterator(ordner); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = it->path().lexically_relative(ordner);
        bool weglassen = false;
        // Only the first path component is compared: "log" leaves out log and everything below it,
        // but not sub/log.
        for (const std::string& o : ohne) weglassen = weglassen || *rel.begin() == o;
        if (weglassen) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        const auto rechte = static_cast<unsigned>(it->symlink_status().permissions());
        // Links are tested first because is_regular_file follows them and would record the
        // target's content as if it stood here.
        if (it->is_symlink()) stand[rel.generic_string()] = {"-> " + fs::read_symlink(it->path()).string(), 0};
        else if (it->is_regular_file()) stand[rel.generic_string()] = {testsupport::read_file(it->path()), rechte};
        else stand[rel.generic_string() + "/"] = {"", rechte};
    }
    return stand;
}

void ersatzDbfenc(const fixture::Installation& inst) {
    const fs::path p = inst / "dbfenc";
    // Logging comes before the kill and the wait, so an interrupted call is still in the logs.
    // exec at the end makes the exit status that of the built dbfenc.
    testsupport::write_file(p, "#!/bin/sh\n"
                               "hier=\"$(dirname \"$0\")\"\n"
                               "tr '\\0' ' ' < /proc/$$/cmdline >> \"$hier/aufrufe.txt\"; echo >> \"$hier/aufrufe.txt\"\n"
                               "eingabe=\"$(cat)\"\n"
                               "printf '%s\\n' \"$eingabe\" >> \"$hier/eingaben.txt\"\n"
                               "for modus; do :; done\n"   // the last argument
                               "if [ -n \"$NOXTEST_TOETE\" ] && [ \"$modus\" = \"$NOXTEST_TOETE\" ]; then kill -9 $PPID; exit 1; fi\n"
                               "if [ -n \"$NOXTEST_WARTE\" ]; then while [ ! -e \"$NOXTEST_WARTE\" ]; do sleep 0.05; done; fi\n"
                               "printf '%s\\n' \"$eingabe\" | exec \"" +
                                   testsupport::bin("dbfenc").string() + "\" \"$@\"\n");
    fs::permissions(p, fs::perms::owner_all);
}

std::string aufrufe(const fixture::Installation& inst) {
    return fs::exists(inst / "aufrufe.txt") ? testsupport::read_file(inst / "aufrufe.txt") : "";
}
std::string eingaben(const fixture::Installation& inst) {
    return fs::exists(inst / "eingaben.txt") ? testsupport::read_file(inst / "eingaben.txt") : "";
}

Hintergrundlauf::Hintergrundlauf(const fixture::Installation& inst, const std::vector<std::string>& argumente,
                                 const std::vector<std::pair<std::string, std::string>>& umgebung) {
    std::vector<std::string> argv{testsupport::bin("noxupdate").string()};
    argv.insert(argv.end(), argumente.begin(), argumente.end());
    const fs::path ausgabe = inst / "hintergrund.log";
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls would be strictly right here; the test
        // process has no other threads, so the usual calls are fine.
        if (::chdir(inst.root().c_str()) != 0) ::_exit(126);
        ::setenv("TMPDIR", inst.temp().c_str(), 1);
        for (const auto& [name, wert] : umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
        // Both streams append to one file, so they do not overwrite each other, and output of
        // earlier runs stays.
        if (!std::freopen("/dev/null", "r", stdin) || !std::freopen(ausgabe.c_str(), "a", stdout) ||
            !std::freopen(ausgabe.c_str(), "a", stderr))
            ::_exit(126);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

int Hintergrundlauf::warte() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
    }
    // Tells the destructor that the child has been collected, so it does not signal a process
    // number that may since belong to another process.
    beendet_ = true;
    // A signal is reported as shells do: death by SIGKILL, 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Hintergrundlauf::~Hintergrundlauf() {
    if (beendet_ || pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

testsupport::RunResult update(const fixture::Installation& inst,
                              const std::vector<std::pair<std::string, std::string>>& umgebung) {
    // Set in the test process itself and inherited by the update; afterwards the names are
    // removed, not put back to earlier values.
    for (const auto& [name, wert] : umgebung) ::setenv(name.c_str(), wert.c_str(), 1);
    testsupport::RunResult r = inst.update();
    for (const auto& [name, wert] : umgebung) ::unsetenv(name.c_str());
    return r;
}

bool warteAuf(const fs::path& datei) {
    // 1200 rounds of 50 ms give up after about a minute, returning false instead of throwing.
    for (int i = 0; i < 1200; ++i) {
        if (fs::exists(datei)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace zuverl
