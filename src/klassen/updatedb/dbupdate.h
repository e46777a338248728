// The update driver: one object carries one run of the tool. It finds the
// data directories of the installation and runs the ordered list of update
// steps on each (updatedurchfuehren). Nearly every operation of the tool is
// one of its methods, one .cpp per subject:
//
//   dbupdate.cpp               creation, table helpers, getdict, setzesprache
//   dbupdate_start.cpp         starteupdate, neuinstallation, verzeichnissignaturanlegen
//   dbupdate_schritte.cpp      updatedurchfuehren: the step table
//   dbupdate_nachrichten.cpp   startequeue, erstellebenachrichtigung
//   dbupdate_verzeichnisse.cpp path operations and file operations
//   dbupdate_journal.cpp       the update-step journal
//
// Text conventions: texts held here (paths, signature, table names) are
// bytes in code page 1252, like the table data they are compared with.
// Paths keep their Windows form ("daten\KLINIK\system\diction.dbf"),
// relative to the installation root (the current directory). They reach the
// file system through `echterPfad` / the platform layer, and the queue
// through erstellebenachrichtigung, which converts to UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "platform/queue.h"
#include "basis/einstellungen.h"
#include "server/cipher.h"
#include "server/server.h"
#include "klassen/updatedb/klinisch/einheiten.h"
#include "xbase/change_counts.h"
#include "xbase/table.h"
#include "xbase/value.h"

class fehler;
class laborwerteuebernahme;
namespace xbase { class FolderCommit; }

class dbupdate {
public:
    // Reads the signature of a legacy layout (signaturfestlegen), copies the
    // release templates to the template copy (kopiereblankotabellen) and
    // reads the settings file noxupdate.ini of the installation root.
    dbupdate();
    ~dbupdate();
    dbupdate(const dbupdate&) = delete;
    dbupdate& operator=(const dbupdate&) = delete;

    // ---- Members --------------------------------------------------------
    std::string _namequeue;                          // installer's queue, "" = none
    // The queue, opened for sending (the queue service's description object
    // is folded into it on this platform).
    std::unique_ptr<platform::MessageQueue> _queue;
    std::string _nachrichtparameter = "nachrichtparameter";
    std::string _nachricht = "nachricht";
    std::string _fehler = "fehler";
    std::string _fortschritt = "fortschritt";
    std::string _nachrichtwoerterbuch = "nachrichtwoerterbuch";
    std::string _signatur;              // signature found in daten\system\diction.dbf, trimmed
    std::string _signaturbearbeitung;   // "KLINIK\" of the data directory being updated, or ""
    std::string _sprache;               // language tag set by setzesprache
    std::vector<std::string> _updateverzeichnisse;   // folders that table-wide steps visit
    bool _patiententransfer = false;
    std::string _pfaddatenpatiententransfer;          // transfer directory in transfer mode
    std::string _pfadblankokopien;                    // template copy, with trailing backslash
    einstellungen _einstellungen;                     // noxupdate.ini

    // ---- Run control ----------------------------------------------------
    void signaturfestlegen();
    void setzesprache(std::optional<std::string_view> csprache);
    // Updates every data directory. Failures end it inside its own failure
    // boundary (error line to fehler.txt and to the queue); the result says
    // whether it ran without one.
    bool starteupdate();
    void neuinstallation();
    // Names the data directory to the listener; then the checks, the
    // release's missing system files into `systemordner`,
    // and the steps, for the data directory of _signaturbearbeitung.
    void aktualisiereVerzeichnis(const std::string& systemordner);
    void verzeichnissignaturanlegen();
    void updatedurchfuehren();
    void verarbeiteeigenemasken();
    // The field `cparam` of the first record of the data directory's
    // system\diction.dbf (defaults when the table is missing).
    xbase::Value getdict(std::string_view cparam);

    // ---- Progress messages ----------------------------------------------
    void startequeue();
    // Sends one message; `ctext` and `clabel` are code page 1252 text.
    void erstellebenachrichtigung(std::string_view ctext, std::string_view clabel);
    // Sends a message whose label and body are UTF-8 already (error lines).
    void sendeUtf8(std::string_view label, std::string_view body);
    // Whether _namequeue asks for messages at all.
    bool nachrichtenAn() const;
    // A failure that the update goes on after: its line goes to fehler.txt
    // and the queue, and the run ends with exit status 1.
    void meldeUndWeiter(const fehler& f);
    bool _fehlerGemeldet = false;

    // What each step of each data directory wrote in this run: records
    // changed, appended and marked deleted one by one (the engine's counts).
    struct Schrittbilanz {
        std::string verzeichnis;   // "daten\KLINIK\"
        int nummer;
        std::string operation;
        xbase::ChangeCounts saetze;
    };
    std::vector<Schrittbilanz> _schrittbilanz;

    // ---- Paths and file operations --------------------------------------
    std::string holeVerzeichnisBearbeitungDaten() const;         // "daten\KLINIK\"
    std::string holeVerzeichnisBearbeitungDatenFuerDLL() const;  // the same, absolute
    std::string holeVerzeichnisAusfuehrung() const;              // the template copy
    void kopiereblankotabellen();
    void loescheBlankoTabellen();
    void copyrec(std::string_view dest, std::string_view src);
    void kopiereverzeichnis(std::string_view cquellverzeichnis, std::string_view czielverzeichnis);
    void verschiebeverzeichnis(std::string_view cquellverzeichnis, std::string_view czielverzeichnis);
    void verschiebedatei(std::string_view lcquelldatei, std::string_view lczieldatei);
    void verzeichnisseAnlegen();
    void entfernezugriffsschutz();
    void entferneschutz(std::string_view cpfad);
    void systemdateienkopieren();
    void loescheObsoleteVerzeichnisse();
    void setzeVersionsnummer();

    // ---- Helpers for the steps ------------------------------------------
    // The real path of a Windows-style path of this program.
    static std::filesystem::path echterPfad(std::string_view winpath);
    // A path of this program in the file system's spelling (UTF-8), for the
    // calls of the platform layer; `programmtext` is the way back for names
    // read from the file system.
    static std::string dateisystempfad(std::string_view winpath);
    static std::string programmtext(std::string_view utf8);
    // Path of a table of the data directory: `name` relative to it
    // ("diabetik", "system\diction", "em\x.dbf"); ".dbf" added when missing.
    std::string pfadDaten(std::string_view name) const;
    // Path of a release template: `rel` below the template copy's "update\\"
    // ("daten\diabetik.dbf", "sysextra\login.dbf").
    std::string pfadVorlage(std::string_view rel) const;
    // Opens a table of the data directory (shared unless asked otherwise);
    // the handle closes it when it goes out of scope.
    xbase::Table oeffneDaten(std::string_view name,
                             xbase::OpenMode mode = xbase::OpenMode::Shared) const;
    // Opens any table by its Windows-style path.
    static xbase::Table oeffne(std::string_view winpath,
                               xbase::OpenMode mode = xbase::OpenMode::Shared);
    bool tabelleVorhanden(std::string_view name) const;
    // The data-access server with its data path set to the data directory.
    server::Datenserver datenserver() const;
    // A key of noxupdate.ini's [schluessel] as text (schluesselname::...).
    // A missing key is a failure attributed to the caller.
    std::string holeSchluessel(std::string_view name,
                               std::source_location ort = std::source_location::current()) const;

    // ---- Journal of one-time steps --------------------------------------
    bool pruefe_updateschritt(std::string_view cbezschritt);
    void schreibe_updateschritt(std::string_view cbezschritt);
    void uebernahme_updateschritte();
    // Runs `schritt` unless the journal names `cbezschritt` already, and
    // writes the entry once it has run without a failure. Gives whether it ran.
    bool einmalig(std::string_view cbezschritt, const std::function<void()>& schritt);

    // ---- Walks over tables ----------------------------------------------
    // The Windows-style paths of table `name` ("diabetik") in the data
    // directory and in each import folder of _updateverzeichnisse that has
    // it; import tables that pruefeTabelleOkay rejects are passed over.
    std::vector<std::string> tabellenDatenUndImport(std::string_view name);

    // ---- Operations of the steps (defined by their subjects) -------------
    // Import folders and registry
    void importverzeichnisseermitteln(bool bimportbetrachten);
    bool pruefeTabelleOkay(std::string_view path);
    void updateimport();
    void update_bdt_import();
    void update_registry();
    // Table structure migration
    void indexreorganisation(std::string_view cdatei = {}, std::string_view cverzeichnis = {},
                             bool bindexcgms = false);
    void indexreorganisationImport();
    void renameanrede();
    void felderumbenennen();
    void updfiles();
    void datumsfelder();
    void forall(std::string_view upd, std::string_view verz);
    // With `gemeinsam`, a table rebuilt in place goes into place with the
    // other tables of its folder (see struktur::neuAusVorlage).
    void aktualisiereTabelle(std::string_view cpfaddateistruktur, std::string_view cpfaddateidaten,
                             xbase::FolderCommit* gemeinsam = nullptr);
    void renamefield(std::string_view db, std::string_view oldfield, std::string_view newfield);
    void packdbf();
    // System table merge
    void systemtabellen(std::string_view db);
    // Hooks of the merge that work on its working table `systemp`
    void alktualisiere_hl7ident_feld_urinalbumin(xbase::Table& systemp);
    // Gives whether its journal entry is due once the merged table is written.
    bool alktualisiere_hl7ident_pv1(xbase::Table& systemp);
    void aktualisiere_grafik_feld_urinalbumin(xbase::Table& systemp);
    void uebernahme_definintion_eigenemasken(xbase::Table& systemp);
    void uebernahme_definition_eigenemasken_reiter(xbase::Table& systemp);
    void uebernahme_definition_eigenemasken_elemente(xbase::Table& systemp);
    // Pre-update backup
    void updatesicherung();
    // Packs the data directory into data_old\ under make_name(praefix),
    // with or without the backup's exclusions; gives the archive's file name.
    std::string schreibeSicherung(std::string_view praefix, bool mitAusschluessen);
    // Interrupted updates: the data directory is marked once its backup is
    // written; a run that finds the mark restores the directory first.
    void wiederaufnahmepruefen();
    void markiereUpdateBegonnen(std::string_view archiv);
    void entferneUpdatemarkierung();
    // The archives (file names, lower case) that marks of interrupted
    // updates of any data directory of the installation name.
    std::set<std::string> markierteSicherungen() const;
    bool updateUnterbrochen() const;   // the data directory holds the mark
    // Restores the data directory from `archiv` (data_old\name): the
    // archive must be readable with the backup password and hold this
    // directory; the current state is kept in data_old\ under
    // `praefixVorher` first. Gives that archive's file name. Failures say
    // `unveraendert` (nothing was changed).
    std::string stelleWiederHer(const std::string& archiv, std::string_view praefixVorher,
                                const std::string& unveraendert);

    // ---- Support command: restore from a backup ---------------------------
    struct Sicherung {
        std::string name;                          // file name in data_old\ (code page 1252)
        std::filesystem::file_time_type geaendert;
        uint64_t groesse;
    };
    // Works on daten\NAME (given as "daten\NAME" or "NAME").
    void waehleDatenverzeichnis(std::string_view angabe);
    // The backups of the data directory in data_old\, newest first.
    std::vector<Sicherung> sicherungenDesVerzeichnisses() const;
    // Restores the data directory from one of its backups and reports it
    // (fehler.txt and the queue); gives the report line.
    std::string wiederherstellen(std::string_view archiv);
    // Checks before anything in the data directory changes
    // (dbupdate_vorpruefung.cpp): the table key on the smallest encrypted
    // table, and every table below the directory read once; a damaged one
    // ends the update of this directory with a verzeichnisfehler. Encrypted
    // tables are checked once step 6 has decrypted them.
    void pruefeVorUpdate();
    void pruefeTabellenVorUpdate();
    void pruefeEntschluesselteTabellen();
    std::vector<std::filesystem::path> _verschluesseltGeprueft;   // encrypted when first checked
    // Decryption and credentials
    void cryptvar();
    void proxydaten_bearbeiten();
    void pwhash();
    // The plain text of a value stored with the legacy cipher, or nullopt
    // when it cannot be decrypted.
    std::optional<std::string> entschluesseln(std::string_view cwert);
    // The keys of the current stored form, derived once per run.
    server::StoredValueKeys _speicherschluessel;
    // Database clean-up
    void loeschefalschesystemtabellen();
    void loescheDatensaetzePrimaerschluesselLeer(std::string_view cvorlagen, std::string_view cdaten);
    void bereinigeDatenbank();
    void bereinigeStammdatenKostentraeger();
    void bereinigeArztbriefempfaenger();
    void bereinigeStationaer();
    // Insulin therapy
    // Whether `tabelle` holds therapy data of the side ("bis", "empf") for the visit.
    bool checktherapie(server::Therapiepruefung& pruefung, std::string_view tabelle,
                       std::string_view seitenwort, int64_t pat_nr, xbase::Date datum);
    // The free-schema summary of one visit side, from the injections of the visit.
    xbase::NamedValues berechnefelderfreiesschema(const server::Freischema& schema, const xbase::Record& besuch,
                                                  char seite) const;
    void keineinsulinempfehlung();
    void check_basal(std::string_view table);
    void wiederherstellunginsulintherapie();
    void berechneinjektionen();
    void update_artinsulin();
    void updateinsulinkumulativ();
    void updatepumpe();
    void updateict();
    // Grams per insulin unit and the grams flag of the rows of `pumpe` or `ict`.
    void updateInsulinGKH(std::string_view tabelle);
    void updateinsulinfrei();
    void updateinsulinverlauf();
    void updateinsulintechnikfelder();
    void korrigiereinsulintherapiepatientennummer();
    void schreibfehleraid();
    // Units and parameter definitions (klinisch/einheiten*.cpp)
    // The unit definitions of the data directory being updated (the
    // transfer directory in transfer mode), read once and kept while the
    // table stays as it was read; none when it has no einheitdef. A step
    // that writes einheitdef calls vergesseEinheitendefinitionen afterwards.
    const einheiten::Einheitendefinitionen& einheitendefinitionen();
    void vergesseEinheitendefinitionen();
    std::shared_ptr<const einheiten::Einheitendefinitionen> _einheitendefinitionen;
    std::string _einheitendefinitionenStand;   // file and its state when read
    // The unit of a parameter in force on a date (today without one), "" when none.
    std::string holeeinheit(std::string_view cparam, std::optional<xbase::Date> ddatum = std::nullopt);
    static std::string holeFeldUalbumin(std::string_view ceinheit);
    // The dates a definition of `dvon` governs when the next newer one is of `dbis`.
    static einheiten::Zeitraum holeZeitraumEinheitendefinition(xbase::Date dvon,
                                                               std::optional<xbase::Date> dbis = std::nullopt);
    // Rules of the einheitdef merge, on its working table `systemp`.
    void umwandlung_einheiten(xbase::Table& systemp);
    void aktualisiereeinheit(xbase::Table& systemp, xbase::Table& vorlage);
    void ergaenzefehlendeEinheiten(xbase::Table& systemp);
    void korrigieredoppelteeinheiten();
    void korrigiereeinheitencholesterin();
    void korrigiere_stellen_thrombo_einheitdef();
    // Carbohydrate unit of the visits of one visit table (path of its .dbf).
    void befuelleverlauf_einheitbe(std::string_view cdb);
    // Laboratory values (klinisch/laborstruktur.cpp)
    void uebernehmelaborwerte();
    // The step's work with a given transfer object, whose switch decides.
    void uebernehmelaborwerte(laborwerteuebernahme& uebernahme);
    // Patient master records
    void festlegensweet();
    void updatediabetik();
    void updatekostentraeger();
    // The years of the family history (relatives), at the end of updatediabetik.
    void bereinigeJahrMigration();
    // Visit records
    void check_stat3();
    void check_wbf();
    void amb2stat();
    void statgrund();
    void verl2toverl();
    void verlauf_weitereunters();
    void uebernahmefussuntersuchung();
    void updateverlauf();
    // `undatiert`: the live undated outpatient records of the table;
    // `besuchteTage`: the days (klinisch::tagesnummer) of its other live
    // undated records.
    void loescheFalscheAmbulanteDatensaetzeDiagnosen(xbase::Table& verlauf, const std::vector<uint32_t>& undatiert,
                                                      const std::vector<uint64_t>& besuchteTage);
    static void uebertrageBisZumErstenFehler(const xbase::Record& quelle, xbase::Record ziel);
    // Examination tables (klinisch/)
    void updategehirn();
    void aufdat_to_untdat();
    void copyherzergo();
    void uebernahmegradbehinderung();
    void uebernahmemitbetreuung();
    void updateaugenbefund();
    void updateschwangerschaft();
    void updateschulung();
    void korrigiereschulungsdatum();
    void updateblutdrucklang();
    void updatecoping();
    void updateneuropat();
    void uebernahme_nssloka(std::string_view cpfad);
    void updatepsychsoz();
    void bereinigeKeineSchulung();
    // Medication (klinisch/medikation.cpp)
    void medikat_1();
    void medikat_2();
    void updatemedikation();
    // The tables (real paths) whose field of a later rename the structure
    // rebuild of this run has already carried into the new field (verlauf's
    // med_repa into med_glin), and whether the visit table is one of them.
    std::vector<std::filesystem::path> _vorgezogeneUebernahmen;
    bool medRepaVorgezogen() const;
    // Unit-dependent values
    void c_pep();
    void cholest();
    void updateualbumin();
    // Photos
    void updatefotodoku();
    // Sensor data
    void ersetzecgms();
    void updatecgms();
    // Whether the steps after the split (structure, range markers,
    // duplicates) follow it in the same run, as in the update's step list:
    // then the split gives the tables it writes the form those steps would
    // give them, and the steps pass over them.
    enum class Sensornacharbeit { folgt, vorgezogen };
    void aufspaltungcgmsmesswert(Sensornacharbeit nacharbeit = Sensornacharbeit::folgt);
    void updatecgmsmesswerteinzeltabellen();
    void cgmstabellenwertnachweisgrenze();
    void cgmstabellenduplikateentfernen();
    void umrechnung_mw_cgms();
    // Whether the table at `cpfadtabelledaten` lacks a field of the
    // template's fields `felderneu` (matched by the beginning of its name)
    // or has it with another type or width, and so must be rebuilt from it.
    bool abgleichTabellen(const std::vector<xbase::FieldDef>& felderneu, std::string_view cpfadtabelledaten);
    // The per-patient sensor tables cgms\*.dbf of the data directory, as
    // paths, in listing order.
    std::vector<std::string> sensortabellen() const;
    // The tables (lower-case paths) that the split of this run wrote in the
    // form the steps after it give them.
    std::set<std::string> _sensortabellenFertig;
    bool sensortabelleFertig(const std::string& pfad) const;
    // The listing of cgms\ that the split took when it was done, with the
    // folder's stamp: sensortabellen() gives it while the folder stays as
    // it was, instead of listing its thousands of files again.
    struct Sensorordner;
    std::shared_ptr<const Sensorordner> _sensorordner;
    void merkeSensorordner();
    // Doctors and relatives
    void updateanrede();
    void copy_aerzte();
    void copy_betreuendeaerzte();
    void updateverwandte();
    void korrigiere_verwandt();
    void copy_verwandte();
    void bereinigeverwandtkett();
    // User-defined forms
    void verschiebeDefinitionEigenerMasken();
    void bereinigeEigeneMasken();
    void verschiebeeigenemasken();
    void erstelleIndexFuerEigeneMaske();
    void indexreorganisationeigenemasken();
    void erstellesignatureigenemasken();
    bool pruefe_uebernahme_altdaten_eigenemasken_notwendig(xbase::Table& systemp);
    double ermittleId_EigeneMaske(std::string_view name);
    static std::string ermittleTypFeld(std::string_view klasse);
    static std::string ermittlefeldnameInfo(std::string_view klasse);
    // Whether the form table `name` ("em\myform.dbf") exists; a missing one
    // is reported ("wbInstUpdateDatenbankEigeneMaskeFehlt", once a run for
    // each table) so that the steps pass over it instead of ending the update.
    bool formtabelleVorhanden(std::string_view name);
    std::set<std::string> _fehlendeFormtabellen;   // paths reported missing in this run
    // Free fields and structure quality
    void ueberahmefreiefelder();
    void uebernahmestrukturqualitaetinternistisch();
    // Letters, texts
    void updatesysextratemp();
    void updatebriefkopf();
    void kopiereArztbriefDateien(std::string_view table);
    void ubernahmearztbriefvorlagen();
    void ubernahmeserienbriefvorlagen();
    void textbau_2();
    void textbau_covid();
    void ubernahmeumlaute();
    // Noted by the merge of system\textbau for textbau_2: the clinic's text
    // modules had no context field before the merge gave them one.
    bool _textbauOhneKontext = false;

    // ---- Progress a person can follow -----------------------------------
    // Names the data directory whose update begins
    // ("wbInstUpdateDatenbankVerzeichnis" with its path), before anything of
    // it is copied, so that a listener can head its messages with it.
    void meldeDatenverzeichnis();
    // The step about to run: "wbInstUpdateDatenbankSchritt", its number and
    // the number of steps, label "fortschritt".
    void meldeSchritt(size_t nummer, size_t anzahl);
};

// Blanks removed on both sides.
std::string alltrim(std::string_view text);
