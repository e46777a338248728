/*
 * Looks at the arguments before any run starts and either answers the call itself or lets it
 * through to a run mode. Help and version are tested first, then the mode name in lower case, then
 * the number of arguments that mode takes. A refused call prints the problem with the short usage
 * and yields status 2; an accepted one yields an empty optional. noxupdate reads some arguments
 * without a check of its own, so it depends on the limits kept here.
 */
#include "einstieg/aufruf.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "einstieg/version.h"
#include "platform/paths.h"

namespace {

constexpr const char* kKurz =
    "usage: noxupdate update|patiententransfer QUEUE|TRANSFER-DIRECTORY LANGUAGE\n"
    "       noxupdate pruefen QUEUE LANGUAGE [--json]\n"
    "       noxupdate wiederherstellen DATA-DIRECTORY [ARCHIVE [QUEUE]]\n";

constexpr const char* kHilfe =
    "\n"
    "Brings every data directory of an installation to the current release.\n"
    "Start it with the installation root as the current directory.\n"
    "\n"
    "run modes (the mode is compared after lower-casing, exactly):\n"
    "  update QUEUE LANGUAGE\n"
    "      updates every data directory below daten\\ in turn. QUEUE receives\n"
    "      the progress messages: /NAME (a POSIX message queue, e.g. one that\n"
    "      noxqueue created), file:PATH (one line per message appended to PATH),\n"
    "      or empty / keineschlange... (no messages). LANGUAGE is a tag such as\n"
    "      de-DE.\n"
    "  patiententransfer TRANSFER-DIRECTORY [LANGUAGE]\n"
    "      prepares a patient-transfer set (a folder below a data directory's\n"
    "      patiententransfer\\) for the patient matching; sends no messages.\n"
    "\n"
    "support commands:\n"
    "  pruefen QUEUE LANGUAGE [--json]\n"
    "      a dry run: copies the data directories and the release templates into\n"
    "      a private folder of the system temporary folder, runs the update there\n"
    "      and prints what it changed: per data directory the tables created,\n"
    "      removed and restructured, the journal entries, per step the records\n"
    "      changed, appended and deleted, the failures, and the time the update\n"
    "      took (what the real update is expected to take). The installation is\n"
    "      not changed (no backup, no fehler.txt line); the copy is removed.\n"
    "      Exit status 1 when the update would fail. --json: one JSON document.\n"
    "      example: noxupdate pruefen keineschlange de-DE --json\n"
    "  wiederherstellen DATA-DIRECTORY [ARCHIVE [QUEUE]]\n"
    "      without ARCHIVE: lists the backups of the data directory in data_old\\\n"
    "      with their dates and sizes, newest first. With ARCHIVE (a name from\n"
    "      that list): checks that it is one of the directory's backups and\n"
    "      readable with the backup password, keeps the current state as an\n"
    "      archive noxvorwiederherstellung_... in data_old\\, restores the\n"
    "      directory and rebuilds its indexes; says so in fehler.txt and, when\n"
    "      QUEUE is given, to that queue. Runs only while no update runs.\n"
    "      example: noxupdate wiederherstellen daten\\KLIN02\n"
    "               noxupdate wiederherstellen daten\\KLIN02 noxbackup_klin02_20261222_101500_1234.zip\n"
    "\n"
    "  --help, -h   this text\n"
    "  --version    the program version\n"
    "\n"
    "exit status: 0 the run ended without failure; 1 a failure ended it (its\n"
    "line is appended to fehler.txt in the installation root); 2 wrong usage\n"
    "(nothing written)\n";

// Returns the exit status so that a check can report and leave in one statement. The text goes to
// standard error, which keeps standard output free for results.
int falsch(const std::string& problem) {
    std::fprintf(stderr, "noxupdate: %s\n%s(noxupdate --help shows the run modes)\n", problem.c_str(), kKurz);
    return 2;
}

}  // namespace

std::optional<int> beantworteAufruf(int argc, char** argv) {
    // argv[1] is read only when it exists; without it the view is empty and matches neither
    // option.
    const std::string_view erstes = argc > 1 ? std::string_view(argv[1]) : std::string_view();
    if (erstes == "--help" || erstes == "-h") {
        std::fputs(kKurz, stdout);
        std::fputs(kHilfe, stdout);
        return 0;
    }
    if (erstes == "--version") {
        std::printf("%s\n", versionstext("noxupdate").c_str());
        return 0;
    }
    const std::string modus = platform::lower(erstes);
    // Tested by count, not by an empty mode: a call with "" as its first argument gets past this
    // line and is refused further down as an unknown run mode.
    if (argc < 2) return falsch("the run mode is missing");
    if (modus == "pruefen") {
        // argc counts the program and the mode too: pruefen QUEUE LANGUAGE --json gives 5, so the
        // option is looked for at index 4. Both QUEUE and LANGUAGE may be left out here.
        if (argc > 5 || (argc == 5 && std::string_view(argv[4]) != "--json"))
            return falsch("pruefen takes QUEUE, LANGUAGE and --json");
        return std::nullopt;
    }
    if (modus == "wiederherstellen") {
        // noxupdate passes argv[2] on unchecked in this mode, so a call without it must end here.
        if (argc < 3) return falsch("the data directory is missing");
        if (argc > 5) return falsch("more than four arguments");
        return std::nullopt;
    }
    if (modus != "update" && modus != "patiententransfer")
        return falsch("unknown run mode '" + std::string(erstes) + "'");
    // Program, mode and two values make 4. For update both values may be missing, which gives 2.
    if (argc > 4) return falsch("more than three arguments");
    if (modus == "patiententransfer" && argc < 3) return falsch("the transfer directory is missing");
    return std::nullopt;
}
