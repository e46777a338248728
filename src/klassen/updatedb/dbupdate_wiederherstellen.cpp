// The support command "wiederherstellen": the backups that data_old\ holds
// of one data directory, and the return of that directory to one of them
// on request. The current state is archived first, so a restore can itself
// be undone.
#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "basis/fehler.h"

namespace {

namespace fs = std::filesystem;

// The archives the update writes of a data directory: the backup before an
// update, the state of an interrupted update, the state before a restore.
constexpr std::array<std::string_view, 3> kSicherungsarten = {"noxbackup", "noxabbruch", "noxvorwiederherstellung"};

// "daten\KLIN02", "daten/KLIN02\" or "KLIN02" -> "KLIN02".
std::string ordnername(std::string_view angabe) {
    std::string name(angabe);
    std::replace(name.begin(), name.end(), '/', '\\');
    while (!name.empty() && name.back() == '\\') name.pop_back();
    if (platform::lower(name).starts_with("daten\\")) name.erase(0, 6);
    return name;
}

}  // namespace

void dbupdate::waehleDatenverzeichnis(std::string_view angabe) {
    const std::string name = ordnername(angabe);
    const std::string diction = "daten\\" + name + "\\system\\diction.dbf";
    if (!platform::plain_name(name) || !platform::is_file(dateisystempfad(diction)))
        throw fehler("daten\\" + name + " is no data directory of this installation (it has no system\\diction.dbf)",
                     fehlernummer::argument);
    _signaturbearbeitung = name + "\\";
}

std::vector<dbupdate::Sicherung> dbupdate::sicherungenDesVerzeichnisses() const {
    const server::Datenserver srv = datenserver();
    std::vector<std::string> anfaenge;
    for (std::string_view art : kSicherungsarten)
        anfaenge.push_back(platform::lower(programmtext(srv.make_name(art, false)) + "_"));
    std::vector<Sicherung> liste;
    if (!platform::is_directory("data_old")) return liste;
    for (const platform::Entry& e : platform::list("data_old", "*.zip", platform::ListKind::Files)) {
        const std::string klein = platform::lower(e.name);
        if (e.link || std::none_of(anfaenge.begin(), anfaenge.end(), [&](const std::string& a) { return klein.starts_with(a); }))
            continue;
        const auto zeit = fs::last_write_time(platform::resolve("data_old\\" + e.name));
        liste.push_back({programmtext(e.name), zeit, e.size});
    }
    std::sort(liste.begin(), liste.end(), [](const Sicherung& a, const Sicherung& b) {
        return a.geaendert != b.geaendert ? a.geaendert > b.geaendert : a.name > b.name;
    });
    return liste;
}

std::string dbupdate::wiederherstellen(std::string_view archivangabe) {
    std::string name(archivangabe);
    std::replace(name.begin(), name.end(), '/', '\\');
    if (platform::lower(name).starts_with("data_old\\")) name.erase(0, 9);
    const std::string verzeichnis = dateisystempfad(holeVerzeichnisBearbeitungDaten());
    const std::string unveraendert = "; the data directory was left as it is";
    const auto liste = sicherungenDesVerzeichnisses();
    const bool bekannt = platform::plain_name(name) && std::any_of(liste.begin(), liste.end(), [&](const Sicherung& s) {
        return platform::iequals(s.name, name);
    });
    if (!bekannt)
        throw fehler(verzeichnis + ": " + dateisystempfad(name) + " is not one of its backups in data_old" + unveraendert,
                     fehlernummer::argument);

    const std::string archiv = "data_old\\" + name;
    const std::string vorher = stelleWiederHer(archiv, "noxvorwiederherstellung", unveraendert);
    // The restored state is whole: no mark may send the next update back to
    // the archive of an earlier interrupted run.
    entferneUpdatemarkierung();
    const std::string bericht = verzeichnis + ": restored from " + dateisystempfad(archiv) +
                                " on request; the state before is kept in data_old\\" + vorher;
    schreibeFehlerzeile(fehler(bericht, fehlernummer::pruefung));
    erstellebenachrichtigung("wbInstUpdateWiederherstellung#" + programmtext(verzeichnis) + "#" + archiv +
                                 "#data_old\\" + programmtext(vorher),
                             _nachrichtparameter);
    return bericht;
}
