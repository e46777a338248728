// External identifiers (hospital system id, attending-doctor id, order
// number) are emptied when the set comes from another clinic: its
// signature, trimmed and lower-cased, differs from that of the data
// directory that holds its patiententransfer folder.
#include <gtest/gtest.h>

#include "transfer/transfer_set.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;

TEST(Kennungen, EmptiedOnlyForASetOfAnotherClinic) {
    struct Fall {
        std::optional<std::string> extern_;   // signature of the set (none: no settings table)
        std::optional<std::string> lokal;     // signature of the receiving data directory
        bool bleiben;
    };
    const std::vector<Fall> faelle = {
        {"PRAX", "PRAX", true},
        {" prax", "PRAX", true},
        {"KLIN02", "PRAX", false},
        {std::nullopt, "PRAX", false},
        {"PRAX", std::nullopt, false},
        {std::nullopt, std::nullopt, true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.extern_.value_or("(none)") + " / " + f.lokal.value_or("(none)"));
        Installation inst;
        transfer::mitExternenKennungen(inst);
        if (f.lokal) inst.datenverzeichnis("daten/PRAX", *f.lokal);
        const std::string ordner = "daten/PRAX/patiententransfer/satz";
        transfer::schreibe(inst, ordner, {.patienten = {5, 7}, .signatur = f.extern_});
        auto r = transfer::starte(inst, ordner);
        ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
        const fs::path set = inst / ordner;
        using V = std::vector<std::string>;
        EXPECT_EQ(transfer::texte(set / "diabetik.dbf", "kis_patid"), (f.bleiben ? V{"KIS5", "KIS7"} : V{"", ""}));
        EXPECT_EQ(transfer::texte(set / "diabetik.dbf", "ba_id"), (f.bleiben ? V{"BA5", "BA7"} : V{"", ""}));
        EXPECT_EQ(transfer::texte(set / "verlauf.dbf", "nr_auftr"), (f.bleiben ? V{"A5", "A7"} : V{"", ""}));
        // Names are no external identifiers.
        EXPECT_EQ(transfer::texte(set / "diabetik.dbf", "name"), (V{"Name5", "Name7"}));
    }
}

// The set's settings table, encrypted at its top level like the set's other
// tables, is read once decrypted: same clinic, identifiers kept.
TEST(Kennungen, EncryptedSettingsTableOfTheSetIsRead) {
    for (const char* version : {"nox", "lyr"}) {
        SCOPED_TRACE(version);
        Installation inst;
        transfer::mitExternenKennungen(inst);
        inst.datenverzeichnis("daten/PRAX", "PRAX");
        const std::string ordner = "daten/PRAX/patiententransfer/satz";
        transfer::schreibe(inst, ordner, {.patienten = {5}, .signatur = "PRAX", .version = version});
        transfer::verschluessele(inst / ordner / "diction.dbf", std::string(version) == "lyr"
                                                                    ? transfer::tabellenschluesselLyr
                                                                    : transfer::tabellenschluessel);
        auto r = transfer::starte(inst, ordner);
        ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
        EXPECT_EQ(transfer::texte(inst / ordner / "System/diction.dbf", "signatur"), (std::vector<std::string>{"PRAX"}));
        EXPECT_EQ(transfer::texte(inst / ordner / "diabetik.dbf", "kis_patid"), (std::vector<std::string>{"KIS5"}));
    }
}

// The data directory is found two levels above the transfer directory,
// whether the path is given relative to the root, absolute, with a trailing
// separator, or with German letters in the set's folder name.
TEST(Kennungen, ReceivingDirectoryFoundFromAnyFormOfThePath) {
    for (const std::string form : {"relative", "absolute", "trailing", "umlaut"}) {
        SCOPED_TRACE(form);
        Installation inst;
        transfer::mitExternenKennungen(inst);
        inst.datenverzeichnis("daten/PRAX", "PRAX");
        const std::string ordner =
            std::string("daten/PRAX/patiententransfer/") + (form == "umlaut" ? "Übernahme Jürgen" : "satz");
        transfer::schreibe(inst, ordner, {.patienten = {5}, .signatur = "PRAX"});
        std::string pfad = fixture::windows(ordner);
        if (form == "absolute") pfad = (inst / ordner).string();
        if (form == "trailing") pfad += "\\";
        auto r = inst.starte({"patiententransfer", pfad, "de-DE"});
        ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
        EXPECT_EQ(transfer::texte(inst / ordner / "diabetik.dbf", "kis_patid"), (std::vector<std::string>{"KIS5"}));
        EXPECT_EQ(transfer::zahlen(inst / ordner / "diabetik.dbf", "pat_nr"), (std::vector<int64_t>{999999}));
        EXPECT_EQ(transfer::zahlen(inst / ordner / "cgms/_s5.dbf", "pat_nr"), (std::vector<int64_t>{999999, 999999}));
    }
}

}  // namespace
