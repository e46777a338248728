// Import folders, the BDT import mapping, the registry table and the
// clean-up of a data directory.
#include <gtest/gtest.h>

#include "support/treiber.h"

namespace migration {
namespace {

using namespace fixture;

using xbase::Date;
using xbase::Value;

// The memo field matters: an import patient table without a memo file is left alone by
// updateimport.
const std::vector<xbase::FieldDef> patientfelder = {xbase::numeric_field("PAT_NR", 6), xbase::char_field("NAME", 30),
                                                    xbase::memo_field("BEMERK")};

class Import : public Treiberfall {
protected:
    // The names are file names with their extension. A listed table need not exist in an import
    // folder.
    void importliste(const std::vector<std::string>& tabellen) {
        std::vector<Zeile> zeilen;
        for (const auto& t : tabellen) zeilen.push_back({{"tabelle", t}});
        tabelle(daten("system/tabellen_import.dbf"), {xbase::char_field("TABELLE", 30)}, zeilen);
    }
};

// The list starts with the data directory alone, and import folders join it only if they exist on
// disk.
TEST_F(Import, DieVerzeichnislisteNenntNurVorhandeneImportordner) {
    auto& d = treiber();
    EXPECT_EQ(d._updateverzeichnisse, (std::vector<std::string>{"daten\\KLINIK\\"}));
    fs::create_directories(daten("import"));
    fs::create_directories(root() / "temp" / "noximport" / "KLINIK");
    d.importverzeichnisseermitteln(true);
    // The import folder is listed without a closing backslash, the other two with one. Code that
    // joins file names to these entries has to cope with both.
    EXPECT_EQ(d._updateverzeichnisse, (std::vector<std::string>{"daten\\KLINIK\\", "daten\\KLINIK\\import",
                                                                "temp\\noximport\\KLINIK\\"}));
    // With false the list is built anew, so the folders found before are dropped although they
    // still exist.
    d.importverzeichnisseermitteln(false);
    EXPECT_EQ(d._updateverzeichnisse, (std::vector<std::string>{"daten\\KLINIK\\"}));
    // Staged data of the data set directly in daten\.
    d._signaturbearbeitung = "";
    // With an empty signature the staging folder is temp\noximport itself, which exists here as
    // the parent of the folder made above.
    d.importverzeichnisseermitteln(true);
    EXPECT_EQ(d._updateverzeichnisse.back(), "temp\\noximport\\");
}

// Covers both import folders in one run: diabetik lies in the folder below the data directory,
// verlauf in the staging folder under temp.
TEST_F(Import, ImporttabellenWerdenNeuAufgebautUndDiabetikBekommtDieZuordnungsfelder) {
    tabelle(vorlage("diabetik.dbf"), patientfelder);
    tabelle(vorlage("verlauf.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT")});
    tabelle(vorlage("labor.dbf"), {xbase::numeric_field("PAT_NR", 6)});
    // The last name has neither a template nor a file, and the run must not create one.
    importliste({"diabetik.dbf", "verlauf.dbf", "labor.dbf", "fehlt.dbf"});
    // The data directory's own tables are not touched by this step.
    tabelle(daten("verlauf.dbf"), {xbase::numeric_field("PAT_NR", 6)}, {{{"pat_nr", 9}}});
    // NAME is narrower than in the template and ALT is unknown to it. The rebuild takes the
    // template's structure, so ALT and its value are lost while name and memo survive.
    tabelle(daten("import/diabetik.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::char_field("NAME", 10),
                                           xbase::memo_field("BEMERK"), xbase::char_field("ALT", 3)},
            {{{"pat_nr", 7}, {"name", "Imp"}, {"bemerk", "aus BDT"}, {"alt", "x"}}});
    tabelle(root() / "temp/noximport/KLINIK/verlauf.dbf", {xbase::numeric_field("PAT_NR", 6)},
            {{{"pat_nr", 7}}});
    // Damaged beyond opening: skipped without a complaint.
    testsupport::write_file(daten("import/labor.dbf"), "kein xBase");
    auto& d = treiber();
    d.updateimport();

    // Three fields come from the template, then five for the assignment of the patient. The five
    // are added to the import table only.
    EXPECT_EQ(feldnamen(daten("import/diabetik.dbf")),
              (std::vector<std::string>{"PAT_NR", "NAME", "BEMERK", "ZUGEORD", "NEUPAT", "ZUGEORDART", "IMP_ADT",
                                        "IMP_ORU"}));
    EXPECT_EQ(pythonLiest(daten("import/diabetik.dbf")),
              (std::vector<std::string>{
                  "pat_nr=7|name=Imp|bemerk=aus BDT|zugeord=|neupat=|zugeordart=|imp_adt=|imp_oru="}));
    EXPECT_EQ(feldnamen(root() / "temp/noximport/KLINIK/verlauf.dbf"),
              (std::vector<std::string>{"PAT_NR", "AUF_DAT"}));
    EXPECT_EQ(feldnamen(daten("verlauf.dbf")), (std::vector<std::string>{"PAT_NR"}));
    EXPECT_FALSE(fs::exists(daten("import/fehlt.dbf")));
    // Compared as bytes: the unreadable file must be neither replaced by an empty table nor
    // deleted.
    EXPECT_EQ(testsupport::read_file(daten("import/labor.dbf")), "kein xBase");
    // The release template of diabetik is not changed by the extra columns.
    EXPECT_EQ(feldnamen(vorlagenkopie("daten\\diabetik.dbf")), (std::vector<std::string>{"PAT_NR", "NAME", "BEMERK"}));
    // A second run leaves the patient table as it is.
    d.updateimport();
    // The second run must neither double the record nor add the five columns again: 3 and 5 fields
    // make 8.
    EXPECT_EQ(pythonLiest(daten("import/diabetik.dbf")).size(), 1u);
    EXPECT_EQ(feldnamen(daten("import/diabetik.dbf")).size(), 8u);
}

TEST_F(Import, EinImportDiabetikOhneMemodateiBleibtUnveraendert) {
    tabelle(vorlage("diabetik.dbf"), patientfelder);
    importliste({"diabetik.dbf"});
    // Without a memo field there is no memo file beside the table. A rebuild would have dropped
    // ALT, so the byte comparison below also shows that none took place.
    tabelle(daten("import/diabetik.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::char_field("ALT", 3)},
            {{{"pat_nr", 7}, {"alt", "x"}}});
    const std::string vorher = testsupport::read_file(daten("import/diabetik.dbf"));
    treiber().updateimport();
    EXPECT_EQ(testsupport::read_file(daten("import/diabetik.dbf")), vorher);
}

// Delivery and clinic table share this structure, so the rows can be compared and appended field
// by field.
const std::vector<xbase::FieldDef> bdtfelder = {
    xbase::char_field("KENNUNG", 4), xbase::char_field("PARAMETER", 20), xbase::char_field("EINHEIT", 10),
    xbase::char_field("NOXIDENT", 10), xbase::char_field("NOXBEZ", 30), xbase::char_field("TRENNER", 3),
    xbase::numeric_field("STELLEN", 2)};

// A delivered row counts as present if the clinic has it apart from case and outer blanks. STELLEN
// does not take part: the clinic's 2 stays although the delivery says 1, and only the CHOL row is
// added.
TEST_F(Import, BdtZuordnungenDerAuslieferungKommenHinzuOhneDoppelt) {
    tabelle(sysextra("import_bdtverl.dbf"), bdtfelder,
            {{{"kennung", "8410"}, {"parameter", "HBA1C"}, {"einheit", "%"}, {"noxident", "hba1c"},
              {"noxbez", "HbA1c"}, {"stellen", 1}},
             {{"kennung", "8410"}, {"parameter", "CHOL"}, {"einheit", "mg/dl"}, {"noxident", "chol"},
              {"noxbez", "Cholesterin"}, {"stellen", 0}}});
    tabelle(daten("system/import_bdtverl.dbf"), bdtfelder,
            {{{"kennung", "8410"}, {"parameter", " hba1c"}, {"einheit", "%"}, {"noxident", "HBA1C"},
              {"noxbez", "hba1c "}, {"stellen", 2}}});
    auto& d = treiber();
    d.update_bdt_import();
    EXPECT_EQ(pythonLiest(daten("system/import_bdtverl.dbf")),
              (std::vector<std::string>{
                  "kennung=8410|parameter=hba1c|einheit=%|noxident=HBA1C|noxbez=hba1c|trenner=|stellen=2",
                  "kennung=8410|parameter=CHOL|einheit=mg/dl|noxident=chol|noxbez=Cholesterin|trenner=|stellen=0"}));
    // The rows added by the first run are recognised too, so the count stays at two.
    d.update_bdt_import();
    EXPECT_EQ(pythonLiest(daten("system/import_bdtverl.dbf")).size(), 2u);
    // A clinic without the table gets the delivered one.
    fs::remove(daten("system/import_bdtverl.dbf"));
    d.update_bdt_import();
    EXPECT_EQ(pythonLiest(daten("system/import_bdtverl.dbf")).size(), 2u);
}

// The table is created empty when it is missing and widened when VAL is too short.
TEST_F(Import, DieRegistryTabelleHatEinWertfeldVon254Zeichen) {
    auto& d = treiber();
    d.update_registry();
    EXPECT_EQ(struktur(daten("system/registry.dbf")), (std::vector<std::string>{"ITEM C 10", "VAL C 254"}));
    EXPECT_EQ(xbase::Table::open(daten("system/registry.dbf")).record_count(), 0u);
    // A value that fills the old width completely shows that widening cuts nothing off.
    tabelle(daten("system/registry.dbf"), {xbase::char_field("ITEM", 10), xbase::char_field("VAL", 100)},
            {{{"item", "proxy"}, {"val", std::string(100, 'x')}}});
    d.update_registry();
    EXPECT_EQ(struktur(daten("system/registry.dbf")), (std::vector<std::string>{"ITEM C 10", "VAL C 254"}));
    EXPECT_EQ(xbase::Table::open(daten("system/registry.dbf")).record(1).text("val"), std::string(100, 'x'));
}

class Bereinigung : public Treiberfall {};

// The files hold a single letter and are no tables, so the deletion has to go by name. It covers
// the memo and index files as well and stays out of the system folder.
TEST_F(Bereinigung, FalscheTabellenOberstEbeneWerdenGeloescht) {
    for (const char* datei : {"diction.dbf", "diction.fpt", "licence.cdx", "old_verl_temp.dbf", "verlauf.dbf"})
        testsupport::write_file(daten(datei), "x");
    testsupport::write_file(daten("system/diction.dbf"), "bleibt");
    treiber().loeschefalschesystemtabellen();
    for (const char* datei : {"diction.dbf", "diction.fpt", "licence.cdx", "old_verl_temp.dbf"})
        EXPECT_FALSE(fs::exists(daten(datei))) << datei;
    EXPECT_TRUE(fs::exists(daten("verlauf.dbf")));
    EXPECT_EQ(testsupport::read_file(daten("system/diction.dbf")), "bleibt");
}

// Which fields make up the key depends on the table: verlauf needs patient and day, schulung only
// the patient. A number of 0 counts as empty.
TEST_F(Bereinigung, SaetzeOhnePatientenschluesselWerdenAlsGeloeschtMarkiert) {
    const std::vector<xbase::FieldDef> besuch = {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT")};
    tabelle(vorlage("verlauf.dbf"), besuch);
    tabelle(vorlage("schulung.dbf"), besuch);
    tabelle(vorlage("ohne.dbf"), {xbase::char_field("X", 1)});
    // Only the first record is complete. The second lacks the day, the third the patient, and the
    // fourth has patient 0, so three of four get marked.
    tabelle(daten("verlauf.dbf"), besuch,
            {{{"pat_nr", 1}, {"auf_dat", Date::from_ymd(2020, 1, 1)}},
             {{"pat_nr", 1}},
             {{"auf_dat", Date::from_ymd(2020, 1, 1)}},
             {{"pat_nr", 0}, {"auf_dat", Date::from_ymd(2020, 1, 1)}}});
    // Patient 2 has no day here and still stays, unlike the second record of verlauf.
    tabelle(daten("schulung.dbf"), besuch, {{{"pat_nr", 2}}, {{"pat_nr", 0}}});
    tabelle(daten("ohne.dbf"), {xbase::char_field("X", 1)}, {{{"x", "a"}}});
    tabelle(daten("fremd.dbf"), besuch, {{{"pat_nr", 0}}});   // no template: not looked at
    auto& d = treiber();
    // The template folder decides which tables are looked at; the second argument says where the
    // clinic's copies lie.
    d.loescheDatensaetzePrimaerschluesselLeer(d.pfadVorlage("daten\\"), d.holeVerzeichnisBearbeitungDaten());
    // Reads the marks in record order. The table object ends with the call, so it is no longer
    // open when the pack follows.
    auto geloescht = [](const fs::path& p) {
        std::vector<bool> out;
        auto t = xbase::Table::open(p);
        for (auto r : t.records()) out.push_back(r.deleted());
        return out;
    };
    EXPECT_EQ(geloescht(daten("verlauf.dbf")), (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(geloescht(daten("schulung.dbf")), (std::vector<bool>{false, true}));
    EXPECT_EQ(geloescht(daten("ohne.dbf")), (std::vector<bool>{false}));
    EXPECT_EQ(geloescht(daten("fremd.dbf")), (std::vector<bool>{false}));
    // Gone after the pack.
    d.packdbf();
    EXPECT_EQ(xbase::Table::open(daten("verlauf.dbf")).record_count(), 1u);
}

// Checks three kinds of reference: patient to payer, assignment to patient and doctor, and
// statistics row to visit. A missing payer sets the number to 0, while the other two remove the
// whole record.
TEST_F(Bereinigung, VerweiseAufFehlendeSaetzeWerdenRepariert) {
    // Payer 5 is deleted but still in the file, and patient 8 keeps it. Only number 17, which no
    // record has, is reset to 0.
    tabelle(daten("kostentraeger.dbf"), {xbase::numeric_field("K_ID", 6)},
            {{{"k_id", 3}}, {{"k_id", 5}, {"_geloescht", true}}});
    tabelle(daten("diabetik.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::numeric_field("K_ID", 6)},
            {{{"pat_nr", 12}, {"k_id", 17}}, {{"pat_nr", 120}, {"k_id", 0}}, {{"pat_nr", 7}, {"k_id", 3}},
             {{"pat_nr", 8}, {"k_id", 5}}, {{"pat_nr", 9}, {"k_id", 17}}});
    tabelle(daten("nox_arzt.dbf"), {xbase::numeric_field("A_ID", 6)}, {{{"a_id", 1}}, {{"a_id", 2}}});
    // The second row names a patient who does not exist and the third a doctor who does not, so
    // both go. The last has patient 0 and an existing doctor, and stays.
    tabelle(daten("nox_arzt_stamm.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::numeric_field("A_ID", 6)},
            {{{"pat_nr", 12}, {"a_id", 1}}, {{"pat_nr", 99}, {"a_id", 1}}, {{"pat_nr", 7}, {"a_id", 4}},
             {{"pat_nr", 0}, {"a_id", 2}}});
    const std::vector<xbase::FieldDef> besuch = {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT")};
    // Patients 12 and 120 have visits on different days, so patient and day must match together.
    // The statistics row of patient 12 for 1 March has to go, although patient 120 was there that
    // day.
    tabelle(daten("verlauf.dbf"), besuch,
            {{{"pat_nr", 120}, {"auf_dat", Date::from_ymd(2020, 3, 1)}},
             {{"pat_nr", 12}, {"auf_dat", Date::from_ymd(2020, 4, 1)}}});
    tabelle(daten("stat3.dbf"), besuch,
            {{{"pat_nr", 12}, {"auf_dat", Date::from_ymd(2020, 3, 1)}},
             {{"pat_nr", 12}, {"auf_dat", Date::from_ymd(2020, 4, 1)}},
             {{"pat_nr", 120}, {"auf_dat", Date::from_ymd(2020, 3, 1)}}});
    // The repaired tables keep indexes that match their records.
    const xbase::TagDef nachPatient{"PAT_NR", "pat_nr", "", false, false, false};
    // Set before the repair, so that pruefe can show whether the indexes followed the changed and
    // removed records.
    for (const char* name : {"diabetik.dbf", "nox_arzt_stamm.dbf", "stat3.dbf"})
        xbase::Table::open(daten(name), {.mode = xbase::OpenMode::Exclusive}).set_tags({nachPatient});
    treiber().bereinigeDatenbank();
    for (const char* name : {"diabetik.dbf", "nox_arzt_stamm.dbf", "stat3.dbf"}) EXPECT_EQ(pruefe(daten(name)), "");

    EXPECT_EQ(pythonLiest(daten("diabetik.dbf")),
              (std::vector<std::string>{"pat_nr=12|k_id=0", "pat_nr=120|k_id=0", "pat_nr=7|k_id=3", "pat_nr=8|k_id=5",
                                        "pat_nr=9|k_id=0"}));
    // The removed rows are gone from the file; records merely marked would still be listed with a
    // star.
    EXPECT_EQ(pythonLiest(daten("nox_arzt_stamm.dbf")),
              (std::vector<std::string>{"pat_nr=12|a_id=1", "pat_nr=0|a_id=2"}));
    EXPECT_EQ(pythonLiest(daten("stat3.dbf")),
              (std::vector<std::string>{"pat_nr=12|auf_dat=2020-04-01", "pat_nr=120|auf_dat=2020-03-01"}));
}

// Neither the payer nor the doctor table is written. The first absence is tolerated, the second
// ends the step with an exception.
TEST_F(Bereinigung, OhneKostentraegerBleibtDerPatientUnberuehrtAberDieArzttabelleMussDaSein) {
    tabelle(daten("diabetik.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::numeric_field("K_ID", 6)},
            {{{"pat_nr", 12}, {"k_id", 17}}});
    EXPECT_ANY_THROW(treiber().bereinigeDatenbank());
    // Without a payer table every number would look unknown. The 17 must survive, or all patients
    // would lose their payer.
    EXPECT_EQ(xbase::Table::open(daten("diabetik.dbf")).record(1).integer("k_id"), 17);
}

}  // namespace
}  // namespace migration
