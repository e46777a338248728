// Where the steps work: the data directory, the template copy of the
// release templates, and the folder and file operations on them.
#include <filesystem>
#include <system_error>

#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "basis/fehler.h"
#include "klassen/updatedb/dbupdate_laufordner.h"
#include "xbase/date.h"

namespace {

std::string mitBackslash(std::string_view pfad) {
    std::string p(pfad);
    if (p.empty() || p.back() != '\\') p += '\\';
    return p;
}

std::string ohneBackslash(std::string_view pfad) {
    if (!pfad.empty() && pfad.back() == '\\') pfad.remove_suffix(1);
    return std::string(pfad);
}

// Platform calls take paths in the file system's spelling.
std::string fs(std::string_view winpath) { return dbupdate::dateisystempfad(winpath); }

// The release templates copied into this run's private folder. Only this
// run reads the copy, and a crash leaves it to the clean-up of the next
// run: nothing is lost when it never reaches the disk, so its files are not
// flushed one by one (which took most of the time of a run's start).
// Everything that takes a template into a data directory copies it and
// flushes that copy. Symbolic links are passed over, as in every copy of
// the tool.
void kopiereVorlagen(const std::string& von, const std::string& nach) {
    std::error_code ec;
    std::filesystem::copy(platform::resolve(von), platform::resolve(nach),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_symlinks, ec);
    if (ec)
        throw fehler("the release templates " + von + " could not be copied to " + nach + ": " + ec.message(),
                     fehlernummer::betriebssystem);
}

}  // namespace

std::string dbupdate::holeVerzeichnisBearbeitungDaten() const {
    if (_patiententransfer) return mitBackslash(_pfaddatenpatiententransfer);
    return "daten\\" + _signaturbearbeitung;
}

std::string dbupdate::holeVerzeichnisBearbeitungDatenFuerDLL() const {
    if (_patiententransfer) return holeVerzeichnisBearbeitungDaten();
    return programmtext(platform::current_directory()) + holeVerzeichnisBearbeitungDaten();
}

std::string dbupdate::holeVerzeichnisAusfuehrung() const { return _pfadblankokopien; }

void dbupdate::kopiereblankotabellen() {
    if (!platform::is_directory("Update"))
        throw fehler("the release templates folder Update is missing in the installation root",
                     fehlernummer::pruefung);
    // The copy becomes the tables' working copy (the settings merge stages
    // the clinic's tables in it): a private folder of this run.
    const std::string ordner = laufordner::imSystemtemp();
    _pfadblankokopien = programmtext(ordner);
    kopiereVorlagen("Update", ordner + "Update");
    platform::make_private_below(ordner);
}

void dbupdate::loescheBlankoTabellen() {
    // An empty path would name the installation root itself.
    if (_pfadblankokopien.empty()) return;
    platform::remove_directory(fs(ohneBackslash(_pfadblankokopien)));
}

// Adds what the destination lacks; existing files are never overwritten.
// Names holding ".doc" (letter files, folders of them) are passed over.
void dbupdate::copyrec(std::string_view dest, std::string_view src) {
    platform::MergeHooks hooks;
    hooks.skip = [](const platform::Entry& e) { return e.name.find(".doc") != std::string::npos; };
    hooks.before_copy = [this](const std::string& von, const std::string& nach) {
        erstellebenachrichtigung("wbKopiereNach#" + programmtext(von) + "#" + programmtext(nach),
                                 _nachrichtparameter);
    };
    platform::copy_missing(fs(ohneBackslash(src)), fs(ohneBackslash(dest)), hooks);
}

void dbupdate::kopiereverzeichnis(std::string_view cquellverzeichnis,
                                  std::string_view czielverzeichnis) {
    const std::string quelle = ohneBackslash(cquellverzeichnis);
    if (!platform::is_directory(fs(quelle))) return;
    platform::copy_directory(fs(quelle), fs(ohneBackslash(czielverzeichnis)));
}

void dbupdate::verschiebeverzeichnis(std::string_view cquellverzeichnis,
                                     std::string_view czielverzeichnis) {
    const std::string quelle = ohneBackslash(cquellverzeichnis);
    if (!platform::is_directory(fs(quelle))) return;
    platform::move_directory(fs(quelle), fs(ohneBackslash(czielverzeichnis)));
}

void dbupdate::verschiebedatei(std::string_view lcquelldatei, std::string_view lczieldatei) {
    if (platform::exists(fs(lczieldatei))) platform::remove_file(fs(lczieldatei));
    platform::move_file(fs(lcquelldatei), fs(lczieldatei));
}

void dbupdate::verzeichnisseAnlegen() {
    for (const char* name : {"cgmsdaten", "import", "patiententransfer", "em", "cgms", "fotos"}) {
        const std::string pfad = holeVerzeichnisBearbeitungDaten() + name;
        if (!platform::is_directory(fs(pfad))) platform::create_directories(fs(pfad));
    }
}

void dbupdate::entfernezugriffsschutz() {
    const std::string daten = holeVerzeichnisBearbeitungDaten();
    entferneschutz(daten);
    for (const char* unter : {"arztbrief\\", "ddg\\", "import\\", "statist\\", "system\\",
                              "system\\felddefinitionen\\", "system\\sds\\", "em\\", "cgms\\"})
        entferneschutz(daten + unter);
    for (const char* unter : {"", "daten\\", "sysextra\\", "sysextra\\temp\\"})
        entferneschutz(pfadVorlage(unter));
}

void dbupdate::entferneschutz(std::string_view cpfad) { platform::clear_read_only_in(fs(cpfad)); }

void dbupdate::systemdateienkopieren() {
    const std::string daten = holeVerzeichnisBearbeitungDatenFuerDLL();
    for (const char* ordner : {"ddg", "statist", "system"})
        kopiereverzeichnis(pfadVorlage(std::string("daten\\") + ordner), daten + ordner);
}

void dbupdate::loescheObsoleteVerzeichnisse() {
    for (const char* ordner : {"anonym"}) {
        const std::string pfad = holeVerzeichnisBearbeitungDatenFuerDLL() + ordner;
        try {
            if (platform::is_directory(fs(pfad))) platform::remove_directory(fs(pfad));
        } catch (...) {
            // An obsolete folder that cannot go now goes at the next update.
        }
    }
}

void dbupdate::setzeVersionsnummer() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" +
                                 holeVerzeichnisBearbeitungDaten() + "version.dbf",
                             _nachrichtparameter);
    auto licence = oeffneDaten("system\\licence");
    auto version = oeffneDaten("version");
    xbase::Record stand = version.record_count() == 0 ? version.append_blank() : version.record(1);
    const bool hatLizenz = licence.record_count() > 0;
    for (const char* feld : {"version", "erstelldat"})
        stand.set(feld, hatLizenz ? licence.record(1).get(feld) : xbase::Value());
    stand.set("auf_dat", xbase::Date::today());
}
