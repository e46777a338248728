// updatedurchfuehren: the fixed, ordered list of steps that bring one data
// directory to the current release. Every step runs on every run; a step
// that may run only once asks the journal itself.
#include <optional>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/change_counts.h"
#include "prozeduren/dbfcrypt.h"
#include "klassen/updatedb/schrittliste.h"
#include "basis/fehler.h"

namespace {

using Schritt = schrittliste::Schritt<dbupdate>;

// Drives the update of one data directory from a table of rows, each holding a number, a name for
// the records and a call on the dbupdate object. The rows run from top to bottom, so the place in
// the array decides the order and the number is a mere label: the backup is numbered 10 but stands
// sixth, and 96 runs between 86 and 87. Number 5 occurs twice, which makes 126 rows for the
// numbers 1 to 125. The loop below reports each row to the installer and books what it wrote; the
// update mark goes once the list is through.
const Schritt schritte[] = {
    {  1, "importverzeichnisseermitteln", [](dbupdate& d) { d.importverzeichnisseermitteln(true); }},
    {  2, "erstellebenachrichtigung", [](dbupdate& d) { d.erstellebenachrichtigung("wbInstUpdateDatenbankStart", d._nachricht); }},
    // The backup comes right after the decryption, before steps 3 and 7
    // replace system files and delete misplaced tables, so that the archive
    // holds every file as it was. Nothing before it deletes or replaces a
    // file: 4 creates missing empty folders, 5 clears read-only attributes
    // (so that 6 may replace the tables), 6 decrypts the tables in place.
    {  4, "verzeichnisseAnlegen", [](dbupdate& d) { d.verzeichnisseAnlegen(); }},
    {  5, "entfernezugriffsschutz", [](dbupdate& d) { d.entfernezugriffsschutz(); }},
    {  6, "dbfcrypt", [](dbupdate& d) {
         // Has to come before the decryption and the backup. Step 10 marks the update as begun
         // with the name of a fresh archive, so a half-updated directory that got past this point
         // would be archived and marked as if it were the starting state.
         d.wiederaufnahmepruefen();   // an interrupted update is undone before anything else
         // Needs the read-only attributes cleared by the row above, since the tables are rewritten
         // where they lie. The directory is passed in the form made for the DLL, not in the one
         // the other steps use.
         dbfcrypt(d.holeVerzeichnisBearbeitungDatenFuerDLL(), d.holeSchluessel(schluesselname::tabelle));
         // Stands between the decryption and the backup, so that an exception from here ends the
         // list before an archive is written, old archives are deleted or system files are
         // replaced.
         d.pruefeEntschluesselteTabellen(); }},
    { 10, "updatesicherung", [](dbupdate& d) { d.updatesicherung(); }},
    {  3, "systemdateienkopieren", [](dbupdate& d) { d.systemdateienkopieren(); }},
    // The release's files copied by step 3 keep the release's attributes.
    {  5, "entfernezugriffsschutz", [](dbupdate& d) { d.entfernezugriffsschutz(); }},
    {  7, "loeschefalschesystemtabellen", [](dbupdate& d) { d.loeschefalschesystemtabellen(); }},
    {  8, "indexreorganisation", [](dbupdate& d) { d.indexreorganisation(); }},
    {  9, "indexreorganisationImport", [](dbupdate& d) { d.indexreorganisationImport(); }},
    { 11, "systemtabellen", [](dbupdate& d) { d.systemtabellen("update_schritte"); }},
    { 12, "uebernahme_updateschritte", [](dbupdate& d) { d.uebernahme_updateschritte(); }},
    { 13, "renameanrede", [](dbupdate& d) { d.renameanrede(); }},
    { 14, "felderumbenennen", [](dbupdate& d) { d.felderumbenennen(); }},
    { 15, "updfiles", [](dbupdate& d) { d.updfiles(); }},
    { 16, "indexreorganisation", [](dbupdate& d) { d.indexreorganisation(); }},
    { 17, "indexreorganisationImport", [](dbupdate& d) { d.indexreorganisationImport(); }},
    { 18, "loescheDatensaetzePrimaerschluesselLeer", [](dbupdate& d) {
         // The template directory comes first and the data directory second, the same order as in
         // the call of forall in updfiles; swapped, the step would be pointed at the release's
         // templates. Both paths end in a backslash, because file names are appended to them
         // directly.
         d.loescheDatensaetzePrimaerschluesselLeer(d.pfadVorlage("daten\\"), d.holeVerzeichnisBearbeitungDaten()); }},
    { 19, "updateanrede", [](dbupdate& d) { d.updateanrede(); }},
    { 20, "c_pep", [](dbupdate& d) { d.c_pep(); }},
    { 21, "medikat_2", [](dbupdate& d) { d.medikat_2(); }},
    { 22, "verarbeiteeigenemasken", [](dbupdate& d) { d.verarbeiteeigenemasken(); }},
    { 23, "systemtabellen", [](dbupdate& d) { d.systemtabellen("diction"); }},
    { 24, "festlegensweet", [](dbupdate& d) { d.festlegensweet(); }},
    { 25, "updatediabetik", [](dbupdate& d) { d.updatediabetik(); }},
    { 26, "korrigieredoppelteeinheiten", [](dbupdate& d) { d.korrigieredoppelteeinheiten(); }},
    { 27, "systemtabellen", [](dbupdate& d) { d.systemtabellen("einheitdef"); }},
    { 28, "korrigiereeinheitencholesterin", [](dbupdate& d) { d.korrigiereeinheitencholesterin(); }},
    { 29, "systemtabellen", [](dbupdate& d) { d.systemtabellen("sdshba1c"); }},
    { 30, "systemtabellen", [](dbupdate& d) { d.systemtabellen("login"); }},
    { 31, "systemtabellen", [](dbupdate& d) { d.systemtabellen("loginerr"); }},
    { 32, "systemtabellen", [](dbupdate& d) { d.systemtabellen("hl7ident"); }},
    { 33, "systemtabellen", [](dbupdate& d) { d.systemtabellen("maxpat"); }},
    { 34, "systemtabellen", [](dbupdate& d) { d.systemtabellen("import_einstell"); }},
    { 35, "systemtabellen", [](dbupdate& d) { d.systemtabellen("watchdog"); }},
    { 36, "systemtabellen", [](dbupdate& d) { d.systemtabellen("dispense"); }},
    { 37, "systemtabellen", [](dbupdate& d) { d.systemtabellen("em_tabdef"); }},
    { 38, "erstelleIndexFuerEigeneMaske", [](dbupdate& d) { d.erstelleIndexFuerEigeneMaske(); }},
    { 39, "indexreorganisationeigenemasken", [](dbupdate& d) { d.indexreorganisationeigenemasken(); }},
    { 40, "systemtabellen", [](dbupdate& d) { d.systemtabellen("em_reiterdef"); }},
    { 41, "systemtabellen", [](dbupdate& d) { d.systemtabellen("em_element"); }},
    { 42, "systemtabellen", [](dbupdate& d) { d.systemtabellen("zus_profile"); }},
    { 43, "systemtabellen", [](dbupdate& d) { d.systemtabellen("zus_felder"); }},
    { 44, "systemtabellen", [](dbupdate& d) { d.systemtabellen("gr_profile"); }},
    { 45, "systemtabellen", [](dbupdate& d) { d.systemtabellen("gr_profile_graf"); }},
    { 46, "systemtabellen", [](dbupdate& d) { d.systemtabellen("serienbriefe"); }},
    { 47, "systemtabellen", [](dbupdate& d) { d.systemtabellen("umlaute"); }},
    { 48, "cholest", [](dbupdate& d) { d.cholest(); }},
    { 49, "korrigiere_stellen_thrombo_einheitdef", [](dbupdate& d) { d.korrigiere_stellen_thrombo_einheitdef(); }},
    { 50, "update_bdt_import", [](dbupdate& d) { d.update_bdt_import(); }},
    { 51, "update_registry", [](dbupdate& d) { d.update_registry(); }},
    { 52, "updategehirn", [](dbupdate& d) { d.updategehirn(); }},
    { 53, "cryptvar", [](dbupdate& d) { d.cryptvar(); }},
    { 54, "proxydaten_bearbeiten", [](dbupdate& d) { d.proxydaten_bearbeiten(); }},
    { 55, "keineinsulinempfehlung", [](dbupdate& d) { d.keineinsulinempfehlung(); }},
    { 56, "ersetzecgms", [](dbupdate& d) { d.ersetzecgms(); }},
    { 57, "copy_aerzte", [](dbupdate& d) { d.copy_aerzte(); }},
    { 58, "copy_betreuendeaerzte", [](dbupdate& d) { d.copy_betreuendeaerzte(); }},
    { 59, "updateverwandte", [](dbupdate& d) { d.updateverwandte(); }},
    { 60, "check_stat3", [](dbupdate& d) { d.check_stat3(); }},
    { 61, "check_wbf", [](dbupdate& d) { d.check_wbf(); }},
    { 62, "aufdat_to_untdat", [](dbupdate& d) { d.aufdat_to_untdat(); }},
    { 63, "check_basal", [](dbupdate& d) { d.check_basal("basalb"); }},
    { 64, "check_basal", [](dbupdate& d) { d.check_basal("basale"); }},
    { 65, "copyherzergo", [](dbupdate& d) { d.copyherzergo(); }},
    { 66, "amb2stat", [](dbupdate& d) { d.amb2stat(); }},
    { 67, "statgrund", [](dbupdate& d) { d.statgrund(); }},
    { 68, "verl2toverl", [](dbupdate& d) { d.verl2toverl(); }},
    { 69, "indexreorganisation", [](dbupdate& d) { d.indexreorganisation(); }},
    { 70, "indexreorganisationeigenemasken", [](dbupdate& d) { d.indexreorganisationeigenemasken(); }},
    { 71, "verlauf_weitereunters", [](dbupdate& d) { d.verlauf_weitereunters(); }},
    { 72, "uebernahmefussuntersuchung", [](dbupdate& d) { d.uebernahmefussuntersuchung(); }},
    { 73, "uebernahmegradbehinderung", [](dbupdate& d) { d.uebernahmegradbehinderung(); }},
    { 74, "uebernahmemitbetreuung", [](dbupdate& d) { d.uebernahmemitbetreuung(); }},
    { 75, "systemtabellen", [](dbupdate& d) { d.systemtabellen("textbau"); }},
    { 76, "textbau_2", [](dbupdate& d) { d.textbau_2(); }},
    { 77, "textbau_covid", [](dbupdate& d) { d.textbau_covid(); }},
    { 78, "medikat_1", [](dbupdate& d) { d.medikat_1(); }},
    { 79, "renamefield", [](dbupdate& d) { d.renamefield("verlauf", "med_repa", "med_glin"); }},
    { 80, "updatesysextratemp", [](dbupdate& d) { d.updatesysextratemp(); }},
    { 81, "updatebriefkopf", [](dbupdate& d) { d.updatebriefkopf(); }},
    { 82, "kopiereArztbriefDateien", [](dbupdate& d) { d.kopiereArztbriefDateien("nox_docvorlagen"); }},
    { 83, "systemtabellen", [](dbupdate& d) { d.systemtabellen("nox_docvorlagen"); }},
    { 84, "ubernahmearztbriefvorlagen", [](dbupdate& d) { d.ubernahmearztbriefvorlagen(); }},
    { 85, "updateverlauf", [](dbupdate& d) { d.updateverlauf(); }},
    { 86, "wiederherstellunginsulintherapie", [](dbupdate& d) { d.wiederherstellunginsulintherapie(); }},
    // The patient numbers of the therapy rows are repaired before the steps
    // that look those rows up by patient number (injection counts, kinds,
    // technique fields), so that they reach the repaired rows.
    { 96, "korrigiereinsulintherapiepatientennummer", [](dbupdate& d) { d.korrigiereinsulintherapiepatientennummer(); }},
    { 87, "berechneinjektionen", [](dbupdate& d) { d.berechneinjektionen(); }},
    { 88, "update_artinsulin", [](dbupdate& d) { d.update_artinsulin(); }},
    { 89, "updateinsulinkumulativ", [](dbupdate& d) { d.updateinsulinkumulativ(); }},
    { 90, "updatemedikation", [](dbupdate& d) { d.updatemedikation(); }},
    { 91, "updatepumpe", [](dbupdate& d) { d.updatepumpe(); }},
    { 92, "updateict", [](dbupdate& d) { d.updateict(); }},
    { 93, "updateinsulinfrei", [](dbupdate& d) { d.updateinsulinfrei(); }},
    { 94, "updateinsulinverlauf", [](dbupdate& d) { d.updateinsulinverlauf(); }},
    { 95, "updateinsulintechnikfelder", [](dbupdate& d) { d.updateinsulintechnikfelder(); }},
    { 97, "updateaugenbefund", [](dbupdate& d) { d.updateaugenbefund(); }},
    { 98, "updateschwangerschaft", [](dbupdate& d) { d.updateschwangerschaft(); }},
    { 99, "updateschulung", [](dbupdate& d) { d.updateschulung(); }},
    {100, "updateualbumin", [](dbupdate& d) { d.updateualbumin(); }},
    {101, "updateblutdrucklang", [](dbupdate& d) { d.updateblutdrucklang(); }},
    {102, "updatecoping", [](dbupdate& d) { d.updatecoping(); }},
    {103, "updatecgms", [](dbupdate& d) { d.updatecgms(); }},
    {104, "updateneuropat", [](dbupdate& d) { d.updateneuropat(); }},
    {105, "updatekostentraeger", [](dbupdate& d) { d.updatekostentraeger(); }},
    {106, "updatepsychsoz", [](dbupdate& d) { d.updatepsychsoz(); }},
    {107, "aufspaltungcgmsmesswert", [](dbupdate& d) { d.aufspaltungcgmsmesswert(dbupdate::Sensornacharbeit::vorgezogen); }},
    {108, "updatecgmsmesswerteinzeltabellen", [](dbupdate& d) { d.updatecgmsmesswerteinzeltabellen(); }},
    {109, "cgmstabellenwertnachweisgrenze", [](dbupdate& d) { d.cgmstabellenwertnachweisgrenze(); }},
    {110, "cgmstabellenduplikateentfernen", [](dbupdate& d) { d.cgmstabellenduplikateentfernen(); }},
    {111, "updatefotodoku", [](dbupdate& d) { d.updatefotodoku(); }},
    {112, "schreibfehleraid", [](dbupdate& d) { d.schreibfehleraid(); }},
    {113, "ueberahmefreiefelder", [](dbupdate& d) { d.ueberahmefreiefelder(); }},
    {114, "ubernahmeserienbriefvorlagen", [](dbupdate& d) { d.ubernahmeserienbriefvorlagen(); }},
    {115, "ubernahmeumlaute", [](dbupdate& d) { d.ubernahmeumlaute(); }},
    {116, "uebernahmestrukturqualitaetinternistisch", [](dbupdate& d) { d.uebernahmestrukturqualitaetinternistisch(); }},
    {117, "uebernehmelaborwerte", [](dbupdate& d) { d.uebernehmelaborwerte(); }},
    {118, "bereinigeKeineSchulung", [](dbupdate& d) { d.bereinigeKeineSchulung(); }},
    {119, "packdbf", [](dbupdate& d) { d.packdbf(); }},
    {120, "erstellesignatureigenemasken", [](dbupdate& d) { d.erstellesignatureigenemasken(); }},
    {121, "indexreorganisation", [](dbupdate& d) { d.indexreorganisation({}, {}, true); }},
    {122, "pwhash", [](dbupdate& d) { d.pwhash(); }},
    {123, "setzeVersionsnummer", [](dbupdate& d) { d.setzeVersionsnummer(); }},
    {124, "loescheObsoleteVerzeichnisse", [](dbupdate& d) { d.loescheObsoleteVerzeichnisse(); }},
    {125, "bereinigeDatenbank", [](dbupdate& d) { d.bereinigeDatenbank(); }},
};

}  // namespace

// Called by aktualisiereVerzeichnis once for each data directory, after the checks before the
// update and after copyrec. An exception that leaves the loop skips both closing lines: the step
// that failed gets no entry in _schrittbilanz, and the mark set by updatesicherung stays, so that
// the next run finds the update interrupted. A verzeichnisfehler is caught in starteupdate, which
// then goes on to the next directory.
void dbupdate::updatedurchfuehren() {
    // The records each step wrote, from the engine's counts between the
    // start of one step and the start of the next.
    std::optional<size_t> laufend;
    xbase::ChangeCounts stand = xbase::change_counts();
    // Closes the running step and opens the next one, given as a zero-based index into schritte;
    // nullopt means that none follows. With three rows the calls would be buche(0), buche(1),
    // buche(2) and buche(nullopt): the first books nothing, and the others book rows 0, 1 and 2 in
    // turn.
    auto buche = [&](std::optional<size_t> naechster) {
        // Read once and used twice, as the end of the finished step and as the start of the next.
        // Two separate readings could let a change fall between them and be booked to no step.
        const xbase::ChangeCounts jetzt = xbase::change_counts();
        // Empty on the first call for a directory, when no step has run yet; that call just sets
        // the starting point.
        if (laufend) {
            const Schritt& s = schritte[*laufend];
            // The difference is what this step alone wrote: a count that stood at 40 when it began
            // and at 55 now gives 15. The entry carries the row's own number, not its position, so
            // a directory has two entries with number 5, told apart by their order. The directory
            // is stored as well because the entries of all directories of a run go into the same
            // list.
            _schrittbilanz.push_back({holeVerzeichnisBearbeitungDaten(), s.nummer, s.operation, jetzt - stand});
        }
        stand = jetzt;
        laufend = naechster;
    };
    // The callback runs as each row's turn comes, before its call, which is why it can close the
    // row before it. It holds laufend and stand by reference, so both carry over from row to row.
    schrittliste::fuehreAus<dbupdate>(schritte, *this, [&](size_t nummer, size_t anzahl) {
        // nummer is the one-based position in the array, not the number in the row's first column:
        // the backup arrives as 6, giving index 5, although its row says 10.
        buche(nummer - 1);
        // Sends nothing when messages are switched off. When they are on but the queue was never
        // opened, sendeUtf8 throws, and the list ends here before the announced step has begun.
        meldeSchritt(nummer, anzahl);
    });
    // The last row has no successor whose start would book it, so it is closed by hand. This comes
    // before the mark is removed, so that nothing done there counts towards the last step.
    buche(std::nullopt);
    // Has to stay the last action: while the mark exists, loescheAlteSicherungen spares the
    // archive it names, however old, since the directory may still have to be restored from it.
    // The line is also reached when updatesicherung returned early, for a patient transfer or a
    // directory without system\diction, and so set no mark in this run.
    entferneUpdatemarkierung();   // the directory is complete: no longer an interrupted update
}
