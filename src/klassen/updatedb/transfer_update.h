// The patient-transfer update: brings a transfer data set (exported by
// another installation of this application or by its sibling application)
// to the current structures, gives its patients new numbers far above the
// receiving database's, and prepares it for the patient matching.
//
//   transfer_update.cpp          the run, the System folder, the driver in transfer mode
//   transfer_patientennummern.cpp the new patient numbers
//   transfer_nox.cpp / transfer_lyr.cpp  the variants: key and step list
//
// The base class carries everything the two variants share; a variant
// gives the table key of its application's data (erstelleKodierung) and its
// list of update steps (starteUpdate). Paths are code page 1252 text in
// Windows form, like those of the update driver.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/schrittliste.h"

class transfer_update {
public:
    // `cpfadtransfer`: the transfer directory (absolute, or relative to the
    // installation root, which is the current directory).
    explicit transfer_update(std::string_view cpfadtransfer);
    virtual ~transfer_update();
    transfer_update(const transfer_update&) = delete;
    transfer_update& operator=(const transfer_update&) = delete;

    std::string _pfadtransfer;         // the transfer directory, with trailing backslash
    std::string _pfadtransfersystem;   // _pfadtransfer + "System", no trailing backslash
    std::unique_ptr<dbupdate> _dbupdate;   // the update driver in transfer mode

    // The table key of the set's application (the base has none).
    virtual std::string erstelleKodierung();
    // The variant's list of update steps (the base runs none).
    virtual void starteUpdate();

    // The whole transfer update: System folder, driver and decryption, the
    // variant's steps, pack and matching fields, new numbers, identifiers.
    void patiententransferupdate();
    void vorbereitungSystemverzeichnis();
    void vorbereitungenUpdate();
    void nachbereitungUpdate();
    void anpassungPatientennummern();
    void LeereAngabenExtern();
    void aktualisiereDiction();
    void aktualisiereDiabetikFuerAbgleich();

    // Copies the delivered table `cnametabelle` from the folder
    // `cverzeichnissystem` of the installation root's Update\ folder into the
    // set's System folder, replacing a table of that name there.
    void kopiereSystemTabelleAuslieferung(std::string_view cverzeichnissystem,
                                          std::string_view cnametabelle);
    void kopiereSystemtabelleAuslieferungSysextra(std::string_view cnametabelle);
    void kopiereSystemtabelleAuslieferungSystem(std::string_view cnametabelle);
    // Settings and unit tables that a set carries at its top level are
    // copied into its System folder (the top-level files remain).
    void verschiebesystemdateien();

    // The data directory that holds the set's patiententransfer folder: two
    // levels above the transfer directory, with trailing backslash.
    std::string holePfadSignatur() const;
    // The signature of diction.dbf in `cpfad`, trimmed and lower-cased; ""
    // when there is no such table or it has no record.
    std::string holeSignatur(std::string_view cpfad) const;

    // One update step of a variant's list. A failure that the step did not
    // raise itself is reported with its operation and, as the line, its number.
    using Schritt = schrittliste::Schritt<transfer_update>;
    // The driver; a failure when vorbereitungenUpdate has not created it yet.
    dbupdate& treiber();

protected:
    void fuehreSchritteAus(std::span<const Schritt> schritte);
};

// Copies the table `von` (with its memo and index files) to `nach`,
// replacing the table there; a memo or index file of the old table at
// `nach` that the new one does not have is removed. Windows-style paths.
void kopiereTabelle(std::string_view von, std::string_view nach);
