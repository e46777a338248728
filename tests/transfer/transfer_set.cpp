/*
 * Builds the small patient data sets the transfer tests run on, starts the transfer on them and
 * reads single columns back. A test first extends the release templates of its installation, then
 * writes the set, optionally encrypts one of its tables, and only then starts the run; afterwards
 * it compares the columns read back with the numbers and texts it expects. Nothing is kept in
 * memory between these steps: they share only the files below the installation root.
 */
#include "transfer/transfer_set.h"

#include <stdexcept>

namespace transfer {

using namespace xbase;
using fixture::tabelle;
using fixture::Zeile;

// The keys of the test installation's noxupdate.ini, as text.
const char* const tabellenschluessel = "TestTabellenschluessel0123456789ABC";
// Goes with sets whose Version file says lyr; the encryption test picks the key by that content.
const char* const tabellenschluesselLyr = "LyrTabellenschluessel0123456789ABC";

// Must run before the transfer starts, and once per installation: KIS_PATID is added without
// asking whether the template has it already.
void mitExternenKennungen(const fixture::Installation& inst) {
    {
        Table diabetik = Table::open(inst / "Update/daten/diabetik.dbf", {.mode = OpenMode::Exclusive});
        // The attending doctor's id as another clinic's system gives it.
        if (diabetik.has_field("BA_ID")) diabetik.drop_field("BA_ID");
        // Dropping an existing BA_ID first gives the field this type and width whatever the
        // template had.
        diabetik.add_fields({char_field("KIS_PATID", 20), char_field("BA_ID", 10)});
    }
    Table verlauf = Table::open(inst / "Update/daten/verlauf.dbf", {.mode = OpenMode::Exclusive});
    if (!verlauf.has_field("NR_AUFTR")) verlauf.add_field(char_field("NR_AUFTR", 12));   // the demo's may have it
}

namespace {

// Serves both as file name and, without the extension, as DATEINAME. It is built from the old
// number, so patient 5 keeps _s5 after becoming 999999.
std::string sensorname(int64_t pat_nr) { return "_s" + std::to_string(pat_nr); }

}  // namespace

void schreibe(const fixture::Installation& inst, const std::string& ordner, const Set& set) {
    const fs::path d = inst / ordner;
    std::vector<Zeile> patienten, besuche, stationaer, empfaenger, verwandte, zuordnung;
    for (int64_t p : set.patienten) {
        // Texts derived from the old number show after the renumbering which record is which:
        // patient 5 carries Name5, KIS5 and BA5.
        patienten.push_back({{"PAT_NR", p}, {"NAME", "Name" + std::to_string(p)},
                             {"KIS_PATID", "KIS" + std::to_string(p)}, {"BA_ID", "BA" + std::to_string(p)}});
        // A record without a number exists in diabetik only: {5, 7, 0, 12} gives four records
        // there but three visits.
        if (p <= 0) continue;
        const Date tag = Date::from_ymd(2024, 3, 1);
        besuche.push_back({{"PAT_NR", p}, {"AUF_DAT", tag}, {"ART", "A"}, {"NR_AUFTR", "A" + std::to_string(p)}});
        stationaer.push_back({{"PAT_NR", p}, {"AUF_DAT", tag}, {"TAG", 1}});
        empfaenger.push_back({{"PAT_NR", p}, {"A_ID", 1}});
        verwandte.push_back({{"PAT_NR", p}, {"VERW_NR", 3}, {"INTERN", false}});
        zuordnung.push_back({{"PAT_NR", p}, {"DATEINAME", sensorname(p)}});
        // A number listed twice, as in {5, 7, 5}, writes the same sensor table twice; the tests
        // expect its two readings, not four.
        tabelle(d / "cgms" / (sensorname(p) + ".dbf"),
                {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), datetime_field("ZEITPUNKT"), numeric_field("WERT", 5)},
                {{{"PAT_NR", p}, {"AUF_DAT", tag}, {"ZEITPUNKT", DateTime::from(tag, 8, 0)}, {"WERT", 110}},
                 {{"PAT_NR", p}, {"AUF_DAT", tag}, {"ZEITPUNKT", DateTime::from(tag, 8, 15)}, {"WERT", 121}}});
    }
    // Appended after the external relatives, so tests find it as the last record: {5, 7, 12} gives
    // verw_nr 3, 3, 3, 7, and only the 7 is to be renumbered.
    if (set.patienten.size() >= 2 && set.patienten[0] > 0 && set.patienten[1] > 0)
        verwandte.push_back({{"PAT_NR", set.patienten[0]}, {"VERW_NR", set.patienten[1]}, {"INTERN", true}});

    tabelle(d / "diabetik.dbf",
            {numeric_field("PAT_NR", 6), char_field("NAME", 30), char_field("KIS_PATID", 20), char_field("BA_ID", 10)},
            patienten);
    tabelle(d / "verlauf.dbf",
            {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("ART", 1), char_field("NR_AUFTR", 12)},
            besuche);
    tabelle(d / "stat3.dbf", {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), numeric_field("TAG", 3)}, stationaer);
    tabelle(d / "nox_arzt.dbf", {numeric_field("A_ID", 6), char_field("A_ANREDE", 20), char_field("A_NAME", 30)},
            {{{"A_ID", 1}, {"A_ANREDE", "Dr. med."}, {"A_NAME", "Hausarzt"}}});
    tabelle(d / "nox_arzt_stamm.dbf", {numeric_field("PAT_NR", 6), numeric_field("A_ID", 6)}, empfaenger);
    // Tables the release does not rebuild: they keep their structure.
    tabelle(d / "diab_verw.dbf",
            {numeric_field("PAT_NR", set.verwandteBreite), numeric_field("VERW_NR", 6), logical_field("INTERN")}, verwandte);
    tabelle(d / "cgmszuord.dbf", {numeric_field("PAT_NR", 6), char_field("DATEINAME", 20)}, zuordnung);
    // Without a signature there is no settings table at all, which is a different case from an
    // empty signature.
    if (set.signatur)
        tabelle(d / "diction.dbf", {char_field("SIGNATUR", 20), char_field("HPLASER", 40), char_field("LAND", 3)},
                {{{"SIGNATUR", *set.signatur}, {"LAND", "D"}}});
    if (set.version) testsupport::write_file(d / "Version", *set.version);
}

// The exit code is left to the caller to check.
testsupport::RunResult starte(const fixture::Installation& inst, const std::string& ordner) {
    return inst.starte({"patiententransfer", fixture::windows(ordner), "de-DE"});
}

std::vector<int64_t> zahlen(const fs::path& dbf, const std::string& feld) {
    std::vector<int64_t> werte;
    Table t = Table::open(dbf);
    for (Record r : t.records()) werte.push_back(r.integer(feld));
    return werte;
}

std::vector<std::string> texte(const fs::path& dbf, const std::string& feld) {
    std::vector<std::string> werte;
    Table t = Table::open(dbf);
    for (Record r : t.records()) werte.push_back(r.text(feld));
    return werte;
}

void verschluessele(const fs::path& dbf, const std::string& schluessel) {
    // Throws on failure, so a set that could not be encrypted stops the test before the transfer
    // runs.
    auto r = testsupport::run({testsupport::bin("dbfenc").string(), dbf.string(), schluessel, "1"});
    if (r.exit_code != 0) throw std::runtime_error("dbfenc failed on " + dbf.string() + ": " + r.err);
}

}  // namespace transfer
