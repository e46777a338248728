// updatesicherung: the password-protected zip archive of a data directory,
// written to data_old\ before the first step that changes it, and the
// removal of archives there that are more than a year old.
#include <chrono>
#include <set>
#include <filesystem>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_laufordner.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "basis/fehler.h"
#include "xbase/codepage.h"
#include "xbase/date.h"

namespace {

constexpr int kAufbewahrungTage = 365;

// The exclusion table of the packing call: a uniquely named table in this
// run's folder of the installation root's temp\, removed again whatever
// happens (and with the folder by the next run after a kill).
class Ausschlusstabelle {
public:
    Ausschlusstabelle() {
        _pfad = laufordner::dateiImInstallationstemp(".dbf");
        xbase::TableDef spec;
        spec.fields = {xbase::char_field("fmask", 254), xbase::char_field("ftype", 3)};
        auto t = xbase::Table::create(platform::resolve(_pfad), spec);
        t.append({{"fmask", "*.cdx"}, {"ftype", "dat"}});    // index files are rebuilt, not archived
        t.append({{"fmask", "anonym"}, {"ftype", "dir"}});   // obsolete folder, deleted by the update
    }
    ~Ausschlusstabelle() {
        try {
            platform::remove_file(_pfad);
        } catch (...) {
        }
    }
    Ausschlusstabelle(const Ausschlusstabelle&) = delete;
    Ausschlusstabelle& operator=(const Ausschlusstabelle&) = delete;
    const std::string& pfad() const { return _pfad; }

private:
    std::string _pfad;
};

// Archives of every data directory and every kind whose last change lies
// more than a year back (an archive dated exactly 365 days ago remains),
// except one that the mark of an interrupted update still needs.
void loescheAlteSicherungen(const std::set<std::string>& benoetigt) {
    const xbase::Date grenze = xbase::Date::today().plus_days(-kAufbewahrungTage);
    for (const platform::Entry& e : platform::list("data_old", "*.zip", platform::ListKind::Files)) {
        if (benoetigt.contains(platform::lower(e.name))) continue;
        const std::string pfad = "data_old\\" + e.name;
        const auto geaendert = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(platform::resolve(pfad)));
        if (xbase::Date::local(std::chrono::time_point_cast<std::chrono::system_clock::duration>(geaendert)) < grenze)
            platform::remove_file(pfad);
    }
}

}  // namespace

std::string dbupdate::schreibeSicherung(std::string_view praefix, bool mitAusschluessen) {
    const server::Datenserver srv = datenserver();
    // The folder below the root is lower-cased as on the installations;
    // the root itself is found again without regard to case anyway.
    const std::string name = programmtext(srv.make_name(praefix, true)) + ".zip";
    const std::string archiv = platform::current_directory() +
                               dateisystempfad(xbase::lower_1252("data_old\\" + name));
    platform::create_directories("data_old");
    const std::string kennwort = holeSchluessel(schluesselname::sicherung);
    if (mitAusschluessen) {
        Ausschlusstabelle ausschluss;
        srv.verpacken_datenbankupdate(archiv, ausschluss.pfad(), kennwort, true);
    } else {
        srv.verpacken_datenbankupdate(archiv, "", kennwort, true);
    }
    return platform::file_name_of(archiv);
}

void dbupdate::updatesicherung() {
    erstellebenachrichtigung("wbInstUpdateErstelleSicherung", _nachricht);
    if (_patiententransfer || !tabelleVorhanden("system\\diction")) return;
    // The archive is read back entry by entry before it takes its name, so
    // from here on the data directory can always be restored from it.
    markiereUpdateBegonnen(schreibeSicherung("noxbackup", true));
    loescheAlteSicherungen(markierteSicherungen());
}
