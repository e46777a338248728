// Creation of the driver, the table helpers of the steps, the settings
// lookup getdict and the language.
#include "klassen/updatedb/dbupdate.h"

#include "platform/paths.h"
#include "basis/fehler.h"
#include "xbase/codepage.h"
#include "xbase/blanks.h"

// Turns the names the update steps use into real files and opens them as tables. A short name gets
// the data directory and, if needed, an ending in pfadDaten; echterPfad then converts it from code
// page 1252 to UTF-8 and resolves it for the file system. getdict and signaturfestlegen both read
// only the first record of a diction table, but of different directories: the first follows the
// data directory, the second a fixed path.
std::string alltrim(std::string_view text) { return std::string(xbase::trim_blanks(text)); }

dbupdate::dbupdate() {
    _einstellungen = einstellungen::lesen("noxupdate.ini");
    signaturfestlegen();
    kopiereblankotabellen();
}

// The template copy goes on every path, also when the run ends by a failure.
dbupdate::~dbupdate() {
    // Destructors are noexcept by default, so an exception leaving this one would end the process
    // through std::terminate.
    try {
        loescheBlankoTabellen();
    } catch (...) {
        // a killed or failed removal is finished by the next run under the lock
    }
}

// A missing or empty table leaves the signature empty, which is no failure.
void dbupdate::signaturfestlegen() {
    _signatur.clear();
    const std::string diction = "daten\\system\\diction.dbf";
    if (!xbase::Table::exists(echterPfad(diction))) return;
    auto d_ict = oeffne(diction);
    if (d_ict.record_count() > 0) _signatur = alltrim(d_ict.record(1).text("signatur"));
}

void dbupdate::setzesprache(std::optional<std::string_view> csprache) {
    if (!csprache) throw fehler("the language argument is missing", fehlernummer::argument);
    std::string sprache(*csprache);
    if (sprache.find("this.lcsprache") != std::string::npos) sprache = "de-DE";
    // The match may be anywhere in the text and ignores the region: "de-AT" becomes "de-DE", while
    // "en-GB" is stored unchanged.
    if (sprache.find("de-") != std::string::npos) sprache = "de-DE";
    _sprache = sprache;
}

xbase::Value dbupdate::getdict(std::string_view cparam) {
    if (tabelleVorhanden("system\\diction")) {
        auto d_ict = oeffneDaten("system\\diction");
        if (d_ict.record_count() == 0) {
            d_ict.field_index(cparam);   // an unknown field is a failure even on an empty table
            return xbase::Value();
        }
        return d_ict.record(1).get(cparam);
    }
    // Without the table no name is a failure: one not listed here gives false. Names compare in
    // lower case, so "SIGNATUR" finds its default too.
    const std::string name = platform::lower(cparam);
    if (name == "signatur") return _patiententransfer ? xbase::Value("") : xbase::Value("DEMO");
    if (name == "land") return xbase::Value("");
    if (name == "rechnegkh") return xbase::Value(true);
    return xbase::Value(false);
}

server::Datenserver dbupdate::datenserver() const {
    server::Datenserver s;
    s.lcdatenpfad = dateisystempfad(holeVerzeichnisBearbeitungDatenFuerDLL());
    return s;
}

std::filesystem::path dbupdate::echterPfad(std::string_view winpath) {
    return platform::resolve(dateisystempfad(winpath));
}

std::string dbupdate::dateisystempfad(std::string_view winpath) { return xbase::to_utf8(winpath); }

std::string dbupdate::programmtext(std::string_view utf8) { return xbase::from_utf8(utf8); }

namespace {

// "diabetik" becomes "diabetik.dbf"; a name with an ending stays, so applying this twice, as
// oeffneDaten does through pfadDaten and oeffne, is harmless.
std::string mitEndung(std::string_view name) {
    std::string pfad(name);
    if (platform::extension_of(pfad).empty()) pfad += ".dbf";
    return pfad;
}

}  // namespace

std::string dbupdate::pfadDaten(std::string_view name) const {
    return holeVerzeichnisBearbeitungDaten() + mitEndung(name);
}

// Unlike pfadDaten this adds no ending, so `rel` must carry its own.
std::string dbupdate::pfadVorlage(std::string_view rel) const {
    return holeVerzeichnisAusfuehrung() + "update\\" + std::string(rel);
}

xbase::Table dbupdate::oeffneDaten(std::string_view name, xbase::OpenMode mode) const {
    return oeffne(pfadDaten(name), mode);
}

xbase::Table dbupdate::oeffne(std::string_view winpath, xbase::OpenMode mode) {
    return xbase::Table::open(echterPfad(mitEndung(winpath)), {.mode = mode});
}

bool dbupdate::tabelleVorhanden(std::string_view name) const {
    return xbase::Table::exists(echterPfad(pfadDaten(name)));
}

std::string dbupdate::holeSchluessel(std::string_view name, std::source_location ort) const {
    return _einstellungen.schluessel(name, ort);
}
