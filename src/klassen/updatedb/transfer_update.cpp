// The run of the transfer update, the preparation of the set's System
// folder, the update driver in transfer mode, and what follows the steps:
// pack, matching fields, emptied external identifiers.
#include "klassen/updatedb/transfer_update.h"

#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"
#include "prozeduren/dbfcrypt.h"
#include "basis/fehler.h"
#include "xbase/codepage.h"
#include "xbase/table_files.h"

namespace {

std::string mitBackslash(std::string_view pfad) {
    std::string p(pfad);
    if (p.empty() || (p.back() != '\\' && p.back() != '/')) p += '\\';
    return p;
}

std::string ohneBackslash(std::string_view pfad) {
    while (pfad.size() > 1 && (pfad.back() == '\\' || pfad.back() == '/')) pfad.remove_suffix(1);
    return std::string(pfad);
}

std::string fs(std::string_view winpath) { return dbupdate::dateisystempfad(winpath); }

bool istAbsolut(std::string_view pfad) {
    return (!pfad.empty() && (pfad[0] == '\\' || pfad[0] == '/')) ||
           (pfad.size() >= 2 && pfad[1] == ':');
}

// The parent folder of a path (without trailing separator); "" when it has none.
std::string elternordner(std::string_view pfad) {
    return ohneBackslash(platform::folder_of(ohneBackslash(pfad)));
}

}  // namespace

void kopiereTabelle(std::string_view von, std::string_view nach) {
    if (!platform::is_file(fs(von)))
        throw fehler("the table " + xbase::to_utf8(von) + " is missing", fehlernummer::pruefung);
    platform::copy_file(fs(von), fs(nach), true);
    // A memo or index file goes with its table: one left from the replaced
    // table would not match the new one.
    const std::filesystem::path quelle = platform::resolve(fs(von)), ziel = platform::resolve(fs(nach));
    for (const auto& alt : xbase::table_files(ziel))
        if (alt != ziel) std::filesystem::remove(alt);
    for (const auto& datei : xbase::table_files(quelle))
        if (datei != quelle)
            std::filesystem::copy_file(datei, std::filesystem::path(ziel).replace_extension(datei.extension()),
                                       std::filesystem::copy_options::overwrite_existing);
}

transfer_update::transfer_update(std::string_view cpfadtransfer)
    : _pfadtransfer(mitBackslash(cpfadtransfer)), _pfadtransfersystem(_pfadtransfer + "System") {
    // Overwrite confirmations do not exist on this platform: copies replace.
}

transfer_update::~transfer_update() = default;

std::string transfer_update::erstelleKodierung() { return {}; }

void transfer_update::starteUpdate() {}

dbupdate& transfer_update::treiber() {
    if (!_dbupdate) throw fehler("the update driver of the transfer has not been created");
    return *_dbupdate;
}

void transfer_update::fuehreSchritteAus(std::span<const Schritt> schritte) {
    schrittliste::fuehreAus<transfer_update>(schritte, *this);
}

void transfer_update::patiententransferupdate() {
    vorbereitungSystemverzeichnis();
    vorbereitungenUpdate();
    starteUpdate();
    nachbereitungUpdate();
    anpassungPatientennummern();
    LeereAngabenExtern();
}

// ---- System folder -----------------------------------------------------

void transfer_update::vorbereitungSystemverzeichnis() {
    zuschreiben("vorbereitungSystemverzeichnis", [&] {
        // A mistyped path must not become a new, empty set.
        if (!platform::is_directory(fs(_pfadtransfer)))
            throw fehler("the transfer directory " + xbase::to_utf8(_pfadtransfer) + " does not exist",
                         fehlernummer::argument);
        if (!platform::is_directory(fs(_pfadtransfersystem)))
            platform::create_directories(fs(_pfadtransfersystem));
    });
    verschiebesystemdateien();
    // The set's journal and patient counter always start from the delivered state.
    for (const char* name : {"maxpat.dbf", "update_schritte.dbf"})
        kopiereSystemtabelleAuslieferungSysextra(name);
    for (const char* name :
         {"indices.dbf", "checkthe.dbf", "insmisch.dbf", "einheitparms.dbf", "insultyp.dbf"})
        kopiereSystemtabelleAuslieferungSystem(name);
}

void transfer_update::verschiebesystemdateien() {
    zuschreiben("verschiebesystemdateien", [&] {
        for (const char* name : {"einheit.dbf", "einheitdef.dbf", "diction.dbf"}) {
            const std::string datei = _pfadtransfer + name;
            if (platform::is_file(fs(datei))) kopiereTabelle(datei, _pfadtransfersystem + "\\" + name);
        }
    });
}

void transfer_update::kopiereSystemTabelleAuslieferung(std::string_view cverzeichnissystem,
                                                       std::string_view cnametabelle) {
    // The release as the installer placed it in the start directory, not
    // the template copy (which the steps change).
    const std::string quelle =
        "Update\\" + std::string(cverzeichnissystem) + "\\" + std::string(cnametabelle);
    zuschreiben("kopiereSystemTabelleAuslieferung", [&] {
        if (!platform::is_file(fs(quelle)))
            throw fehler("the delivered table " + xbase::to_utf8(quelle) +
                         " is missing in the release folder of the installation root");
        kopiereTabelle(quelle, _pfadtransfersystem + "\\" + std::string(cnametabelle));
    });
}

void transfer_update::kopiereSystemtabelleAuslieferungSysextra(std::string_view cnametabelle) {
    kopiereSystemTabelleAuslieferung("sysextra", cnametabelle);
}

void transfer_update::kopiereSystemtabelleAuslieferungSystem(std::string_view cnametabelle) {
    kopiereSystemTabelleAuslieferung("daten\\system", cnametabelle);
}

// ---- The driver in transfer mode --------------------------------------

void transfer_update::vorbereitungenUpdate() {
    _dbupdate = zuschreiben("vorbereitungenUpdate", [] { return std::make_unique<dbupdate>(); });
    dbupdate& d = *_dbupdate;
    d._patiententransfer = true;
    d._pfaddatenpatiententransfer = _pfadtransfer;   // every path operation now names the set
    zuschreiben("importverzeichnisseermitteln", [&] { d.importverzeichnisseermitteln(false); });
    zuschreiben("verzeichnisseAnlegen", [&] { d.verzeichnisseAnlegen(); });
    zuschreiben("entfernezugriffsschutz", [&] { d.entfernezugriffsschutz(); });
    const std::string kodierung = erstelleKodierung();
    zuschreiben("dbfcrypt", [&] {
        dbfcrypt(_pfadtransfer, kodierung);
        // The settings and unit tables were copied into System from the
        // set's top level, where the application keeps its tables
        // encrypted; the delivered tables beside them are plain and stay so.
        dbfcrypt(_pfadtransfersystem, kodierung);
    });
    zuschreiben("loeschefalschesystemtabellen", [&] { d.loeschefalschesystemtabellen(); });
    zuschreiben("indexreorganisation", [&] { d.indexreorganisation(); });
}

void transfer_update::aktualisiereDiction() {
    if (platform::is_file(fs(_pfadtransfersystem + "\\diction.dbf")))
        treiber().systemtabellen("diction");
}

// ---- After the steps ----------------------------------------------------

void transfer_update::nachbereitungUpdate() {
    dbupdate& d = treiber();
    zuschreiben("packdbf", [&] { d.packdbf(); });
    zuschreiben("indexreorganisation", [&] { d.indexreorganisation(); });
    zuschreiben("loescheBlankoTabellen", [&] { d.loescheBlankoTabellen(); });
    aktualisiereDiabetikFuerAbgleich();
    zuschreiben("bereinigeDatenbank", [&] { d.bereinigeDatenbank(); });
}

void transfer_update::aktualisiereDiabetikFuerAbgleich() {
    zuschreiben("aktualisiereDiabetikFuerAbgleich", [&] {
        auto diabetik = treiber().oeffneDaten("diabetik", xbase::OpenMode::Exclusive);
        // The rebuild from the release template gave the table the
        // release's structure, without these fields; a field the table has
        // already is not added twice.
        std::vector<xbase::FieldDef> fehlend;
        for (const xbase::FieldDef& feld :
             {xbase::logical_field("ZUGEORD"), xbase::numeric_field("NEUPAT", 6),
              xbase::char_field("ZUGEORDART", 10), xbase::logical_field("IMP_ADT"),
              xbase::logical_field("IMP_ORU")})
            if (!diabetik.has_field(feld.name)) fehlend.push_back(feld);
        if (!fehlend.empty()) diabetik.add_fields(fehlend);
        const size_t zugeordart = diabetik.field_index("zugeordart");
        for (auto patient : diabetik.records()) patient.set(zugeordart, "0");
    });
}

// ---- External identifiers ----------------------------------------------

std::string transfer_update::holePfadSignatur() const {
    // A relative transfer path is taken from the installation root, so that
    // its parents are real folders even when it has fewer than three levels.
    std::string transfer = ohneBackslash(_pfadtransfer);
    if (!istAbsolut(transfer)) transfer = dbupdate::programmtext(platform::current_directory()) + transfer;
    return mitBackslash(elternordner(elternordner(transfer)));
}

std::string transfer_update::holeSignatur(std::string_view cpfad) const {
    const std::string diction = mitBackslash(cpfad) + "diction.dbf";
    if (!xbase::Table::exists(dbupdate::echterPfad(diction))) return {};
    auto tabelle = dbupdate::oeffne(diction);
    if (tabelle.record_count() == 0) return {};
    return platform::lower(alltrim(tabelle.record(1).text("signatur")));
}

namespace {

// Blanks these fields in every record of the table; a field the table does
// not have holds no identifier to empty.
void leereFelder(xbase::Table& tabelle, std::initializer_list<const char*> namen) {
    std::vector<size_t> felder;
    for (const char* name : namen)
        if (auto f = tabelle.find_field(name)) felder.push_back(*f);
    if (felder.empty()) return;
    for (auto satz : tabelle.records())
        for (size_t f : felder) satz.set(f, xbase::Value());
}

}  // namespace

void transfer_update::LeereAngabenExtern() {
    zuschreiben("LeereAngabenExtern", [&] {
        const std::string extern_ = holeSignatur(_pfadtransfersystem);
        const std::string lokal = holeSignatur(holePfadSignatur() + "system");
        if (extern_ == lokal) return;   // the set comes from this clinic
        auto diabetik = treiber().oeffneDaten("diabetik");
        leereFelder(diabetik, {"kis_patid", "ba_id"});
        auto verlauf = treiber().oeffneDaten("verlauf");
        leereFelder(verlauf, {"nr_auftr"});
    });
}
