// Index rebuild of a data directory: tags from system\indices.dbf (table
// rows, mask rows, clauses), from an existing index, none; sensor tables;
// restriction to a table or mask; another directory; tables in use.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

#include "platform/paths.h"
#include "server/error.h"
#include "server/index_rebuild.h"
#include "server/server.h"
#include "support/test_support.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Visits: pat_nr, auf_dat, art; the physical order is not the key order.
void write_visits(const fs::path& dbf) {
    // The three records are appended so that no tag matches the physical order. By patient and
    // date the order is 3, 2, 1. By pat_nr alone it is 2, 3, 1, because records 2 and 3 share
    // patient 3 and stay in record order. The expectations below rest on these numbers.
    fs::create_directories(dbf.parent_path());
    xbase::TableDef spec;
    spec.fields = {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT"), xbase::char_field("ART", 1)};
    auto t = xbase::Table::create(dbf, spec);
    t.append({{"pat_nr", 12}, {"auf_dat", xbase::Date::from_ymd(2024, 5, 1)}, {"art", "A"}});
    t.append({{"pat_nr", 3}, {"auf_dat", xbase::Date::from_ymd(2023, 1, 9)}, {"art", "S"}});
    t.append({{"pat_nr", 3}, {"auf_dat", xbase::Date::from_ymd(2022, 7, 2)}, {"art", "M"}});
}

// The later reading is appended first, so an index on zeitpunkt must give 2, 1. A walk in physical
// order would give 1, 2 and fail.
void write_readings(const fs::path& dbf) {
    fs::create_directories(dbf.parent_path());
    xbase::TableDef spec;
    spec.fields = {xbase::numeric_field("PAT_NR", 6), xbase::datetime_field("ZEITPUNKT"), xbase::numeric_field("WERT", 4)};
    auto t = xbase::Table::create(dbf, spec);
    t.append({{"pat_nr", 1}, {"zeitpunkt", xbase::DateTime::from(xbase::Date::from_ymd(2024, 1, 2), 10)}, {"wert", 120}});
    t.append({{"pat_nr", 1}, {"zeitpunkt", xbase::DateTime::from(xbase::Date::from_ymd(2024, 1, 1), 9)}, {"wert", 90}});
}

// The catalogue, written by the independent engine: rows are
// (datei, indexname, ausdruck, desc).
void write_catalogue(const fs::path& dbf, const std::vector<std::vector<std::string>>& rows) {
    // Each row must hold exactly four strings: they are flattened into one argument list and the
    // script cuts it again in steps of four, so a shorter row would shift all that follow.
    fs::create_directories(dbf.parent_path());
    std::vector<std::string> args{dbf.string()};
    for (const auto& row : rows) args.insert(args.end(), row.begin(), row.end());
    const auto r = testsupport::python(R"(
import sys, dbf
t = dbf.Table(sys.argv[1], 'datei C(60); indexname C(10); ausdruck C(120); desc C(60)', dbf_type='vfp', codepage='cp1252')
t.open(dbf.READ_WRITE)
a = sys.argv[2:]
for i in range(0, len(a), 4): t.append(tuple(a[i:i+4]))
t.close()
)", args);
    // ASSERT_EQ works only in a function returning void and leaves just this helper. The calling
    // test goes on, then without a usable catalogue.
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Sorting makes the comparison independent of the order in which the tags lie in the index. The
// names come back in upper case even when the catalogue row has them in lower case.
std::vector<std::string> tag_names(const fs::path& dbf) {
    auto t = xbase::Table::open(dbf);
    std::vector<std::string> names;
    for (const auto& tag : t.tags()) names.push_back(tag.def.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the record numbers in the order of the tag, so a test sees both the sorting and which
// records the index holds. The table is local and no longer open when the next rebuild needs it
// exclusively.
std::vector<uint32_t> walk(const fs::path& dbf, const std::string& tag) {
    auto t = xbase::Table::open(dbf);
    return t.order(tag).recnos();
}

fs::path cdx_of(const fs::path& dbf) { return fs::path(dbf).replace_extension(".cdx"); }

class IndexRebuild : public ::testing::Test {
protected:
    // Lays out one table for each source of tags: verlauf and myform have rows of their own, the
    // CGMS tables share a mask row, ohnekatalog has only an index, ohneindex has neither. Only
    // ohnekatalog starts with an index file, so for the others the existence of a .cdx proves that
    // a rebuild wrote it.
    void SetUp() override {
        write_visits(data / "verlauf.dbf");
        write_visits(data / "em/myform.dbf");
        write_readings(data / "CGMS/_a00000001.dbf");
        write_readings(data / "CGMS/_a00000002.dbf");
        write_visits(data / "ohnekatalog.dbf");
        write_visits(data / "ohneindex.dbf");
        {
            // The inner block ends the exclusive use before a test starts. A handle still open
            // here would make the rebuild report this table as in use.
            auto t = xbase::Table::open(data / "ohnekatalog.dbf", {xbase::OpenMode::Exclusive});
            t.set_tags({xbase::parse_tag_clause("PAT_NR", "pat_nr", "")});
        }
        // The rows vary what the matching has to bear: file names in other case, backslashes, a
        // mask, and a last column that is empty, holds a direction, or holds a direction with a
        // FOR clause.
        write_catalogue(data / "system/indices.dbf",
                        {{"verlauf.dbf", "auf_dat", "str(pat_nr,6)+dtos(auf_dat)", ""},
                         {"VERLAUF.DBF", "art", "art", "desc"},
                         {"cgms\\*.dbf", "zeit", "ttoc(zeitpunkt,1)", ""},
                         {"em\\myform.dbf", "pat_nr", "pat_nr", "Descending FOR pat_nr > 5"}});
        server.lcdatenpfad = platform::to_windows(data);
    }

    TempDir dir;
    // Built from dir, so it has to be declared after it: members are initialised in the order of
    // declaration.
    fs::path data = dir / "daten/KLINIK";
    server::Datenserver server;
};

TEST_F(IndexRebuild, WholeDirectoryFromCatalogueAndExistingIndexes) {
    // Without arguments the run covers the whole data directory and leaves the sensor tables out,
    // as the checks on CGMS below show.
    const auto report = server.indexreorganisationupdate();
    EXPECT_TRUE(report.failures.empty());

    EXPECT_EQ(tag_names(data / "verlauf.dbf"), (std::vector<std::string>{"ART", "AUF_DAT"}));
    // Patient 3 comes first with 2022-07-02 (record 3) before 2023-01-09 (record 2), then patient
    // 12 (record 1). str pads the number to six places, without which "12" would sort before "3".
    EXPECT_EQ(walk(data / "verlauf.dbf", "auf_dat"), (std::vector<uint32_t>{3, 2, 1}));
    // The letters are A, S, M in records 1 to 3. Descending they run S, M, A, hence 2, 3, 1.
    EXPECT_EQ(walk(data / "verlauf.dbf", "art"), (std::vector<uint32_t>{2, 3, 1})) << "descending";

    auto form = xbase::Table::open(data / "em/myform.dbf");
    ASSERT_EQ(form.tags().size(), 1u);
    EXPECT_TRUE(form.tags()[0].def.descending);
    EXPECT_EQ(form.tags()[0].def.for_expression, "pat_nr > 5");
    // Of the patient numbers 12, 3 and 3 only the first is above 5, so the tag holds a single
    // record.
    EXPECT_EQ(form.order("pat_nr").recnos(), (std::vector<uint32_t>{1})) << "only the records the FOR clause takes";
    // The next rebuild opens this table exclusively, so the handle kept for the checks has to go
    // first.
    form.close();

    EXPECT_EQ(tag_names(data / "ohnekatalog.dbf"), (std::vector<std::string>{"PAT_NR"})) << "tags of its own index";
    EXPECT_FALSE(fs::exists(cdx_of(data / "ohneindex.dbf"))) << "neither catalogue nor index: no index file";
    EXPECT_FALSE(fs::exists(cdx_of(data / "CGMS/_a00000001.dbf"))) << "sensor tables are left out";
    EXPECT_FALSE(fs::exists(cdx_of(data / "CGMS/_a00000002.dbf")));

    // With the sensor tables, the mask row gives both their tag.
    server.indexreorganisationupdate(std::nullopt, std::nullopt, false);
    for (const char* t : {"CGMS/_a00000001.dbf", "CGMS/_a00000002.dbf"}) {
        EXPECT_EQ(tag_names(data / t), (std::vector<std::string>{"ZEIT"})) << t;
        // Record 2 is from 1 January and record 1 from 2 January; ttoc with 1 gives year-first
        // digits, which sort by time.
        EXPECT_EQ(walk(data / t, "zeit"), (std::vector<uint32_t>{2, 1})) << t;
    }
}

// A transfer set is another installation's data, perhaps still encrypted
// with its own key: the data directory's rebuild must not trip over it.
TEST_F(IndexRebuild, TransferSetsAreLeftToTheTransferRun) {
    // The length 6 is given because the prefix is a byte string of its own. The hex escape ends
    // before N, which is no hex digit. What follows is filler, so the file has no table header
    // that could be read.
    testsupport::write_file(data / "patiententransfer/satz1/diabetik.dbf", std::string("\xE5NXENC", 6) + std::string(200, 'x'));
    const auto report = server.indexreorganisationupdate();
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(tag_names(data / "verlauf.dbf"), (std::vector<std::string>{"ART", "AUF_DAT"}));
    EXPECT_FALSE(fs::exists(data / "patiententransfer/satz1/diabetik.cdx"));
}

TEST_F(IndexRebuild, ExistingIndexIsBuiltAgainFromTheData) {
    // Records added behind the engine's back (the independent engine
    // leaves the .cdx as it was): the rebuilt index must know them.
    const auto r = testsupport::python(R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_WRITE)
t.append((1, datetime.date(2020, 1, 1), 'A'))
t.close()
)", {(data / "ohnekatalog.dbf").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Only this table is rebuilt. It has no catalogue row, so its tag definition comes from the
    // old index while the keys are read from the records.
    server.indexreorganisationupdate("ohnekatalog.dbf");
    // The keys are now 12, 3, 3, 1 for records 1 to 4. The added record 4 leads, and the equal
    // keys of 2 and 3 stay in record order. The stale index would lack record 4.
    EXPECT_EQ(walk(data / "ohnekatalog.dbf", "pat_nr"), (std::vector<uint32_t>{4, 2, 3, 1}));
}

// A rebuild whose index file already holds byte for byte what the build
// writes keeps the file (the same inode); one that differs is written anew.
// The changes are made by the independent engine, behind this one's back.
TEST_F(IndexRebuild, AnIndexHoldingWhatTheBuildWritesIsKept) {
    // change is one Python statement run on the open table t, kept tells whether the index file
    // must survive, and order is the walk expected afterwards.
    struct Case { const char* what; const char* change; bool kept; std::vector<uint32_t> order; };
    // The script counts records from 0, so t[0] is record 1. Changing its pat_nr from 12 to 1
    // moves it to the front: 1, 2, 3. The deletion mark leaves the order at 2, 3, 1, since a
    // record marked deleted keeps its place in the index.
    const Case cases[] = {
        {"a field no tag reads", "with t[0] as r: r.art = 'X'", true, {2, 3, 1}},
        {"a record marked deleted", "dbf.delete(t[1])", true, {2, 3, 1}},
        {"a key", "with t[0] as r: r.pat_nr = 1", false, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dbf = data / "ohnekatalog.dbf";
        // Table and index are made afresh for each case, so that the change of one case does not
        // reach into the next.
        write_visits(dbf);
        {
            auto t = xbase::Table::open(dbf, {xbase::OpenMode::Exclusive});
            t.set_tags({xbase::parse_tag_clause("PAT_NR", "pat_nr", "")});
        }
        const auto r = testsupport::python(std::string("import sys, dbf\nt = dbf.Table(sys.argv[1]); t.open(dbf.READ_WRITE)\n") +
                                               c.change + "\nt.close()\n",
                                           {dbf.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Contents alone cannot tell a kept file from one replaced by an equal file, so the inode
        // numbers before and after are compared.
        struct stat st_before {}, st_after {};
        ASSERT_EQ(::stat(cdx_of(dbf).c_str(), &st_before), 0);
        const auto report = server.indexreorganisationupdate("ohnekatalog.dbf");
        EXPECT_TRUE(report.failures.empty());
        ASSERT_EQ(::stat(cdx_of(dbf).c_str(), &st_after), 0);
        EXPECT_EQ(st_after.st_ino == st_before.st_ino, c.kept);
        // A kept index must be right as well, so the walk is checked in all cases.
        EXPECT_EQ(walk(dbf, "pat_nr"), c.order);
    }
}

TEST_F(IndexRebuild, TableOrMaskRestrictsTheRebuild) {
    server.indexreorganisationupdate("EM\\MyForm");   // no extension, other case
    EXPECT_TRUE(fs::exists(cdx_of(data / "em/myform.dbf")));
    // The row for verlauf.dbf is in the same catalogue, so a missing index here shows that the
    // restriction held.
    EXPECT_FALSE(fs::exists(cdx_of(data / "verlauf.dbf")));

    // Naming the sensor tables asks for them, whatever the leave-out flag says.
    server.indexreorganisationupdate("cgms\\*.dbf", std::nullopt, true);
    EXPECT_EQ(tag_names(data / "CGMS/_a00000001.dbf"), (std::vector<std::string>{"ZEIT"}));
    EXPECT_EQ(tag_names(data / "CGMS/_a00000002.dbf"), (std::vector<std::string>{"ZEIT"}));
    EXPECT_FALSE(fs::exists(cdx_of(data / "verlauf.dbf")));
}

TEST_F(IndexRebuild, DirectoryArgumentReplacesTheDataDirectory) {
    const fs::path import = dir / "daten/KLINIK/import/praxis";
    // The import folder gets no catalogue of its own. Its verlauf.dbf has to match the row of that
    // name in the data directory's catalogue.
    write_visits(import / "verlauf.dbf");
    fs::remove_all(data / "CGMS");
    server.indexreorganisationupdate(std::nullopt, platform::to_windows(import));
    EXPECT_EQ(tag_names(import / "verlauf.dbf"), (std::vector<std::string>{"ART", "AUF_DAT"}))
        << "the data directory's catalogue, paths relative to the directory given";
    // The table of the same name in the data directory stays untouched, though it matches the same
    // row.
    EXPECT_FALSE(fs::exists(cdx_of(data / "verlauf.dbf")));
}

TEST_F(IndexRebuild, TableInUseIsAFailureNamingItAndTheOthersAreRebuilt) {
    // Opened in the default mode, which is enough to keep the rebuild from getting the table
    // exclusively.
    auto held = xbase::Table::open(data / "verlauf.dbf");
    try {
        server.indexreorganisationupdate();
        // FAIL leaves the test by a return and throws nothing, so the handler below cannot swallow
        // it.
        FAIL() << "a table that cannot be opened exclusively must be reported";
    } catch (const server::Error& e) {
        EXPECT_NE(std::string(e.what()).find("verlauf.dbf"), std::string::npos) << e.what();
        // The message names only tables that failed; one that was rebuilt must not appear in it.
        EXPECT_EQ(std::string(e.what()).find("myform"), std::string::npos) << e.what();
    }
    held.close();
    // The error is raised although other tables were done: one table in use does not stop the work
    // on the rest.
    EXPECT_TRUE(fs::exists(cdx_of(data / "em/myform.dbf")));
}

// What the rebuild is decided from the catalogue and the header before it
// opens anything exclusively: a table with nothing to write is no failure
// however it is held, and one whose header cannot be read is passed over.
TEST_F(IndexRebuild, TablesWithNothingToWriteOrAnUnreadableHeaderArePassedOver) {
    // With no row and no index this table has nothing to write, so even an exclusive hold on it
    // must not count as a failure.
    auto held = xbase::Table::open(data / "ohneindex.dbf", {xbase::OpenMode::Exclusive});
    // The length 4 belongs to the four escapes; with the filler the file has 64 bytes. The same
    // bytes go to two places to show that only the catalogue decides whether the damage is
    // reported.
    const std::string damaged = std::string("\x30\x7d\x01\x01", 4) + std::string(60, '\xff');
    testsupport::write_file(data / "import/diabetik.dbf", damaged);   // no row, no index
    testsupport::write_file(data / "em/myform.dbf", damaged);         // a row of its own
    const auto report = server.indexreorganisationupdate();
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(report.failures.empty()) << report.failures.front().reason;
    // Both damaged files are passed over, but only the one with a catalogue row is listed. The
    // other has nothing to build, so its header does not matter.
    ASSERT_EQ(report.unreadable.size(), 1u);
    EXPECT_EQ(report.unreadable[0].table.filename(), "myform.dbf");
    EXPECT_EQ(testsupport::read_file(data / "em/myform.dbf"), damaged) << "left as it was";
    EXPECT_FALSE(fs::exists(cdx_of(data / "ohneindex.dbf")));
    EXPECT_EQ(tag_names(data / "verlauf.dbf"), (std::vector<std::string>{"ART", "AUF_DAT"}));
}

// One failure is one line of fehler.txt and one message body.
TEST_F(IndexRebuild, FailedTablesAreNamedInOneLine) {
    auto verlauf = xbase::Table::open(data / "verlauf.dbf");        // catalogue tags
    auto eigener = xbase::Table::open(data / "ohnekatalog.dbf");    // tags of its own index
    try {
        server.indexreorganisationupdate();
        FAIL() << "tables with tags to write that are in use must be reported";
    } catch (const server::Error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.find_first_of("\r\n"), std::string::npos) << what;
        // The count and the names are taken from the same message: two tables are held and both
        // have tags to write.
        EXPECT_NE(what.find("2 table(s)"), std::string::npos) << what;
        // The test does not fix which table comes first. It takes both positions and looks for the
        // separator after the smaller one.
        const auto first = what.find("verlauf.dbf"), second = what.find("ohnekatalog.dbf");
        ASSERT_NE(first, std::string::npos) << what;
        ASSERT_NE(second, std::string::npos) << what;
        EXPECT_NE(what.find("; ", std::min(first, second)), std::string::npos) << what;
        // The search starts one character behind the first hit, so it finds a second mention only.
        // It needs the assertion above, because npos + 1 would wrap to 0.
        EXPECT_EQ(what.find("verlauf.dbf", first + 1), std::string::npos) << "each table named once: " << what;
    }
}

TEST_F(IndexRebuild, UnreadableClauseNamesTheRow) {
    // Replaces the catalogue from SetUp. The first row is valid and the second has a word in the
    // last column that is no known clause.
    write_catalogue(data / "system/indices.dbf", {{"verlauf.dbf", "auf_dat", "str(pat_nr,6)", ""},
                                                  {"verlauf.dbf", "art", "art", "absteigend"}});
    try {
        server.indexreorganisationupdate();
        FAIL();
    } catch (const server::Error& e) {
        const std::string what = e.what();
        // Rows are counted from 1, so the second one is row 2. The error ends the call instead of
        // dropping the tag.
        EXPECT_NE(what.find("row 2"), std::string::npos) << what;
        EXPECT_NE(what.find("art"), std::string::npos) << what;
    }
}

TEST_F(IndexRebuild, TagForAFieldTheTableLacksIsLeftOut) {
    // Only the first tag needs a field the table lacks. The second must still be built, and the
    // first must show up in skipped_tags rather than as a failure.
    write_catalogue(data / "system/indices.dbf", {{"verlauf.dbf", "neu", "str(neues_feld,4)", ""},
                                                  {"verlauf.dbf", "art", "art", ""}});
    const auto report = server.indexreorganisationupdate("verlauf.dbf");
    EXPECT_EQ(tag_names(data / "verlauf.dbf"), (std::vector<std::string>{"ART"}));
    ASSERT_EQ(report.skipped_tags.size(), 1u);
    EXPECT_NE(report.skipped_tags[0].find("neu"), std::string::npos);
}

}  // namespace

// A rebuild of many indexes in a few folders, killed at points spread over
// its run: every index file is then the old one or the one the rebuild
// writes, never a part of either, and the next rebuild brings every table
// to the index a whole run gives.
TEST(IndexRebuildKilled, EveryIndexFileIsOldOrNewAndTheNextRunFinishesIt) {
    TempDir dir;
    // pristine is only read once it is built; each run works on a fresh copy in work.
    const fs::path pristine = dir / "vorher", work = dir / "daten";
    std::vector<fs::path> tables;
    for (const char* folder : {"", "em/", "import/"}) {
        for (int n = 0; n < 4; ++n) {
            const fs::path dbf = pristine / (std::string(folder) + "tab" + std::to_string(n) + ".dbf");
            fs::create_directories(dbf.parent_path());
            auto t = xbase::Table::create(dbf, xbase::TableDef{{xbase::numeric_field("PAT_NR", 6),
                                                                 xbase::date_field("AUF_DAT"),
                                                                 xbase::char_field("ART", 1)}});
            // 7919 and 5000 share no factor, so the first 5000 numbers are all different and the
            // last 1000 repeat the first: keys come unsorted and with duplicates. The days stop at
            // 28, which keeps each date valid in every month. Adding n shifts the letters, so that
            // neighbouring tables differ.
            for (int i = 0; i < 6000; ++i)
                t.append({{"pat_nr", (i * 7919) % 5000}, {"auf_dat", xbase::Date::from_ymd(2000 + i % 20, 1 + i % 12, 1 + i % 28)},
                          {"art", std::string(1, "ASMIW"[(i + n) % 5])}});
            // The old index has a tag the catalogue does not name, so old and new files are sure
            // to differ.
            t.set_tags({xbase::parse_tag_clause("PAT_NR", "pat_nr", "")});
            // Relative paths let the same entry address a table in pristine and in work.
            tables.push_back(fs::relative(dbf, pristine));
        }
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& t : tables) {
        const std::string datei = platform::to_windows(t);
        rows.push_back({datei, "visit", "str(pat_nr,6)+dtos(auf_dat)", ""});
        rows.push_back({datei, "art", "art+dtos(auf_dat)", "desc"});
    }
    write_catalogue(pristine / "system/indices.dbf", rows);

    auto copy_pristine = [&] {
        // Removing the folder first also clears whatever a killed run left behind, and the copy
        // would fail on files that already exist.
        fs::remove_all(work);
        fs::copy(pristine, work, fs::copy_options::recursive);
    };
    auto rebuild = [&] {
        const auto catalog = server::IndexCatalog::load(work / "system/indices.dbf");
        const auto report = server::rebuild_indexes(work, catalog, std::nullopt, true);
        // rebuild_indexes returns failures in its report. Throwing turns them into exit status 1
        // in the child and into a test failure in the parent.
        if (!report.failures.empty()) throw std::runtime_error(report.failures.front().reason);
    };
    // Runs the rebuild in a child, killed after `delay` unless it ended
    // before: its exit status, or -1 when killed.
    auto run_and_kill = [&](std::chrono::microseconds delay) {
        const pid_t pid = ::fork();
        // The child must leave through _exit. A normal return would run the rest of the test a
        // second time and let the destructor of TempDir delete the directory under the parent.
        if (pid == 0) {
            try {
                rebuild();
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            // With WNOHANG the call returns 0 while the child still runs, so a child that ends
            // early is collected here and the kill is skipped.
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ::usleep(200);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // The child may end between the last poll and the kill. It is not yet collected then, so
        // its process number is still its own, and its real exit status is returned.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::map<fs::path, std::string> old_cdx, new_cdx;
    for (const auto& t : tables) old_cdx[t] = testsupport::read_file(cdx_of(pristine / t));
    copy_pristine();
    const auto start = std::chrono::steady_clock::now();
    // The whole run goes through the same fork and polling as the killed ones, so the time
    // measured fits the delays derived from it. The 60 seconds are only an upper limit; a kill
    // gives -1 and fails here.
    ASSERT_EQ(run_and_kill(std::chrono::seconds(60)), 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    for (const auto& t : tables) {
        new_cdx[t] = testsupport::read_file(cdx_of(work / t));
        // If both files were equal, the check for old or new below would prove nothing.
        ASSERT_NE(new_cdx[t], old_cdx[t]) << t;
    }
    const int points = 12;
    for (int k = 1; k <= points; ++k) {
        SCOPED_TRACE("killed at " + std::to_string(k) + "/" + std::to_string(points));
        copy_pristine();
        // For a run of 240 ms the kills fall at 20, 40 and so on up to 240 ms. The status is
        // ignored, since a late child may finish before its kill.
        run_and_kill(took * k / points);
        for (const auto& t : tables) {
            const std::string now = testsupport::read_file(cdx_of(work / t));
            EXPECT_TRUE(now == old_cdx[t] || now == new_cdx[t]) << t;
        }
        // Runs in the test process on what the kill left, without a fresh copy, so leftovers of
        // the broken run must not disturb it.
        rebuild();
        for (const auto& t : tables) EXPECT_EQ(testsupport::read_file(cdx_of(work / t)), new_cdx[t]) << t;
    }
}

// A directory of many tables, rebuilt at once: the report and the index
// files are those of each table rebuilt alone, in the order of the tables,
// however the work on them is spread: tags left out for a field a table
// lacks, tables in use elsewhere, a table whose header is damaged.
TEST(IndexRebuildMany, TheDirectoryGivesWhatEachTableAloneGives) {
    TempDir dir;
    const fs::path pristine = dir / "vorher";
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    for (const char* folder : {"", "em/"}) {
        for (int n = 0; n < 12; ++n) {
            // Numbers 10 to 21 all have two digits, so sorting by name and by number agree. The
            // lists compared below depend on the order.
            const std::string rel = std::string(folder) + "t" + std::to_string(10 + n) + ".dbf";
            const fs::path dbf = pristine / rel;
            fs::create_directories(dbf.parent_path());
            std::vector<xbase::FieldDef> fields = {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT")};
            // Tables 0, 3, 6 and 9 of each folder lack ART, though each has a catalogue row for
            // it: eight tags to be left out.
            if (n % 3) fields.push_back(xbase::char_field("ART", 1));
            auto t = xbase::Table::create(dbf, xbase::TableDef{fields});
            // From 300 to 3600 records, so the tables take unequal time and may finish in another
            // order than they are listed.
            for (int i = 0; i < 300 * (n + 1); ++i) {
                auto r = t.append({{"pat_nr", (i * 31) % 97}, {"auf_dat", xbase::Date::from_ymd(2001 + i % 9, 1 + i % 12, 1 + i % 27)}});
                if (n % 3) r.set("art", std::string(1, "ASM"[i % 3]));
            }
            names.push_back(rel);
            const std::string datei = platform::to_windows(fs::path(rel));
            rows.push_back({datei, "visit", "str(pat_nr,6)+dtos(auf_dat)", ""});
            rows.push_back({datei, "art", "art", "desc"});
        }
    }
    // Overwrites a finished table that has catalogue rows, so it must be reported as unreadable.
    // It is entry 17 of names and not among those held open.
    testsupport::write_file(pristine / "em/t15.dbf", std::string("\x30\x7d\x01\x01", 4) + std::string(60, '\xff'));
    write_catalogue(pristine / "system/indices.dbf", rows);

    // What a rebuild reports, paths relative to its directory.
    struct Findings {
        size_t rebuilt = 0;
        std::vector<std::string> failed, unreadable, skipped;
        // Appends in call order, so the sum over single runs has the order of names, as the whole
        // run must.
        void add(const Findings& o) {
            rebuilt += o.rebuilt;
            failed.insert(failed.end(), o.failed.begin(), o.failed.end());
            unreadable.insert(unreadable.end(), o.unreadable.begin(), o.unreadable.end());
            skipped.insert(skipped.end(), o.skipped.begin(), o.skipped.end());
        }
    };
    auto run = [&](const fs::path& root, const std::optional<std::string>& table) {
        // Tables in use elsewhere: every fifth.
        std::vector<xbase::Table> held;
        // Takes entries 4, 9, 14 and 19 of 24. They stay open until the lambda returns, past the
        // rebuild, and are released before the next run.
        for (size_t i = 4; i < names.size(); i += 5) held.push_back(xbase::Table::open(root / names[i]));
        const auto catalog = server::IndexCatalog::load(root / "system/indices.dbf");
        const auto report = server::rebuild_indexes(root, catalog, table, true);
        auto relative = [&](std::string text) {
            // The two roots differ, so their prefix is cut from each text, wherever it occurs,
            // before comparing. Each pass shortens the text, which ends the loop.
            for (size_t at; (at = text.find(root.string() + "/")) != std::string::npos;) text.erase(at, root.string().size() + 1);
            return text;
        };
        Findings f;
        f.rebuilt = report.rebuilt;
        for (const auto& x : report.failures) f.failed.push_back(relative(x.table.string() + ": " + x.reason));
        for (const auto& x : report.unreadable) f.unreadable.push_back(relative(x.table.string()));
        for (const auto& x : report.skipped_tags) f.skipped.push_back(relative(x));
        return f;
    };
    const fs::path whole = dir / "ganz", alone = dir / "einzeln";
    fs::copy(pristine, whole, fs::copy_options::recursive);
    fs::copy(pristine, alone, fs::copy_options::recursive);
    const Findings at_once = run(whole, std::nullopt);
    Findings one_by_one;
    // All single runs share one directory and hold the same four tables open, so each table meets
    // the same conditions as in the whole run.
    for (const std::string& name : names) one_by_one.add(run(alone, platform::to_windows(fs::path(name))));
    EXPECT_EQ(at_once.rebuilt, one_by_one.rebuilt);
    EXPECT_EQ(at_once.failed, one_by_one.failed);
    EXPECT_EQ(at_once.unreadable, one_by_one.unreadable);
    EXPECT_EQ(at_once.skipped, one_by_one.skipped);
    EXPECT_EQ(at_once.failed.size(), 4u);
    // Entry 9 is both held open and without ART. Its left-out tag is counted too, which makes
    // eight: tags are sorted out even for a table that then fails.
    EXPECT_EQ(at_once.skipped.size(), 8u);
    for (const std::string& name : names) {
        const fs::path cdx = fs::path(name).replace_extension(".cdx");
        // The tables start without an index, so those in use or damaged have none in either
        // directory.
        ASSERT_EQ(fs::exists(whole / cdx), fs::exists(alone / cdx)) << name;
        if (fs::exists(whole / cdx)) EXPECT_EQ(testsupport::read_file(whole / cdx), testsupport::read_file(alone / cdx)) << name;
    }
}
