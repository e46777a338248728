// The entry: process-wide settings, the choice of the run mode, and the
// outermost failure boundary, which writes any failure no inner step
// handled as one line to fehler.txt.
#include "einstieg/noxupdate.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "einstieg/aufruf.h"
#include "einstieg/probelauf.h"
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_laufordner.h"
#include "klassen/updatedb/transfer_lyr.h"
#include "klassen/updatedb/transfer_nox.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "basis/fehler.h"

namespace {

// n is the index in argv, so 2 is the first value after the mode. A missing argument gives
// nullopt, one given as "" a present but empty view.
std::optional<std::string_view> argument(int argc, char** argv, int n) {
    if (n < argc) return std::string_view(argv[n]);
    return std::nullopt;
}

bool update(std::optional<std::string_view> schlange, std::optional<std::string_view> sprache) {
    dbupdate d = zuschreiben("dbupdate", [] { return dbupdate(); });
    return aktualisiere(d, schlange, sprache);
}

void patiententransfer(std::optional<std::string_view> verzeichnis) {
    if (!verzeichnis)
        throw fehler("the transfer directory argument is missing", fehlernummer::argument);
    const std::string pfad = dbupdate::programmtext(*verzeichnis);
    // The Version file in the transfer folder picks the class; a folder without that file is
    // handled by transfer_nox.
    const bool lyr = zuschreiben("istLYRTransfer", [&] { return istLYRTransfer(pfad); });
    std::unique_ptr<transfer_update> transfer;
    if (lyr) transfer = std::make_unique<transfer_lyr>(pfad);
    else transfer = std::make_unique<transfer_nox>(pfad);
    zuschreiben("patiententransferupdate", [&] { transfer->patiententransferupdate(); });
}

// "noxbackup_klin02_20261222_101500_1234.zip  2026-12-22 10:15  123456 bytes"
std::string sicherungszeile(const dbupdate::Sicherung& s) {
    // File times run on file_clock, whose epoch and resolution may differ from those of
    // system_clock. to_time_t takes only system_clock time points, hence the conversion and then
    // the cast.
    const auto zeit = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(s.geaendert));
    const std::time_t t = std::chrono::system_clock::to_time_t(zeit);
    std::tm tm{};
    localtime_r(&t, &tm);
    char datum[32];
    // Local time to the minute, 16 characters, which fit the 32 bytes together with the
    // terminating null.
    std::strftime(datum, sizeof datum, "%Y-%m-%d %H:%M", &tm);
    return dbupdate::dateisystempfad(s.name) + "  " + datum + "  " + std::to_string(s.groesse) + " bytes";
}

// Support command "wiederherstellen": without an archive, the data
// directory's backups newest first; with one, the directory restored from it.
void wiederherstellen(std::string_view verzeichnis, std::optional<std::string_view> archiv,
                      std::optional<std::string_view> schlange) {
    dbupdate d = zuschreiben("dbupdate", [] { return dbupdate(); });
    d.waehleDatenverzeichnis(dbupdate::programmtext(verzeichnis));
    // Listing returns before startequeue is reached, so it needs no queue.
    if (!archiv) {
        const auto liste = d.sicherungenDesVerzeichnisses();
        if (liste.empty()) std::printf("no backups of %s in data_old\\\n", std::string(verzeichnis).c_str());
        for (const dbupdate::Sicherung& s : liste) std::printf("%s\n", sicherungszeile(s).c_str());
        return;
    }
    // Set before startequeue is called; without QUEUE the driver keeps the name it already has.
    if (schlange) d._namequeue = std::string(*schlange);
    zuschreiben("startequeue", [&] { d.startequeue(); });
    std::printf("%s\n", d.wiederherstellen(dbupdate::programmtext(*archiv)).c_str());
}

// Standard error gets the line first, so it is already out when meldeFehlerzeile runs.
void berichte(const fehler& f) {
    std::fprintf(stderr, "%s\n", f.fehlerzeile().c_str());
    meldeFehlerzeile(f, false);
}

// The first thing of every run, in both modes: the installation lock, held
// until the process ends.
installationssperre laufBeginnen() {
    return zuschreiben("installationssperre", [] { return installationssperre::nehmen(); });
}

}  // namespace

bool aktualisiere(dbupdate& d, std::optional<std::string_view> schlange, std::optional<std::string_view> sprache) {
    if (schlange) d._namequeue = std::string(*schlange);
    zuschreiben("startequeue", [&] { d.startequeue(); });
    d.setzesprache(sprache);
    // The result is kept while loescheBlankoTabellen runs, so that step also follows an update
    // that returned false; an exception from starteupdate skips it.
    const bool ohneFehler = d.starteupdate();
    zuschreiben("loescheBlankoTabellen", [&] { d.loescheBlankoTabellen(); });
    return ohneFehler;
}

bool istLYRTransfer(std::string_view cpfaddatentransfer) {
    std::string datei(cpfaddatentransfer);
    // The test for empty comes first because back() must not be called on an empty string.
    // "daten\KLIN02" becomes "daten\KLIN02\Version" before it is turned into a file system path.
    if (datei.empty() || datei.back() != '\\') datei += '\\';
    datei = dbupdate::dateisystempfad(datei + "Version");
    if (!platform::is_file(datei)) return false;
    // Lower-casing first makes "LYR" and "Lyr" match alike; an empty file does not match.
    return platform::lower(platform::read_text(datei)).starts_with("lyr");
}

int noxupdate(int argc, char** argv) {
    if (const std::optional<int> status = beantworteAufruf(argc, argv)) return *status;
    // argv[1] exists here, since beantworteAufruf answers a call without a mode itself.
    const std::string modus = platform::lower(argv[1]);
    try {
        zuschreiben("noxupdate", [] { platform::install_quit_handlers(); });
        // A dry run leaves no lock file where there was none.
        const bool ohneSperrdatei = modus == "pruefen" && !platform::is_file("noxupdate.lock");
        // The lock file is looked for before this line because taking the lock may create it. The
        // lock object needs a name: an unnamed result would be destroyed at once, before the mode
        // runs.
        const installationssperre sperre = laufBeginnen();
        // An update that returns false gives status 1 without passing through the catch block
        // below.
        if (modus == "update") return update(argument(argc, argv, 2), argument(argc, argv, 3)) ? 0 : 1;
        if (modus == "pruefen") {
            const Probebericht bericht = probelauf(argument(argc, argv, 2), argument(argc, argv, 3));
            const bool alsJsonGewuenscht = argc > 4 && std::string_view(argv[4]) == "--json";
            std::fputs((alsJsonGewuenscht ? alsJson(bericht) : alsText(bericht)).c_str(), stdout);
            // probelauf has put the current directory back by now, so the relative name means the
            // installation root again.
            if (ohneSperrdatei) platform::remove_file("noxupdate.lock");   // still held until the process ends
            return bericht.ohneFehler ? 0 : 1;
        }
        if (modus == "wiederherstellen") {
            wiederherstellen(argv[2], argument(argc, argv, 3), argument(argc, argv, 4));
            return 0;
        }
        // The only mode left, since beantworteAufruf lets no other name through.
        patiententransfer(argument(argc, argv, 2));
        return 0;
    } catch (...) {
        berichte(alsFehler(std::current_exception(), "noxupdate", __LINE__));
        return 1;
    }
}
