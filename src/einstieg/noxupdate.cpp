// The entry: process-wide settings, the choice of the run mode, and the
// outermost failure boundary, which writes any failure no inner step
// handled as one line to fehler.txt.
#include "einstieg/noxupdate.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_laufordner.h"
#include "klassen/updatedb/transfer_lyr.h"
#include "klassen/updatedb/transfer_nox.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "basis/fehler.h"

namespace {

std::optional<std::string_view> argument(int argc, char** argv, int n) {
    if (n < argc) return std::string_view(argv[n]);
    return std::nullopt;
}

// Mode "update": every data directory of the installation. True when no
// failure was written.
bool update(std::optional<std::string_view> schlange, std::optional<std::string_view> sprache) {
    dbupdate d = zuschreiben("dbupdate", [] { return dbupdate(); });
    if (schlange) d._namequeue = std::string(*schlange);
    zuschreiben("startequeue", [&] { d.startequeue(); });
    d.setzesprache(sprache);
    const bool ohneFehler = d.starteupdate();
    zuschreiben("loescheBlankoTabellen", [&] { d.loescheBlankoTabellen(); });
    return ohneFehler;
}

void patiententransfer(std::optional<std::string_view> verzeichnis) {
    if (!verzeichnis)
        throw fehler("the transfer directory argument is missing", fehlernummer::argument);
    const std::string pfad = dbupdate::programmtext(*verzeichnis);
    const bool lyr = zuschreiben("istLYRTransfer", [&] { return istLYRTransfer(pfad); });
    std::unique_ptr<transfer_update> transfer;
    if (lyr) transfer = std::make_unique<transfer_lyr>(pfad);
    else transfer = std::make_unique<transfer_nox>(pfad);
    zuschreiben("patiententransferupdate", [&] { transfer->patiententransferupdate(); });
}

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

bool istLYRTransfer(std::string_view cpfaddatentransfer) {
    std::string datei(cpfaddatentransfer);
    if (datei.empty() || datei.back() != '\\') datei += '\\';
    datei = dbupdate::dateisystempfad(datei + "Version");
    if (!platform::is_file(datei)) return false;
    return platform::lower(platform::read_text(datei)).starts_with("lyr");
}

int noxupdate(int argc, char** argv) {
    const std::string modus = argc > 1 ? platform::lower(argv[1]) : std::string();
    if (modus != "update" && modus != "patiententransfer") {
        std::fprintf(stderr, "usage: noxupdate update|patiententransfer QUEUE|TRANSFER-DIRECTORY LANGUAGE\n");
        return 2;
    }
    try {
        zuschreiben("noxupdate", [] { platform::install_quit_handlers(); });
        const installationssperre sperre = laufBeginnen();
        if (modus == "update") return update(argument(argc, argv, 2), argument(argc, argv, 3)) ? 0 : 1;
        patiententransfer(argument(argc, argv, 2));
        return 0;
    } catch (...) {
        berichte(alsFehler(std::current_exception(), "noxupdate", __LINE__));
        return 1;
    }
}
