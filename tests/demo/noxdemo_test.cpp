// The demo installation builder: what it writes must be a complete
// installation whose tables both our engine and an independent one read,
// with German text intact, the same for the same seed, and sized as asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/test_support.h"
#include "xbase/codepage.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using testsupport::python;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;

// Puts the path of the built program before the arguments and hands back the result unchecked, so
// that tests of refusals can look at exit codes other than 0.
testsupport::RunResult noxdemo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{testsupport::bin("noxdemo").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
}

// Every table file below a folder, as paths relative to it.
std::vector<std::string> tables_below(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".dbf")
            out.push_back(fs::relative(e.path(), root).generic_string());
    // A directory iterator promises no order, so sorting keeps the tests' walks and their messages
    // the same from run to run. The names use forward slashes and can be compared with literals
    // such as daten/PRAX01/verlauf.dbf.
    std::sort(out.begin(), out.end());
    return out;
}

// Converts the stored text to UTF-8, so that it can be compared with literals and with the output
// of Python. Record numbers start at 1.
std::string text_of(xbase::Table& t, uint32_t recno, const char* field) {
    return xbase::to_utf8(t.record(recno).text(field));
}

// One installation of the default layout, shared by the tests that only read it.
class DemoInstallation : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. All its tests read the same folder, so a test
    // that wants to write must work on a copy, as the index test does with its scratch folder.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        auto r = noxdemo({(dir_->path() / "inst").string(), "--patients", "40", "--seed", "7"});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    static void TearDownTestSuite() { delete dir_; dir_ = nullptr; }
    static fs::path root() { return dir_->path() / "inst"; }

    static TempDir* dir_;
};
TempDir* DemoInstallation::dir_ = nullptr;

TEST_F(DemoInstallation, WritesEveryPartOfAnInstallation) {
    // EXPECT instead of ASSERT lets one run list every missing path. Some entries are folders, for
    // which exists() holds as well.
    for (const char* rel : {
             "noxupdate.ini", "data_old", "temp",
             "Update/daten/diabetik.dbf", "Update/daten/verlauf.dbf", "Update/daten/verlauf.fpt",
             "Update/daten/version.dbf", "Update/daten/zusatz/cgmsmesswert.dbf",
             "Update/daten/system/indices.dbf", "Update/daten/system/licence.dbf",
             "Update/daten/ddg/ddgexport.dbf", "Update/daten/statist/statvorl.dbf",
             "Update/sysextra/diction.dbf", "Update/sysextra/update_schritte.dbf",
             "Update/sysextra/maxpat.dbf", "Update/sysextra/temp/statistik.dbf",
             "Update/updatearztbrief/briefkopf.xaml", "Update/updatearztbrief/logo.bmp",
             "Update/updatearztbrief/Arztbrief1-de-DE.docx", "Update/updatearztbrief/Arztbrief1-en-GB.docx",
             "daten/PRAX01/diabetik.dbf", "daten/PRAX01/verlauf.fpt", "daten/PRAX01/verlauf.cdx",
             "daten/PRAX01/version.dbf", "daten/PRAX01/system/diction.dbf",
             "daten/PRAX01/system/update_schritte.dbf", "daten/PRAX01/system/covid",
             "daten/PRAX01/system/verl2", "daten/PRAX01/anonym",
             "daten/KLIN02/diabetik.dbf", "daten/KLIN02/system/diction.dbf",
             "daten/KLIN02/system/sympdau"})
        EXPECT_TRUE(fs::exists(root() / rel)) << rel;
    // The older clinic never had a journal; the release adds tables the older one lacked.
    EXPECT_FALSE(fs::exists(root() / "daten/KLIN02/system/update_schritte.dbf"));
    // Missing in the older data but present among the templates: a table the update has to add.
    EXPECT_FALSE(fs::exists(root() / "daten/PRAX01/kostentraeger.dbf"));
    EXPECT_TRUE(fs::exists(root() / "Update/daten/kostentraeger.dbf"));
}

TEST_F(DemoInstallation, SignaturesAndSettingsKeys) {
    for (const char* sig : {"PRAX01", "KLIN02"}) {
        auto diction = xbase::Table::open(root() / "daten" / sig / "system/diction.dbf");
        ASSERT_EQ(diction.record_count(), 1u);
        EXPECT_EQ(text_of(diction, 1, "signatur"), sig);
    }

    // Key lengths as the tool expects them; the placeholder postal code is
    // the one the delivered settings table carries.
    std::map<std::string, std::string> values;
    // Sections are not told apart: a key that occurs in two of them keeps its last value. Lines
    // without an equals sign are passed over.
    std::istringstream ini(read_file(root() / "noxupdate.ini"));
    for (std::string line; std::getline(ini, line);) {
        auto eq = line.find('=');
        if (line.empty() || line[0] == ';' || line[0] == '[' || eq == std::string::npos) continue;
        // Also works on a value of blanks only: the first erase empties it, then npos + 1 wraps to
        // 0 and the second erase has nothing to remove.
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    for (auto [key, length] : std::map<std::string, size_t>{{"tabelle", 35}, {"tabelle_lyr", 34},
                                                            {"sicherung", 10}, {"sicherung_fnox", 20},
                                                            {"proxy_alt", 32}, {"speicher", 32}}) {
        ASSERT_TRUE(values.count(key)) << key;
        // A list of n codes has n - 1 commas, so "72,97" counts as 1 + 1 = 2.
        EXPECT_EQ(std::count(values[key].begin(), values[key].end(), ',') + 1, static_cast<long>(length)) << key;
    }
    // Looking up a missing key yields an empty string, so the length is checked before the value
    // is compared with the table.
    ASSERT_EQ(values["platzhalter_plz"].size(), 5u);
    auto delivered = xbase::Table::open(root() / "Update/sysextra/diction.dbf");
    EXPECT_EQ(text_of(delivered, 1, "klinplz"), values["platzhalter_plz"]);
    EXPECT_EQ(text_of(delivered, 1, "signatur"), "DEMO");
}

TEST_F(DemoInstallation, EveryTableReadsTheSameWithOurEngineAndTheIndependentOne) {
    // Our engine: open every table, read every field of every record.
    std::map<std::string, std::pair<uint32_t, uint32_t>> ours;   // records, deleted
    for (const auto& rel : tables_below(root())) {
        SCOPED_TRACE(rel);
        auto t = xbase::Table::open(root() / rel);
        // The walk includes deleted records, so this count is a part of record_count() and not an
        // addition to it.
        uint32_t deleted = 0;
        for (auto rec : t.records()) {
            deleted += rec.deleted();
            // The values are thrown away; what matters is that each field can be decoded without
            // an exception.
            for (size_t f = 0; f < t.fields().size(); ++f) (void)rec.get(f);
        }
        ours[rel] = {t.record_count(), deleted};
    }

    // Prints path, record count and deleted count separated by tabs. Reading r[name] makes the
    // engine decode each field; an exception there ends the script with an exit code other than 0,
    // which the assertion below catches.
    const char* script = R"(
import dbf, os, sys
root = sys.argv[1]
for base, dirs, files in os.walk(root):
    for f in sorted(files):
        if not f.endswith('.dbf'):
            continue
        path = os.path.join(base, f)
        t = dbf.Table(path)
        t.open(dbf.READ_ONLY)
        deleted = 0
        for r in t:
            deleted += dbf.is_deleted(r)
            for name in t.field_names:
                r[name]
        print('%s\t%d\t%d' % (os.path.relpath(path, root), len(t), deleted))
        t.close()
)";
    auto r = python(script, {root().string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::pair<uint32_t, uint32_t>> theirs;
    std::istringstream lines(r.out);
    // The first two reads stop at a tab, the third at the line end. The line
    // "daten/PRAX01/verlauf.dbf", 120, 3 becomes the entry {120, 3} under that path.
    for (std::string rel, n, d; std::getline(lines, rel, '\t') && std::getline(lines, n, '\t') && std::getline(lines, d);)
        theirs[rel] = {static_cast<uint32_t>(std::stoul(n)), static_cast<uint32_t>(std::stoul(d))};
    // Comparing whole maps also finds a table that only one side has seen, not just differing
    // counts.
    EXPECT_EQ(ours, theirs);

    // The data are not trivial: patients, visits, deleted records.
    auto [visits, deleted_visits] = ours["daten/PRAX01/verlauf.dbf"];
    // The suite builds 40 patients, so more than 40 visits means that at least one patient has
    // several.
    EXPECT_GT(visits, 40u);
    // Deleted visits are summed over both data directories; it is enough if one of them has some.
    EXPECT_GT(deleted_visits + ours["daten/KLIN02/verlauf.dbf"].second, 0u);
}

TEST_F(DemoInstallation, GermanLettersSurviveInDataAndFieldNames) {
    // The first line printed holds the field names, then comes one line per record with name and
    // first name. Deleted records are not skipped, so the n-th of these lines belongs to record n.
    const char* script = R"(
import dbf, sys
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print('|'.join(t.field_names))
for r in t:
    print(r['name'].rstrip() + '\t' + r['vorname'].rstrip())
t.close()
)";
    const fs::path diabetik = root() / "daten/PRAX01/diabetik.dbf";
    auto r = python(script, {diabetik.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream lines(r.out);
    std::string header;
    // Takes the field names off the stream, so that the loop below starts at the line of record 1.
    std::getline(lines, header);
    // The older release's field names with German letters, read back as such.
    EXPECT_NE(header.find("zöliakie"), std::string::npos) << header;
    EXPECT_NE(header.find("geb_länge"), std::string::npos) << header;

    auto ours = xbase::Table::open(diabetik);
    bool umlaut = false;
    uint32_t recno = 0;
    for (std::string line; std::getline(lines, line);) {
        ++recno;
        // Stops before a record past the end is read, should the script print more lines than the
        // table has records. The check after the loop covers the opposite case, too few lines.
        ASSERT_LE(recno, ours.record_count());
        EXPECT_EQ(line, text_of(ours, recno, "name") + "\t" + text_of(ours, recno, "vorname"));
        // Each of these letters takes two bytes in UTF-8, so they are searched as strings and not
        // as single characters.
        for (const char* letter : {"ä", "ö", "ü", "ß", "Ä", "Ö", "Ü"})
            umlaut = umlaut || line.find(letter) != std::string::npos;
    }
    EXPECT_EQ(recno, ours.record_count());
    EXPECT_TRUE(umlaut) << "no German letters among 40 patients";

    // Memo text with German letters, in the table's code page.
    auto verlauf = xbase::Table::open(root() / "daten/PRAX01/verlauf.dbf");
    // One memo with the letter is enough; the test does not expect it in every visit.
    bool memo = false;
    for (auto rec : verlauf.records())
        if (xbase::to_utf8(rec.memo("kommentar")).find("ü") != std::string::npos) memo = true;
    EXPECT_TRUE(memo);
}

// The older release differs from the templates in ways the update must handle.
TEST_F(DemoInstallation, OlderTablesDifferFromTheTemplates) {
    struct Case {
        const char* table;
        const char* old_field;      // in the older table (code page 1252 name in UTF-8), "" = none
        const char* release_field;  // in the template, "" = none
    };
    // A row with both names stands for a renamed field, one with only the old name for a dropped
    // field, and one with only the release name for a field the update has to add.
    for (const Case& c : std::vector<Case>{
             {"verlauf.dbf", "füße_unt", "fuse_unt"},
             {"verlauf.dbf", "", "noinsuline"},
             {"verlauf.dbf", "bz_einh", ""},
             {"diabetik.dbf", "telefax", ""},
             {"diabetik.dbf", "", "k_id"},
             // the title was kept under the name the salutation has now
             {"nox_arzt.dbf", "", "a_land"},
             {"teste.dbf", "", "auf_dat"},
             {"system/diction.dbf", "statüber", "statuber"},
         }) {
        SCOPED_TRACE(std::string(c.table) + " " + c.old_field + " " + c.release_field);
        auto old = xbase::Table::open(root() / "daten/PRAX01" / c.table);
        // Templates of the system tables lie in sysextra without the system folder:
        // system/diction.dbf is looked up as Update/sysextra/diction.dbf, while verlauf.dbf is
        // found as Update/daten/verlauf.dbf.
        fs::path tpl = root() / "Update" / (std::string(c.table).starts_with("system/") ? "sysextra" : "daten") /
                       fs::path(c.table).filename();
        auto release = xbase::Table::open(tpl);
        if (*c.old_field) {
            // Field names are stored in the table's code page, so the literal must be converted
            // first: "füße_unt" has 10 bytes in UTF-8 but 8 in code page 1252. Unconverted, it
            // would not match.
            EXPECT_TRUE(old.has_field(xbase::from_utf8(c.old_field)));
            EXPECT_FALSE(release.has_field(xbase::from_utf8(c.old_field)));
        }
        if (*c.release_field) {
            // The release names in the list are plain ASCII, which is the same in both encodings,
            // so they need no conversion.
            EXPECT_TRUE(release.has_field(c.release_field));
            EXPECT_FALSE(old.has_field(c.release_field));
        }
    }
    // A widened field.
    auto width = [](const fs::path& p, const char* field) {
        // Looks the field up by name, since its position may differ between the older table and
        // the template.
        auto t = xbase::Table::open(p);
        return t.fields()[t.field_index(field)].length;
    };
    EXPECT_EQ(width(root() / "daten/PRAX01/diabetik.dbf", "name"), 25);
    EXPECT_EQ(width(root() / "Update/daten/diabetik.dbf", "name"), 30);
}

TEST_F(DemoInstallation, TemplatesAreEmptyAndEveryIndexDefinitionBuilds) {
    for (const auto& rel : tables_below(root() / "Update/daten")) {
        // Names are relative to Update/daten, so a slash marks a table in a subfolder, such as
        // system/indices.dbf.
        if (rel.find('/') != std::string::npos) continue;   // system files carry content
        EXPECT_EQ(xbase::Table::open(root() / "Update/daten" / rel).record_count(), 0u) << rel;
    }

    // Every row of indices.dbf names a table of the release and a tag our
    // engine builds on the older data as well as on the template.
    auto indices = xbase::Table::open(root() / "Update/daten/system/indices.dbf");
    // Without this check an empty index table would let the loop below pass without testing
    // anything.
    ASSERT_GT(indices.record_count(), 10u);
    TempDir scratch;
    int probes = 0;
    for (auto row : indices.records()) {
        std::string datei = row.text("datei");
        SCOPED_TRACE(datei + " " + row.text("indexname"));
        if (datei.find('*') != std::string::npos) continue;   // mask of the per-patient sensor tables
        // The paths in the table may be written with backslashes, which are ordinary characters in
        // a file name on Linux. The trace above keeps the spelling of the table.
        std::replace(datei.begin(), datei.end(), '\\', '/');
        fs::path tpl = root() / "Update/daten" / datei;
        // A table that is not under Update/daten is looked up by its bare file name, first in
        // sysextra and then in sysextra/temp. If neither has it, the row names no table of the
        // release and the assertion below fails.
        if (!fs::exists(tpl)) tpl = root() / "Update/sysextra" / fs::path(datei).filename();
        if (!fs::exists(tpl)) tpl = root() / "Update/sysextra/temp" / fs::path(datei).filename();
        ASSERT_TRUE(fs::exists(tpl));
        auto tag = xbase::parse_tag_clause(row.text("indexname"), row.text("ausdruck"), row.text("desc"));
        // The older directory lacks tables that are new in the release, such as kostentraeger.dbf;
        // for those only the template is tried.
        for (const fs::path& source : {tpl, root() / "daten/PRAX01" / datei}) {
            if (!fs::exists(source)) continue;
            if (datei == "teste.dbf" && source != tpl) continue;   // older teste lacks auf_dat
            // Setting tags changes the table, and the installation is shared with the other tests,
            // so each probe works on its own numbered copy in the scratch folder.
            fs::path copy = scratch.path() / ("probe" + std::to_string(++probes) + ".dbf");
            {
                // The inner block closes the source before the copy is opened for exclusive use.
                auto t = xbase::Table::open(source);
                t.copy_to(copy);
            }
            auto t = xbase::Table::open(copy, {xbase::OpenMode::Exclusive});
            // Only the building of the tag is tested here, not the order of its keys. A failure is
            // reported with its source, and the remaining rows are still tried.
            EXPECT_NO_THROW(t.set_tags({tag})) << source;
        }
    }
}

TEST_F(DemoInstallation, CountersMatchThePatients) {
    for (const char* sig : {"PRAX01", "KLIN02"}) {
        auto diabetik = xbase::Table::open(root() / "daten" / sig / "diabetik.dbf");
        EXPECT_EQ(diabetik.record_count(), 40u);
        // The counter must equal the highest patient number found, not the number of records.
        // Deleted records take part, as the loop does not skip them.
        int64_t highest = 0;
        for (auto rec : diabetik.records()) highest = std::max(highest, rec.integer("pat_nr"));
        auto maxpat = xbase::Table::open(root() / "daten" / sig / "system/maxpat.dbf");
        EXPECT_EQ(maxpat.record(1).integer("maxpat"), highest) << sig;
    }
}

// Bytes of the files that the seed decides (table header dates and archive
// times say when, not what, and are left out).
std::map<std::string, std::string> seeded_content(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        auto ext = e.path().extension().string();
        // Other files, such as the letter templates and the logo, are not compared at all.
        if (ext != ".dbf" && ext != ".fpt" && ext != ".cdx" && ext != ".ini") continue;
        std::string bytes = read_file(e.path());
        // The length must be given: taken as a plain C string, the literal would end at its first
        // zero and the three date bytes would be cut out instead of blanked. The size check keeps
        // position 1 inside the string for very short files.
        if (ext == ".dbf" && bytes.size() > 4) bytes.replace(1, 3, "\0\0\0", 3);
        // Paths relative to the root make installations in different folders comparable.
        out[fs::relative(e.path(), root).generic_string()] = std::move(bytes);
    }
    return out;
}

TEST(NoxDemo, SameSeedSameInstallationOtherSeedOtherData) {
    TempDir dir;
    for (auto [name, seed] : {std::pair{"a", "3"}, {"b", "3"}, {"c", "4"}}) {
        auto r = noxdemo({(dir.path() / name).string(), "--patients", "15", "--seed", seed});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    auto a = seeded_content(dir.path() / "a");
    // Compared inside EXPECT_TRUE, so that a difference does not print the binary contents of the
    // files.
    EXPECT_TRUE(a == seeded_content(dir.path() / "b"));
    auto c = seeded_content(dir.path() / "c");
    EXPECT_NE(a["daten/PRAX01/diabetik.dbf"], c["daten/PRAX01/diabetik.dbf"]);
    // The settings file follows the seed as well, not only the patient data.
    EXPECT_NE(a["noxupdate.ini"], c["noxupdate.ini"]);
    // The release itself does not depend on the seed.
    EXPECT_EQ(a["Update/daten/verlauf.dbf"], c["Update/daten/verlauf.dbf"]);
}

// Text of the ini's code list `name` ("72,97" -> "Ha").
std::string ini_key(const fs::path& ini, const std::string& name) {
    std::istringstream lines(read_file(ini));
    for (std::string line; std::getline(lines, line);) {
        // The blank and equals sign belong to the match: without them "tabelle" would also fit a
        // line that starts with "tabelle_lyr".
        if (!line.starts_with(name + " =")) continue;
        std::string text;
        std::istringstream codes(line.substr(line.find('=') + 1));
        // stoi skips blanks before a number, so the blank after the equals sign does no harm. A
        // code that is not a number throws and fails the test.
        for (std::string code; std::getline(codes, code, ',');) text += static_cast<char>(std::stoi(code));
        return text;
    }
    // A missing key gives an empty text, which the caller notices by its length.
    return {};
}

// Encrypted tables open with the key of the installation's own settings
// file and then hold exactly what an unencrypted demo of that seed holds.
TEST(NoxDemo, EncryptedTablesOpenWithTheSettingsKey) {
    if (!fs::exists(testsupport::bin("dbfenc"))) GTEST_SKIP() << "dbfenc is not built";
    TempDir dir;
    ASSERT_EQ(noxdemo({(dir / "plain").string(), "--patients", "8", "--seed", "5"}).exit_code, 0);
    auto r = noxdemo({(dir / "enc").string(), "--patients", "8", "--seed", "5", "--encrypt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string key = ini_key(dir / "enc/noxupdate.ini", "tabelle");
    ASSERT_EQ(key.size(), 35u);
    auto plain = seeded_content(dir / "plain");
    int encrypted = 0;
    for (const auto& rel : tables_below(dir / "enc/daten")) {
        fs::path table = dir / "enc/daten" / rel;
        // A table whose first byte equals that of its plain twin counts as not encrypted and is
        // skipped. For a .dbf file that byte names the table type.
        if (read_file(table).substr(0, 1) == plain["daten/" + rel].substr(0, 1)) continue;
        SCOPED_TRACE(rel);
        ++encrypted;
        // Checked before decryption, because afterwards the same file can be read.
        EXPECT_THROW(xbase::Table::open(table), xbase::Error);
        // Decrypts the table in place with the copy of dbfenc that lies in the installation; the
        // final comparison reads the same path again.
        auto d = run({(dir / "enc/dbfenc").string(), table.string(), key, "0"});
        ASSERT_EQ(d.exit_code, 0) << d.err;
    }
    // Makes sure that the loop did not skip every table, in which case nothing would have been
    // decrypted.
    EXPECT_GT(encrypted, 0);
    // Covers the whole installation and not just the decrypted tables: memo, index and settings
    // files must match as well.
    EXPECT_TRUE(plain == seeded_content(dir / "enc"));
}

TEST(NoxDemo, PatientsSizeEveryDataDirectory) {
    TempDir dir;
    // 0 is the edge case of an installation without patients. Each size gets its own folder, so no
    // run meets the files of another.
    for (int n : {0, 3, 120}) {
        fs::path inst = dir.path() / std::to_string(n);
        auto r = noxdemo({inst.string(), "--patients", std::to_string(n)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (const char* sig : {"PRAX01", "KLIN02"}) {
            auto diabetik = xbase::Table::open(inst / "daten" / sig / "diabetik.dbf");
            EXPECT_EQ(diabetik.record_count(), static_cast<uint32_t>(n)) << sig;
            auto verlauf = xbase::Table::open(inst / "daten" / sig / "verlauf.dbf");
            // A lower bound only, as a patient can have several visits; with 0 patients it holds
            // for any count.
            EXPECT_GE(verlauf.record_count(), static_cast<uint32_t>(n)) << sig;
        }
    }
}

TEST(NoxDemo, LegacyLayoutKeepsOneDataSetDirectlyInDaten) {
    TempDir dir;
    // The target is the temporary folder itself. It exists already but is empty, so no --force is
    // needed.
    auto r = noxdemo({dir.path().string(), "--legacy", "--patients", "5"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "daten/diabetik.dbf"));
    EXPECT_TRUE(fs::exists(dir / "daten/verlauf.dbf"));
    EXPECT_FALSE(fs::exists(dir / "daten/PRAX01"));
    EXPECT_FALSE(fs::exists(dir / "daten/KLIN02"));
    auto diction = xbase::Table::open(dir / "daten/system/diction.dbf");
    // The data set keeps the signature PRAX01 although no folder carries that name.
    EXPECT_EQ(text_of(diction, 1, "signatur"), "PRAX01");
}

TEST(NoxDemo, RefusesAFolderInUseUnlessForced) {
    TempDir dir;
    testsupport::write_file(dir / "notiz.txt", "keep me");
    auto refused = noxdemo({dir.path().string(), "--patients", "2"});
    // Exit code 1 stands for a refusal, as opposed to 2 for a wrong command line.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("not empty"), std::string::npos) << refused.err;
    // The refusal must come before the data folder is created.
    EXPECT_FALSE(fs::exists(dir / "daten"));

    // --force accepts the folder but must leave the file that is not part of a demo as it was.
    auto forced = noxdemo({dir.path().string(), "--patients", "2", "--force"});
    ASSERT_EQ(forced.exit_code, 0) << forced.err;
    EXPECT_EQ(read_file(dir / "notiz.txt"), "keep me");
    // Written again over an earlier demo: the old data do not linger.
    testsupport::write_file(dir / "daten/PRAX01/fremd.dbf", "x");
    // The stray table lies inside a data directory of the earlier demo, so this run must clear
    // that directory instead of writing over it file by file.
    ASSERT_EQ(noxdemo({dir.path().string(), "--patients", "2", "--force"}).exit_code, 0);
    EXPECT_FALSE(fs::exists(dir / "daten/PRAX01/fremd.dbf"));
}

TEST(NoxDemo, UsageErrorsExitWithTwo) {
    TempDir dir;
    // In order: no folder, an option without its value, a word for a number, a negative number, a
    // number with a letter behind it, an unknown option, and a second folder.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {dir.path().string(), "--patients"},
             {dir.path().string(), "--patients", "viele"},
             {dir.path().string(), "--patients", "-3"},
             {dir.path().string(), "--seed", "1x"},
             {dir.path().string(), "--bogus"},
             {dir.path().string(), (dir / "zweiter").string()},
         }) {
        auto r = noxdemo(args);
        // back() must not be called on an empty list, and the first case is one.
        EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "" : args.back());
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
    // All cases share this folder, and the second folder of the last case would lie in it too, so
    // one check at the end shows that none of them wrote anything here.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
