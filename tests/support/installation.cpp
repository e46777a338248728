/*
 * Builds throwaway installations on disk, runs the real program in them and turns the files it
 * leaves into values that tests can compare. Release templates are generated once into a cache and
 * copied into each installation that asks for them, so tests may change their copy. A data
 * directory is added afterwards and takes the tables it lacks from that copy, so the templates
 * must be in place first. Runs and in-process steps switch TMPDIR for the whole process and put it
 * back, which does not suit tests running in parallel threads.
 */
#include "support/installation.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace fixture {

using namespace xbase;

namespace {

const std::vector<FieldDef> dictionFelder = {char_field("SIGNATUR", 20), char_field("HPLASER", 40),
                                             char_field("LAND", 3)};
const std::vector<FieldDef> versionFelder = {char_field("VERSION", 12), date_field("ERSTELLDAT"),
                                             date_field("AUF_DAT")};
const std::vector<FieldDef> journalFelder = {char_field("BEZ", 25)};
const std::vector<FieldDef> patientFelder = {numeric_field("PAT_NR", 6), char_field("NAME", 30)};
// Used for the template table and for the one in a data directory, so both have the same
// structure.
const std::vector<FieldDef> importlisteFelder = {char_field("TABELLE", 40)};
const std::vector<FieldDef> verlaufFelder = {numeric_field("PAT_NR", 6), date_field("AUF_DAT"),
                                             char_field("ART", 1)};

}  // namespace

// The release templates of the demo installation builder. They are written
// once for each build of noxdemo into the build folder and shared by the
// test processes (ctest runs every test in a process of its own); one
// patient keeps it quick.
fs::path releaseVorlagen() {
    const fs::path programm = testsupport::bin("noxdemo");
    // Time stamp and size of the program make up the folder name, so a rebuilt noxdemo gets a new
    // folder and old templates are not picked up again.
    const auto stand = static_cast<unsigned long long>(fs::last_write_time(programm).time_since_epoch().count());
    const fs::path ablage = programm.parent_path().parent_path() / "testcache" /
                            ("noxdemo-" + std::to_string(stand) + "-" + std::to_string(fs::file_size(programm)));
    if (fs::exists(ablage / "Update")) return ablage / "Update";
    // Written beside its place and renamed into it: another process may be
    // doing the same, and either result is good.
    const fs::path neu = ablage.parent_path() / ("entsteht-" + std::to_string(::getpid()));
    // Process numbers are reused, so an interrupted earlier run may have left a folder of this
    // name.
    fs::remove_all(neu);
    fs::create_directories(ablage.parent_path());
    auto r = testsupport::run({programm.string(), neu.string(), "--patients", "1"});
    if (r.exit_code != 0) throw std::runtime_error("noxdemo failed: " + r.err);
    std::error_code ec;
    // If another process was quicker, the target is a filled folder and the rename fails. That
    // error is ignored on purpose: the own copy is removed, and only the check for Update
    // afterwards decides between success and failure.
    fs::rename(neu, ablage, ec);
    fs::remove_all(neu, ec);
    if (!fs::exists(ablage / "Update")) throw std::runtime_error("cannot keep the release templates in " + ablage.string());
    return ablage / "Update";
}

// Release tables that the steps need and the demo release may not deliver
// yet; a table the demo release has is left as it is.
void ergaenzeRelease(const fs::path& upd) {
    auto fehlt = [&](const char* rel) { return !fs::exists(upd / rel); };
    if (fehlt("daten/system/tabellen_import.dbf"))
        tabelle(upd / "daten/system/tabellen_import.dbf", importlisteFelder, {{{"TABELLE", "diabetik.dbf"}}});
    if (fehlt("daten/nox_arzt_stamm.dbf"))
        tabelle(upd / "daten/nox_arzt_stamm.dbf", {numeric_field("PAT_NR", 6), numeric_field("A_ID", 6)});
    if (fehlt("sysextra/import_bdtverl.dbf"))
        tabelle(upd / "sysextra/import_bdtverl.dbf",
                {char_field("KENNUNG", 4), char_field("PARAMETER", 20), char_field("EINHEIT", 10),
                 char_field("NOXIDENT", 20), char_field("NOXBEZ", 40), char_field("TRENNER", 1)},
                {{{"KENNUNG", "8410"}, {"PARAMETER", "HBA1C"}, {"EINHEIT", "%"}, {"NOXIDENT", "hba1c"},
                  {"NOXBEZ", "HbA1c"}}});
}

// root_ and temp_ are derived from dir_, which works because dir_ is declared before them and
// members are initialised in the order of declaration.
Installation::Installation(OhneVorlagen) : root_(dir_.path() / "inst"), temp_(dir_.path() / "tmp") {
    fs::create_directories(root_ / "Update/daten/system");
    fs::create_directories(root_ / "Update/sysextra/temp");
    fs::create_directories(temp_);
    testsupport::write_file(root_ / "noxupdate.ini", einstellungsdatei());
}

Installation::Installation(const std::string& ausgelieferteSignatur)
    : root_(dir_.path() / "inst"), temp_(dir_.path() / "tmp") {
    fs::create_directories(root_);
    fs::create_directories(temp_);
    const fs::path upd = root_ / "Update";
    // A full copy, not a link to the cache: the lines below overwrite files and edit a table, and
    // other test processes share the cached original.
    fs::copy(releaseVorlagen(), upd, fs::copy_options::recursive);
    // Files of this release that tests recognise when they are copied.
    testsupport::write_file(upd / "daten/system/hilfe.txt", "release 9.2\n");
    testsupport::write_file(upd / "daten/ddg/ddg.txt", "ddg 9.2\n");
    testsupport::write_file(upd / "daten/statist/statist.txt", "statist 9.2\n");
    testsupport::write_file(upd / "sysextra/temp/vorlage.txt", "temp\n");
    ergaenzeRelease(upd);
    {
        Table diction = Table::open(upd / "sysextra/diction.dbf");
        // Records are counted from 1. The printer name set next differs from the "Drucker Praxis"
        // of datenverzeichnis, so a test can tell a delivered row from one of the data directory.
        diction.record(1).set("SIGNATUR", ausgelieferteSignatur);
        diction.record(1).set("HPLASER", "Laser 1");
    }
    testsupport::write_file(root_ / "noxupdate.ini", einstellungsdatei());
}

std::string Installation::releaseVersion() const {
    return Table::open(root_ / "Update/daten/system/licence.dbf").record(1).text("VERSION");
}

void Installation::datenverzeichnis(const std::string& ordner, const std::string& signatur) {
    const fs::path d = root_ / ordner;
    tabelle(d / "diabetik.dbf", patientFelder,
            {{{"PAT_NR", 1}, {"NAME", "Meier"}}, {{"PAT_NR", 2}, {"NAME", "Schulz"}}});
    tabelle(d / "verlauf.dbf", verlaufFelder,
            {{{"PAT_NR", 1}, {"AUF_DAT", Date::from_ymd(2020, 5, 4)}, {"ART", "A"}}});
    tabelle(d / "nox_arzt.dbf", {numeric_field("A_ID", 6), char_field("A_ANREDE", 20), char_field("A_NAME", 30)},
            {{{"A_ID", 1}, {"A_ANREDE", "Dr. med."}, {"A_NAME", "Hausarzt"}}});
    tabelle(d / "version.dbf", versionFelder,
            {{{"VERSION", "4.8.1"}, {"ERSTELLDAT", Date::from_ymd(2019, 1, 2)}}});
    tabelle(d / "system/diction.dbf", dictionFelder,
            {{{"SIGNATUR", signatur}, {"HPLASER", "Drucker Praxis"}, {"LAND", "D"}}});
    // Created without rows: the journal of a directory in which no step has been recorded yet.
    tabelle(d / "system/update_schritte.dbf", journalFelder);
    tabelle(d / "system/licence.dbf", {char_field("VERSION", 10), date_field("ERSTELLDAT"), numeric_field("PLAETZE", 3)},
            {{{"VERSION", "4.8.1"}, {"ERSTELLDAT", Date::from_ymd(2019, 1, 2)}}});
    tabelle(d / "system/tabellen_import.dbf", importlisteFelder, {{{"TABELLE", "diabetik.dbf"}}});
    testsupport::write_file(d / "system/hilfe.txt", "release 4.8\n");
    // Every other table of the release, empty, as a data directory has it:
    // the files of each template table that the directory lacks.
    const fs::path vorlagen = root_ / "Update/daten";
    for (const auto& e : fs::directory_iterator(vorlagen)) {
        // Tables written above are kept, with their older structure, and neither their template's
        // memo nor its index is copied. Only the top level of Update/daten is walked, so templates
        // in system are not filled in here. For an installation without templates the loop finds
        // nothing unless the test has written some.
        if (!e.is_regular_file() || e.path().extension() != ".dbf" || fs::exists(d / e.path().filename())) continue;
        for (const char* endung : {".dbf", ".fpt", ".cdx"}) {
            const fs::path datei = fs::path(e.path()).replace_extension(endung);
            // Memo and index files exist for some tables only, hence the check. copy_file without
            // options throws when the target already exists.
            if (fs::exists(datei)) fs::copy_file(datei, d / datei.filename());
        }
    }
}

testsupport::RunResult Installation::starte(const std::vector<std::string>& argumente) const {
    std::vector<std::string> argv{testsupport::bin("noxupdate").string()};
    argv.insert(argv.end(), argumente.begin(), argumente.end());
    // The run's system temporary folder; restored so that the test's own
    // temporary folders stay where they were.
    const char* vorher = std::getenv("TMPDIR");
    // Copied into a string because the pointer from getenv may become invalid with the setenv that
    // follows. An empty optional means that TMPDIR was not set, which is restored with unsetenv
    // and not with an empty value.
    const std::optional<std::string> alt = vorher ? std::optional<std::string>(vorher) : std::nullopt;
    ::setenv("TMPDIR", temp_.c_str(), 1);
    testsupport::RunResult r = testsupport::run(argv, root_);
    if (alt) ::setenv("TMPDIR", alt->c_str(), 1);
    else ::unsetenv("TMPDIR");
    return r;
}

testsupport::RunResult Installation::update() const {
    // The same path is read by nachrichten(). Unlike starteUpdate, this does not remove the queue
    // file before the run.
    return starte({"update", "file:" + (root_ / "nachrichten.txt").string(), "de-DE"});
}

// GoogleTest finds this through the namespace of Nachricht and uses it to print messages when a
// comparison fails, so it has to stay in fixture.
void PrintTo(const Nachricht& n, std::ostream* os) { *os << n.label << "\t" << n.body; }

std::vector<Nachricht> nachrichtenAus(const fs::path& datei) {
    std::vector<Nachricht> liste;
    if (!fs::exists(datei)) return liste;
    const std::string text = testsupport::read_file(datei);
    size_t anfang = 0;
    while (anfang < text.size()) {
        size_t ende = text.find('\n', anfang);
        // A last line without a line break still counts as a message.
        if (ende == std::string::npos) ende = text.size();
        const std::string zeile = text.substr(anfang, ende - anfang);
        const size_t tab = zeile.find('\t');
        // Only the first tab separates, so further tabs stay in the body. A line without a tab
        // becomes a label with an empty body, and an empty line becomes an empty message.
        liste.push_back({zeile.substr(0, tab), tab == std::string::npos ? "" : zeile.substr(tab + 1)});
        anfang = ende + 1;
    }
    return liste;
}

std::vector<Nachricht> Installation::nachrichten() const { return nachrichtenAus(root_ / "nachrichten.txt"); }

std::vector<std::pair<std::string, std::string>> kopiert(const std::vector<Nachricht>& liste) {
    const std::string schluessel = "wbKopiereNach#";
    std::vector<std::pair<std::string, std::string>> k;
    for (const auto& n : liste) {
        if (!n.body.starts_with(schluessel)) continue;
        const auto zweites = n.body.find('#', schluessel.size());
        // For "wbKopiereNach#a#b" the key has 14 characters and the second "#" is at 15: the
        // source is "a", the destination "b", and the pair is stored as (b, a). Without a second
        // "#" the count is huge, substr stops at the end of the text, and the destination is "".
        const std::string quelle = n.body.substr(schluessel.size(), zweites - schluessel.size());
        k.emplace_back(zweites == std::string::npos ? "" : n.body.substr(zweites + 1), quelle);
    }
    // Sorted by destination, then source, so comparisons do not depend on the order of copying.
    // Repeated copies stay in the list as duplicates.
    std::sort(k.begin(), k.end());
    return k;
}

std::string windows(const fs::path& rel) {
    std::string s = rel.generic_string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string fehlerOhneBerichte(const fs::path& root) {
    const fs::path datei = root / "fehler.txt";
    if (!fs::exists(datei)) return "";
    std::istringstream zeilen(testsupport::read_file(datei));
    std::string zeile, rest;
    // getline removes only the "\n", so a blank line of a CRLF file arrives as "\r" and is
    // dropped. Kept lines retain their "\r" and get the "\n" back, even a last line that had none.
    while (std::getline(zeilen, zeile))
        if (zeile.find("lie outside its foto folder") == std::string::npos && zeile != "\r") rest += zeile + "\n";
    return rest;
}

std::string Installation::fehlertext() const {
    const fs::path datei = root_ / "fehler.txt";
    return fs::exists(datei) ? testsupport::read_file(datei) : std::string();
}

std::vector<std::string> Installation::vorlagenkopien() const {
    std::vector<std::string> namen;
    // Takes every direct entry of the folder, whatever its kind, in no particular order; sort the
    // result before comparing several names.
    for (const auto& e : fs::directory_iterator(temp_)) namen.push_back(e.path().filename().string());
    return namen;
}

std::vector<std::string> Installation::journal(const std::string& datenordner) const {
    std::vector<std::string> eintraege;
    Table t = Table::open(root_ / datenordner / "system/update_schritte.dbf");
    for (Record r : t.records()) eintraege.push_back(r.text("BEZ"));
    return eintraege;
}

ImVerzeichnis::ImVerzeichnis(const fs::path& verzeichnis, const std::optional<fs::path>& temp)
    : vorher_(fs::current_path()) {
    if (temp) {
        // tmpdir_ stays empty when TMPDIR was not set; together with temp_gewechselt_ this tells
        // the destructor whether to restore a value, unset the variable or leave it alone.
        if (const char* t = std::getenv("TMPDIR")) tmpdir_ = t;
        ::setenv("TMPDIR", temp->c_str(), 1);
        temp_gewechselt_ = true;
    }
    fs::current_path(verzeichnis);
}

ImVerzeichnis::~ImVerzeichnis() {
    std::error_code ec;
    // The error_code form is used because a destructor must not throw. Nested objects have to end
    // in reverse order, as each one returns to the directory it found.
    fs::current_path(vorher_, ec);
    if (!temp_gewechselt_) return;
    if (tmpdir_) ::setenv("TMPDIR", tmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
}

}  // namespace fixture
