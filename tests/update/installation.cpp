/*
 * Builds a throwaway installation on disk for the update tests and runs the noxupdate program
 * against it. The constructor lays out the release templates below Update and writes the settings
 * file. Data directories of an older release are added separately with datenverzeichnis, before
 * starte or update launches the program. The reading methods then look at the files a run left
 * behind, so they show the state at the time of the call. All paths hang off root_ and temp_, two
 * sibling folders inside one temporary directory.
 */
#include "update/installation.h"

#include <cstdlib>
#include <optional>

namespace fixture {

using namespace xbase;

// The parent folders are made first, so a caller can name a table in a folder that does not exist
// yet. An empty zeilen gives a table that has its fields but no records.
void tabelle(const fs::path& dbf, const std::vector<FieldDef>& felder, const std::vector<Zeile>& zeilen) {
    fs::create_directories(dbf.parent_path());
    Table t = Table::create(dbf, TableSpec{.fields = felder});
    for (const Zeile& z : zeilen) t.append(z);
}

namespace {

// Used for the template in sysextra and for the table in a data directory's system folder, so both
// start with the same structure. A change here changes both sides.
const std::vector<FieldDef> dictionFelder = {char_field("SIGNATUR", 20), char_field("HPLASER", 40),
                                             char_field("LAND", 3)};
const std::vector<FieldDef> versionFelder = {char_field("VERSION", 12), date_field("ERSTELLDAT"),
                                             date_field("AUF_DAT")};
// journal() reads this column by its name, so the two have to be changed together.
const std::vector<FieldDef> journalFelder = {char_field("BEZ", 25)};
const std::vector<FieldDef> patientFelder = {numeric_field("PAT_NR", 6), char_field("NAME", 30)};
const std::vector<FieldDef> verlaufFelder = {numeric_field("PAT_NR", 6), date_field("AUF_DAT"),
                                             char_field("ART", 1)};

// Test keys: the real ones are the installer's business.
const char* const einstellungsdatei =
    "; keys of this test installation\n"
    "[schluessel]\n"
    "tabelle        = 84,101,115,116,84,97,98,101,108,108,101,110,115,99,104,108,117,101,115,115,101,108,48,49,50,51,52,53,54,55,56,57,65,66,67\n"
    "tabelle_lyr    = 76,121,114,84,97,98,101,108,108,101,110,115,99,104,108,117,101,115,115,101,108,48,49,50,51,52,53,54,55,56,57,65,66,67\n"
    "sicherung      = 83,105,99,104,101,114,117,110,103,49\n"
    "sicherung_fnox = 70,110,111,120,83,105,99,104,101,114,117,110,103,48,49,50,51,52,53,54\n"
    "proxy_alt      = 80,114,111,120,121,65,108,116,48,49,50,51,52,53,54,55,56,57,65,66,67,68,69,70,71,72,73,74,75,76,77,78\n"
    "speicher       = 83,112,101,105,99,104,101,114,48,49,50,51,52,53,54,55\n"
    "[einstellungen]\n"
    "platzhalter_plz = 00000\n";

}  // namespace

// ausgelieferteSignatur goes only into the template diction.dbf. No data directory is made here,
// so an object without a call of datenverzeichnis stands for a new installation. Members are
// initialised in the order of their declaration, so dir_ has to be declared before root_ and
// temp_.
Installation::Installation(const std::string& ausgelieferteSignatur)
    : root_(dir_.path() / "inst"), temp_(dir_.path() / "tmp") {
    fs::create_directories(root_);
    // Has to exist even if no run takes place, because vorlagenkopien() iterates over it and
    // directory_iterator throws on a missing folder.
    fs::create_directories(temp_);
    const fs::path upd = root_ / "Update";
    tabelle(upd / "daten/diabetik.dbf", patientFelder);
    tabelle(upd / "daten/verlauf.dbf", verlaufFelder);
    tabelle(upd / "daten/version.dbf", versionFelder);
    tabelle(upd / "daten/system/licence.dbf", {char_field("VERSION", 12), date_field("ERSTELLDAT")},
            {{{"VERSION", "5.2.0"}, {"ERSTELLDAT", Date::from_ymd(2026, 11, 30)}}});
    // These texts differ from the "release 4.8" that datenverzeichnis writes, which lets a test
    // tell a refreshed file from an old one.
    testsupport::write_file(upd / "daten/system/hilfe.txt", "release 5.2\n");
    testsupport::write_file(upd / "daten/ddg/ddg.txt", "ddg 5.2\n");
    testsupport::write_file(upd / "daten/statist/statist.txt", "statist 5.2\n");
    tabelle(upd / "daten/zusatz/cgmsmesswert.dbf", {numeric_field("PAT_NR", 6), datetime_field("ZEIT"),
                                                    numeric_field("WERT", 5, 1)});
    // "Laser 1" here against "Drucker Praxis" in a data directory shows which of the two tables a
    // setting came from.
    tabelle(upd / "sysextra/diction.dbf", dictionFelder,
            {{{"SIGNATUR", ausgelieferteSignatur}, {"HPLASER", "Laser 1"}, {"LAND", "D"}}});
    tabelle(upd / "sysextra/update_schritte.dbf", journalFelder);
    testsupport::write_file(upd / "sysextra/temp/vorlage.txt", "temp\n");
    testsupport::write_file(upd / "updatearztbrief/brief.txt", "brief\n");
    testsupport::write_file(root_ / "noxupdate.ini", einstellungsdatei);
}

// ordner is relative to root_: "daten" gives the legacy layout, "daten/KLINIK" a signature
// directory. signatur is written as given and need not match the folder's name, which the tests of
// refused signatures rely on.
void Installation::datenverzeichnis(const std::string& ordner, const std::string& signatur) {
    const fs::path d = root_ / ordner;
    tabelle(d / "diabetik.dbf", patientFelder,
            {{{"PAT_NR", 1}, {"NAME", "Meier"}}, {{"PAT_NR", 2}, {"NAME", "Schulz"}}});
    tabelle(d / "verlauf.dbf", verlaufFelder,
            {{{"PAT_NR", 1}, {"AUF_DAT", Date::from_ymd(2020, 5, 4)}, {"ART", "A"}}});
    // The version 4.8.1 is what the tests look for when a directory must not have been updated.
    // AUF_DAT is given no value.
    tabelle(d / "version.dbf", versionFelder,
            {{{"VERSION", "4.8.1"}, {"ERSTELLDAT", Date::from_ymd(2019, 1, 2)}}});
    tabelle(d / "system/diction.dbf", dictionFelder,
            {{{"SIGNATUR", signatur}, {"HPLASER", "Drucker Praxis"}, {"LAND", "D"}}});
    // Starts without records, so whatever journal() returns after a run was entered by that run.
    tabelle(d / "system/update_schritte.dbf", journalFelder);
    tabelle(d / "system/licence.dbf", {char_field("VERSION", 12), date_field("ERSTELLDAT")},
            {{{"VERSION", "4.8.1"}, {"ERSTELLDAT", Date::from_ymd(2019, 1, 2)}}});
    testsupport::write_file(d / "system/hilfe.txt", "release 4.8\n");
}

// The arguments are passed on unchanged after the program's path; an empty list starts the program
// with none. TMPDIR belongs to the whole test process while the run lasts, so two calls must not
// overlap.
testsupport::RunResult Installation::starte(const std::vector<std::string>& argumente) const {
    std::vector<std::string> argv{testsupport::bin("noxupdate").string()};
    argv.insert(argv.end(), argumente.begin(), argumente.end());
    // The run's system temporary folder; restored so that the test's own
    // temporary folders stay where they were.
    const char* vorher = std::getenv("TMPDIR");
    // Copied into a string because the setenv below may invalidate the pointer from getenv. An
    // empty optional records that the variable was not set, which is different from set but empty,
    // and leads to unsetenv afterwards.
    const std::optional<std::string> alt = vorher ? std::optional<std::string>(vorher) : std::nullopt;
    ::setenv("TMPDIR", temp_.c_str(), 1);
    testsupport::RunResult r = testsupport::run(argv, root_);
    if (alt) ::setenv("TMPDIR", alt->c_str(), 1);
    else ::unsetenv("TMPDIR");
    return r;
}

// Names the same file that nachrichten() reads. After a run started with another queue argument,
// that method finds nothing from it.
testsupport::RunResult Installation::update() const {
    return starte({"update", "file:" + (root_ / "nachrichten.txt").string(), "de-DE"});
}

// Each line is a label, a tab and a body: "nachricht", tab, "wbInstUpdateDatenbankStart" becomes
// the pair of these two texts. A missing file gives an empty list, just as an empty one does.
std::vector<Nachricht> Installation::nachrichten() const {
    std::vector<Nachricht> liste;
    const fs::path datei = root_ / "nachrichten.txt";
    if (!fs::exists(datei)) return liste;
    const std::string text = testsupport::read_file(datei);
    size_t anfang = 0;
    while (anfang < text.size()) {
        size_t ende = text.find('\n', anfang);
        // A last line without a line feed still counts; anfang then ends up one past the text's
        // size and the loop stops.
        if (ende == std::string::npos) ende = text.size();
        const std::string zeile = text.substr(anfang, ende - anfang);
        const size_t tab = zeile.find('\t');
        // Only the first tab separates, so further tabs stay in the body. Without a tab, substr(0,
        // npos) takes the whole line as the label and the body is empty.
        liste.push_back({zeile.substr(0, tab), tab == std::string::npos ? "" : zeile.substr(tab + 1)});
        anfang = ende + 1;
    }
    return liste;
}

// A missing file and an empty one both give an empty string; a test that cares about the
// difference has to ask for the file itself.
std::string Installation::fehlertext() const {
    const fs::path datei = root_ / "fehler.txt";
    return fs::exists(datei) ? testsupport::read_file(datei) : std::string();
}

// Lists names directly in temp_, without descending, in whatever order the file system gives them.
std::vector<std::string> Installation::vorlagenkopien() const {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(temp_)) namen.push_back(e.path().filename().string());
    return namen;
}

// Entries come in record order, so tests can compare the sequence of steps as well as their
// presence.
std::vector<std::string> Installation::journal(const std::string& datenordner) const {
    std::vector<std::string> eintraege;
    Table t = Table::open(root_ / datenordner / "system/update_schritte.dbf");
    for (Record r : t.records()) eintraege.push_back(r.text("BEZ"));
    return eintraege;
}

}  // namespace fixture
