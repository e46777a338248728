// The smaller procedures of the server: archive base names, master-record
// lookups, temporary file names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <set>

#include "platform/files.h"
#include "platform/paths.h"
#include "server/server.h"
#include "support/test_support.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// An ASSERT inside a helper leaves only the helper, so after a failed Python run the calling test
// goes on, already marked as failed. The second row, ZWEITE, is there so that a lookup taking any
// record but the first would show up in the expected names.
void write_diction(const fs::path& dbf, const std::string& signatur) {
    fs::create_directories(dbf.parent_path());
    // Path and signature go to the script as arguments, not pasted into its text, so backslashes,
    // blanks or quotes in them need no escaping.
    const auto r = testsupport::python(R"(
import sys, dbf
t = dbf.Table(sys.argv[1], 'signatur C(10); crypt N(1,0)', dbf_type='vfp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append((sys.argv[2], 1))
t.append(('ZWEITE', 1))
t.close()
)", {dbf.string(), signatur});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST(MakeName, PrefixSignatureAndAPartUniquePerCall) {
    TempDir dir;
    // The blanks around the signature must not reach the archive name: the pattern below wants
    // KLIN7 directly between two underscores.
    write_diction(dir / "daten/KLINIK7/system/diction.dbf", "  KLIN7  ");
    server::Datenserver server;
    server.lcdatenpfad = platform::to_windows(dir / "daten/KLINIK7");
    // A set keeps one copy of equal names, so five entries after five quick calls prove that no
    // name came twice.
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        const std::string name = server.make_name("noxbackup", true);
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(noxbackup_KLIN7_\d{8}_\d{6}_\d{3}_\d+)"))) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 5u);
    // With false the name ends after the signature; the digit groups belong to the true form only.
    EXPECT_EQ(server.make_name("noxbackup", false), "noxbackup_KLIN7");
}

TEST(MakeName, WithoutSignatureTheFolderNameStandsIn) {
    TempDir dir;
    server::Datenserver server;
    fs::create_directories(dir / "daten/Praxis Nord");
    // The trailing backslash makes the last path component empty, so the folder name has to be
    // taken from the component before it.
    server.lcdatenpfad = platform::to_windows(dir / "daten/Praxis Nord") + "\\";
    EXPECT_EQ(server.make_name("noxbackup", false), "noxbackup_Praxis Nord");

    // A table that exists but holds an empty signature counts like a missing one: the folder name
    // is used again.
    write_diction(dir / "daten/Praxis Nord/system/diction.dbf", "");
    EXPECT_EQ(server.make_name("noxbackup", false), "noxbackup_Praxis Nord");

    // Slash and colon each become one underscore, which turns A/B:C into A_B_C.
    write_diction(dir / "daten/Praxis Nord/system/diction.dbf", "A/B:C");
    EXPECT_EQ(server.make_name("noxbackup", false), "noxbackup_A_B_C") << "no path characters in a file name";
}

// diabetik with three patients; patient 7 has a deleted older master record first.
fs::path write_diabetik(const fs::path& dir, const std::string& tag_expression) {
    // The order of the appends matters: a lookup that stops at the first record with number 7
    // without looking at the deletion mark would return Alt instead of Meier.
    const fs::path dbf = dir / "diabetik.dbf";
    xbase::TableDef spec;
    spec.fields = {xbase::numeric_field("PAT_NR", 6), xbase::char_field("NAME", 20), xbase::date_field("GEB_DAT")};
    auto t = xbase::Table::create(dbf, spec);
    t.append({{"pat_nr", 7}, {"name", "Alt"}}).remove();
    t.append({{"pat_nr", 5}, {"name", "Berger"}});
    t.append({{"pat_nr", 7}, {"name", "Meier"}, {"geb_dat", xbase::Date::from_ymd(1960, 3, 1)}});
    t.append({{"pat_nr", 12}, {"name", "Zander"}});
    // The tag is made after the records are in place; an empty expression leaves the table without
    // one, so the lookup has to manage without an index.
    if (!tag_expression.empty()) t.set_tags({xbase::parse_tag_clause("PAT_NR", tag_expression, "")});
    return dbf;
}

// For a string of blanks only, find_last_not_of returns npos; adding 1 wraps to 0 and erase(0)
// empties the string, so that case needs no branch.
std::string rtrim(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

// Without a tag, through a text tag, through a numeric tag.
class Getdia : public ::testing::TestWithParam<const char*> {};

// Runs once per tag expression with the same expectations, so the way to the record must not
// change the result.
TEST_P(Getdia, MasterRecordFieldOfThePatient) {
    TempDir dir;
    write_diabetik(dir.path(), GetParam());
    server::Datenserver server;
    server.lcdatenpfad = platform::to_windows(dir.path());
    EXPECT_EQ(rtrim(server.getdia(5, "name").text()), "Berger") << "character fields come at full width, as xBase gives them";
    EXPECT_EQ(rtrim(server.getdia(7, "NAME").text()), "Meier") << "the record not marked as deleted";
    EXPECT_EQ(server.getdia(7, "geb_dat").date(), xbase::Date::from_ymd(1960, 3, 1));
    EXPECT_EQ(rtrim(server.getdia(12, "name").text()), "Zander");
    // An unknown patient is an ordinary outcome and gives an empty value; an unknown field name is
    // an error and throws.
    EXPECT_TRUE(server.getdia(99, "name").is_empty());
    EXPECT_THROW(server.getdia(5, "gibtsnicht"), xbase::Error);
}

// STR(PAT_NR,6) makes text keys padded on the left, so patient 5 is stored as five blanks and a 5,
// while pat_nr keeps the number itself. A search key has to be built to suit the tag's type.
INSTANTIATE_TEST_SUITE_P(Orders, Getdia, ::testing::Values("", "STR(PAT_NR,6)", "pat_nr"));

// Runs a test body with the installation root changed, restoring it after.
class InRoot {
public:
    // The old folder is saved in the initializer list, before the body changes it. If the change
    // throws, no destructor runs, and none is needed.
    explicit InRoot(const fs::path& root) : old_(fs::current_path()) { fs::current_path(root); }
    // The current folder belongs to the whole process; left changed, it would affect the tests
    // that run later.
    ~InRoot() { fs::current_path(old_); }
private:
    fs::path old_;
};

TEST(Tempfile, InTheRootsTempFolderElseTheSystemOne) {
    TempDir dir;
    const server::Datenserver server;
    {
        // Declared after the TempDir and in a block of its own, so the old folder is current again
        // before the temporary one is removed.
        InRoot in(dir.path());
        const std::string system_temp = server.tempfile(".dbf");
        // rfind with position 0 looks only at the start of the string, so this is a prefix test.
        // No temp folder exists in the root at this point.
        EXPECT_EQ(system_temp.rfind(platform::temp_directory(), 0), 0u) << system_temp;
        fs::create_directories(dir / "temp");
        // The extension is accepted with and without its dot; both names must match the same
        // pattern, with a single dot.
        const std::string a = server.tempfile(".dbf"), b = server.tempfile("dbf");
        EXPECT_NE(a, b);
        for (const auto& p : {a, b}) {
            EXPECT_EQ(platform::resolve(p).parent_path(), fs::canonical(dir / "temp")) << p;
            EXPECT_TRUE(std::regex_match(platform::file_name_of(p), std::regex(R"(_[0-9a-z]{9}\.dbf)"))) << p;
            // tempfile only hands out a name; creating the file is left to the caller.
            EXPECT_FALSE(fs::exists(platform::resolve(p)));
        }
    }
}

}  // namespace
