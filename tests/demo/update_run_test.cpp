// The main job on the demo installation: noxupdate brings both older data
// directories to the release, leaves tables the independent engine reads,
// and a second run changes no table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "support/installation.h"
#include "support/test_support.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run;
using testsupport::TempDir;

// Every record of every table below daten/, as stored (deleted flag first).
std::map<std::string, std::vector<std::string>> records_below(const fs::path& daten) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& e : fs::recursive_directory_iterator(daten)) {
        if (!e.is_regular_file() || e.path().extension() != ".dbf") continue;
        auto t = xbase::Table::open(e.path());
        // Creates the entry even for a table without records, so empty tables count when the two
        // states are compared.
        auto& records = out[fs::relative(e.path(), daten).generic_string()];
        for (auto rec : t.records()) {
            std::string bytes = rec.raw();
            // The raw record holds only a reference into the memo file. Adding the text shows a
            // changed memo even where the reference stayed the same.
            for (size_t f = 0; f < t.fields().size(); ++f)
                if (t.fields()[f].is_memo()) bytes += "|" + rec.memo(f);
            records.push_back(std::move(bytes));
        }
    }
    return out;
}

// Keeps the order of the table, so comparing two of these lists checks the order of the fields
// along with their names.
std::vector<std::string> field_names(const fs::path& dbf) {
    auto t = xbase::Table::open(dbf);
    std::vector<std::string> names;
    for (const auto& f : t.fields()) names.push_back(f.name);
    return names;
}

class DemoUpdate : public ::testing::Test {
protected:
    // The update changes the installation, so each test builds its own. The fixed seed gives them
    // all the same data.
    void SetUp() override {
        auto r = run({testsupport::bin("noxdemo").string(), root().string(), "--patients", "25", "--seed", "11"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // The arguments name no folder; the installation is given to the run only through root(). The
    // result is returned unchecked for the tests to judge.
    testsupport::RunResult update() {
        return run({testsupport::bin("noxupdate").string(), "update", "keineschlange", "de-DE"}, root());
    }
    fs::path root() const { return dir_.path() / "inst"; }

    TempDir dir_;
};

TEST_F(DemoUpdate, BringsBothDataDirectoriesToTheRelease) {
    auto r = update();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(fixture::fehlerOhneBerichte(root()), "");

    for (const char* sig : {"PRAX01", "KLIN02"}) {
        SCOPED_TRACE(sig);
        const fs::path data = root() / "daten" / sig;
        auto version = xbase::Table::open(data / "version.dbf");
        // Must hold before record 1 is read below.
        ASSERT_GE(version.record_count(), 1u);
        EXPECT_EQ(version.record(1).text("version"), "9.2.0");
        // Every data table has its template's fields, in its order.
        for (const char* table : {"diabetik.dbf", "verlauf.dbf", "nox_arzt.dbf", "kostentraeger.dbf"})
            EXPECT_EQ(field_names(data / table), field_names(root() / "Update/daten" / table)) << table;
        // The demo places this entry in PRAX01, so there the check shows that the update removed
        // it.
        EXPECT_FALSE(fs::exists(data / "anonym"));
        EXPECT_FALSE(fs::exists(data / "zus_filt.dbf"));
        // In KLIN02 the demo leaves the journal out, so there the update has to create the table
        // as well as fill it.
        auto journal = xbase::Table::open(data / "system/update_schritte.dbf");
        EXPECT_GT(journal.record_count(), 0u);
    }
    bool archive = false;
    for (const auto& e : fs::directory_iterator(root() / "data_old"))
        archive = archive || e.path().extension() == ".zip";
    EXPECT_TRUE(archive);

    // The independent engine reads every table the update left.
    const char* script = R"(
import dbf, os, sys
bad = []
for base, dirs, files in os.walk(sys.argv[1]):
    for f in files:
        if f.endswith('.dbf'):
            try:
                t = dbf.Table(os.path.join(base, f))
                t.open(dbf.READ_ONLY)
                for r in t:
                    for name in t.field_names:
                        r[name]
                t.close()
            except Exception as e:
                bad.append('%s: %s' % (os.path.join(base, f), e))
print('\n'.join(bad))
)";
    auto py = testsupport::python(script, {(root() / "daten").string()});
    // The script catches the errors of each table and goes on, so exit code 0 does not yet mean
    // that all tables were readable; the output decides.
    ASSERT_EQ(py.exit_code, 0) << py.err;
    // Joining an empty list gives an empty text, and print adds the line end: a lone line break
    // means no bad table.
    EXPECT_EQ(py.out, "\n");
}

TEST_F(DemoUpdate, ASecondRunChangesNoTable) {
    ASSERT_EQ(update().exit_code, 0);
    // Must be read into memory before the second run, which works on the same files.
    auto first = records_below(root() / "daten");
    auto again = update();
    ASSERT_EQ(again.exit_code, 0) << again.err;
    auto second = records_below(root() / "daten");
    // Equal counts, together with the lookup of each first table in the second state, mean that no
    // table was added or lost.
    ASSERT_EQ(first.size(), second.size());
    for (const auto& [table, records] : first) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(second.count(table));
        // The number of records must stay the same for version.dbf too; only its content is left
        // out of the comparison below.
        EXPECT_EQ(records.size(), second[table].size());
        // The version stamp carries the day of the run.
        if (fs::path(table).filename() != "version.dbf") EXPECT_TRUE(records == second[table]);
    }
}

}  // namespace
