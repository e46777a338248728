// dbftool as support staff use it: paths as the update prints them, a missing
// table told apart from a damaged one, repair with the originals kept, and
// the dump and structure forms other tools read.
#include <gtest/gtest.h>

#include <regex>

#include "support/test_support.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run;
using testsupport::RunResult;
using testsupport::write_file;
using xbase::Table;

std::string dbftool() { return testsupport::bin("dbftool").string(); }

// An installation root with one visit table in daten/KLIN02/: three visits,
// the second deleted, a name with a comma and quotes, a memo and an index.
class Dbftool : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so damage done by one test does not reach the next.
    // The tags are set before the rows are added, one on a plain field and one on an expression.
    void SetUp() override {
        fs::create_directories(dir_ / "daten/KLIN02");
        Table t = Table::create(table(), xbase::TableDef{.fields = {xbase::numeric_field("PAT_NR", 6),
                                                                     xbase::char_field("NAME", 20),
                                                                     xbase::date_field("AUF_DAT"),
                                                                     xbase::memo_field("BEFUND")}});
        xbase::TagDef nummer, name;
        nummer.name = nummer.expression = "PAT_NR";
        name.name = "NAME";
        name.expression = "UPPER(NAME)";
        t.set_tags({nummer, name});
        // The names are written as Windows-1252 bytes, 0xFC for ü and 0xDF for ß; the tests expect
        // them as UTF-8 in the tool's output.
        t.append({{"PAT_NR", 7.0}, {"NAME", "M\xFCller, \"Max\""}, {"AUF_DAT", xbase::Date::from_ymd(2024, 3, 1)},
                  {"BEFUND", "gut"}});
        t.append({{"PAT_NR", 8.0}, {"NAME", "Weg"}});
        t.append({{"PAT_NR", 9.0}, {"NAME", "Gro\xDF"}, {"BEFUND", "Zeile 1\nZeile 2"}});
        // This only marks the record: it stays in the file, which is why the tests count 3
        // records.
        t.record(2).remove();
    }
    fs::path table() const { return dir_ / "daten/KLIN02/verlauf.dbf"; }
    // Takes the arguments by value because the program's path is put in front of them. Relative
    // paths such as daten\KLIN02\verlauf are meant from the temporary root passed to run.
    RunResult tool(std::vector<std::string> args) const {
        args.insert(args.begin(), dbftool());
        return run(args, dir_.path());
    }
    // Sets the header's record count behind the engine's back.
    void set_record_count(uint32_t n) const {
        std::string bytes = read_file(table());
        // The count lies in bytes 4 to 7 of the header, lowest byte first, so 2 is written as 02
        // 00 00 00. The records and the file size stay as they are.
        for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        write_file(table(), bytes);
    }

    testsupport::TempDir dir_;
};

TEST_F(Dbftool, FindsTablesAsTheUpdatePrintsThemAndTellsMissingFromDamaged) {
    // The header takes 32 bytes plus 32 for each of the four fields, so a cut after 100 bytes
    // falls among the field descriptions.
    write_file(dir_ / "daten/KLIN02/kaputt.dbf", read_file(table()).substr(0, 100));
    struct Fall {
        std::vector<std::string> args;
        int exit;
        std::string out, err;   // what they hold ("" for nothing to look for)
    };
    // Exit code 0 means done, 1 a problem with the table or a field, 2 a wrong command line. A
    // missing table is named as it was typed. For a damaged one check reports on standard output,
    // as its result, while dump reports on standard error.
    const std::vector<Fall> faelle = {
        {{"structure", "daten\\KLIN02\\verlauf.dbf"}, 0, "records:      3", ""},
        {{"structure", "DATEN\\klin02\\VERLAUF.DBF"}, 0, "records:      3", ""},
        {{"structure", "daten/Klin02/verlauf"}, 0, "records:      3", ""},
        {{"check", "daten\\KLIN02\\verlauf"}, 0, "OK: 3 records", ""},
        {{"dump", table().string()}, 0, "\"recno\":3", ""},
        {{"check", "daten\\KLIN02\\fehlt.dbf"}, 1, "", "no such table: daten\\KLIN02\\fehlt.dbf"},
        {{"dump", "daten\\KLIN02\\fehlt"}, 1, "", "no such table: daten\\KLIN02\\fehlt"},
        {{"check", "daten\\KLIN02"}, 1, "", "is a folder"},
        {{"check", "daten\\KLIN02\\kaputt.dbf"}, 1, "DAMAGED", ""},
        {{"dump", "daten\\KLIN02\\kaputt.dbf"}, 1, "", "damaged table header"},
        {{"dump", "--deleted=maybe", "daten\\KLIN02\\verlauf"}, 2, "", "--deleted takes yes, no or only"},
        {{"dump", "--fields", "NAME,NOPE", "daten\\KLIN02\\verlauf"}, 1, "", "no field NOPE"},
        {{"keys", "daten\\KLIN02\\verlauf"}, 2, "", "usage: dbftool keys FILE TAG"},
    };
    for (const Fall& f : faelle) {
        std::string was;
        for (const auto& a : f.args) was += " " + a;
        auto r = tool(f.args);
        EXPECT_EQ(r.exit_code, f.exit) << was << "\n" << r.out << r.err;
        // Searching for an empty string succeeds at position 0, so a case that leaves out or err
        // empty checks nothing there.
        EXPECT_NE(r.out.find(f.out), std::string::npos) << was << "\n" << r.out;
        EXPECT_NE(r.err.find(f.err), std::string::npos) << was << "\n" << r.err;
        // A mistyped path must not alarm anyone about damage, so the word may not appear for the
        // missing table.
        if (was.find("fehlt") != std::string::npos) {
            EXPECT_EQ(r.out.find("DAMAGED"), std::string::npos) << was;
        }
    }
}

// The header says 2 while the file has room for 3 records. Check has to find this and name the
// repair command, repair has to correct the count, and a second repair has to find nothing.
TEST_F(Dbftool, RepairSetsTheRecordCountFromTheFileSizeAndKeepsTheOriginals) {
    set_record_count(2);
    // Read after the damage was done, since the kept copy has to equal the table as repair found
    // it.
    const std::string beschaedigt = read_file(table());
    const std::string memo = read_file(dir_ / "daten/KLIN02/verlauf.fpt");
    auto check = tool({"check", "daten\\KLIN02\\verlauf"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_NE(check.out.find("record count 2 is smaller"), std::string::npos) << check.out;
    // The path comes back as it was typed, without .dbf here; the line break in the expected text
    // makes sure nothing follows it, so the command can be copied.
    EXPECT_NE(check.out.find("can be repaired from the file size: dbftool repair daten\\KLIN02\\verlauf\n"),
              std::string::npos) << check.out;
    auto dump = tool({"dump", "daten\\KLIN02\\verlauf"});
    EXPECT_NE(dump.err.find("dbftool repair daten\\KLIN02\\verlauf"), std::string::npos) << dump.err;

    auto repair = tool({"repair", "daten\\KLIN02\\verlauf"});
    EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
    // Memo and index are kept along with the table, although the wrong count is in the .dbf alone.
    EXPECT_NE(repair.out.find("original files kept as verlauf.dbf.bak, verlauf.fpt.bak, verlauf.cdx.bak"),
              std::string::npos) << repair.out;
    EXPECT_NE(repair.out.find("record count set to 3"), std::string::npos) << repair.out;
    EXPECT_EQ(read_file(dir_ / "daten/KLIN02/verlauf.dbf.bak"), beschaedigt);
    EXPECT_EQ(read_file(dir_ / "daten/KLIN02/verlauf.fpt.bak"), memo);

    // The independent engine reads the repaired table.
    auto py = testsupport::python(R"(
import dbf, sys
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print(len(t))
for r in t:
    print('%d|%s|%s|%s' % (r['pat_nr'], r['name'].rstrip(), dbf.is_deleted(r), r['befund'].replace('\n', '/')))
t.close()
)", {table().string()});
    // Stops here if the script failed, as its output would then say nothing about the table.
    ASSERT_EQ(py.exit_code, 0) << py.err;
    // The third record is back, the second still carries its deletion mark, and the memo's line
    // break is shown as a slash by the script.
    EXPECT_EQ(py.out, "3\n7|M\xC3\xBCller, \"Max\"|False|gut\n8|Weg|True|\n9|Gro\xC3\x9F|False|Zeile 1/Zeile 2\n");

    // Nothing more to do: no second copy.
    auto again = tool({"repair", "daten/klin02/VERLAUF.dbf"});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_NE(again.out.find("nothing to repair"), std::string::npos) << again.out;
    // A repair that changes nothing must not leave copies either; the first .bak files would
    // otherwise be followed by .bak2.
    EXPECT_FALSE(fs::exists(dir_ / "daten/KLIN02/verlauf.dbf.bak2"));
}

// Changing a name behind the index leaves its key out of step with the record. The table itself is
// readable, so rebuilding the tags is enough.
TEST_F(Dbftool, RepairRebuildsAnIndexThatNoLongerMatchesWithoutOverwritingAnEarlierCopy) {
    write_file(dir_ / "daten/KLIN02/verlauf.cdx.bak", "an earlier copy");
    std::string bytes = read_file(table());
    // The header length is a 16-bit number in bytes 8 and 9, low byte first. The casts matter
    // where char is signed: a length of 424 lies as A8 01, and A8 would otherwise count as
    // negative and spoil the sum.
    const size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    // Past the header come one byte for the deletion flag and six for PAT_NR, then NAME begins.
    // The M becomes a Q while the index still holds the key for the old name.
    bytes[header + 1 + 6] = 'Q';   // first letter of the first name
    write_file(table(), bytes);
    auto check = tool({"check", "daten\\KLIN02\\verlauf.dbf"});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_NE(check.out.find("the index can be repaired by rebuilding its tags: dbftool repair daten\\KLIN02\\verlauf.dbf"),
              std::string::npos) << check.out;
    auto repair = tool({"repair", "daten\\KLIN02\\verlauf.dbf"});
    EXPECT_EQ(repair.exit_code, 0) << repair.out << repair.err;
    // Only verlauf.cdx.bak was taken, yet all three copies get .bak2, so the files of one repair
    // can be told by their common ending.
    EXPECT_NE(repair.out.find("verlauf.dbf.bak2, verlauf.fpt.bak2, verlauf.cdx.bak2"), std::string::npos) << repair.out;
    EXPECT_NE(repair.out.find("rebuilt 2 tag(s)"), std::string::npos) << repair.out;
    EXPECT_EQ(read_file(dir_ / "daten/KLIN02/verlauf.cdx.bak"), "an earlier copy");
    // The altered name stays in the table; it is the index that now agrees with it.
    EXPECT_EQ(tool({"check", "daten\\KLIN02\\verlauf.dbf"}).exit_code, 0);
}

// Neither the file size nor the index tells what a wrong deletion flag should have been, so repair
// has to refuse, exit with 1 and leave the file byte for byte as it was, without making a copy.
TEST_F(Dbftool, RepairLeavesDamageItCannotMendAlone) {
    std::string bytes = read_file(table());
    const size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    // The flag is the first byte of a record, so the first record's lies directly behind the
    // header.
    bytes[header] = 'X';   // a deletion flag that is neither blank nor '*'
    write_file(table(), bytes);
    auto repair = tool({"repair", "daten\\KLIN02\\verlauf"});
    EXPECT_EQ(repair.exit_code, 1);
    EXPECT_NE(repair.out.find("cannot mend"), std::string::npos) << repair.out;
    EXPECT_NE(repair.out.find("nothing was changed"), std::string::npos) << repair.out;
    EXPECT_EQ(read_file(table()), bytes);
    EXPECT_FALSE(fs::exists(dir_ / "daten/KLIN02/verlauf.dbf.bak"));
}

// Compares the whole output, so order, quoting and line ends count too. Each case reads the same
// three records with other options.
TEST_F(Dbftool, DumpChoosesFieldsRecordsAndForm) {
    struct Fall {
        std::vector<std::string> options;
        std::string out;
    };
    // Fields come in the order asked for, under the table's own names, whatever the case typed. In
    // CSV the _deleted column is there when deleted records are included and missing with
    // --deleted=no. A comma, quote or line break puts the value in quotes, and inner quotes are
    // doubled. A missing date is an empty value. Without --trim, "Weg" keeps its blanks up to the
    // field length of 20.
    const std::vector<Fall> faelle = {
        {{"--csv", "--fields", "name,PAT_NR", "--trim"},
         "_deleted,NAME,PAT_NR\n"
         "F,\"M\xC3\xBCller, \"\"Max\"\"\",7\n"
         "T,Weg,8\n"
         "F,Gro\xC3\x9F,9\n"},
        {{"--csv", "--fields=befund,auf_dat", "--deleted=no"},
         "BEFUND,AUF_DAT\n"
         "gut,2024-03-01\n"
         "\"Zeile 1\nZeile 2\",\n"},
        {{"--deleted=only", "--fields", "PAT_NR,NAME"},
         "{\"recno\":2,\"deleted\":true,\"values\":{\"PAT_NR\":8,\"NAME\":\"Weg                 \"}}\n"},
        {{"--deleted=no", "--trim", "--fields", "NAME"},
         "{\"recno\":1,\"deleted\":false,\"values\":{\"NAME\":\"M\xC3\xBCller, \\\"Max\\\"\"}}\n"
         "{\"recno\":3,\"deleted\":false,\"values\":{\"NAME\":\"Gro\xC3\x9F\"}}\n"},
    };
    for (const Fall& f : faelle) {
        std::vector<std::string> args{"dump"};
        args.insert(args.end(), f.options.begin(), f.options.end());
        args.push_back("daten\\KLIN02\\verlauf");
        auto r = tool(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, f.out) << f.options[0];
    }
    // Other tools read the CSV as it is meant.
    auto csv = tool({"dump", "--csv", "--trim", "daten\\KLIN02\\verlauf"});
    // The file goes through Python's own CSV reader, so the quoting is judged by another program
    // and not just by the expected text above.
    write_file(dir_ / "v.csv", csv.out);
    auto py = testsupport::python(R"(
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding='utf-8', newline='')))
print(len(rows), rows[0]['NAME'], repr(rows[2]['BEFUND']), rows[1]['_deleted'])
)", {(dir_ / "v.csv").string()});
    // Three rows although the memo spans two lines: the break inside the quotes belongs to the
    // value, and repr shows it as \n.
    EXPECT_EQ(py.out, "3 M\xC3\xBCller, \"Max\" 'Zeile 1\\nZeile 2' T\n") << py.err;
}

TEST_F(Dbftool, StructureAsJson) {
    auto r = tool({"structure", "--json", "daten\\KLIN02\\verlauf"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    write_file(dir_ / "s.json", r.out);
    auto py = testsupport::python(R"(
import json, sys
s = json.load(open(sys.argv[1]))
print(s['records'], s['code_page'], s['memo']['file'], s['index']['file'], s['index_flag'])
print(' '.join('%s:%s%d.%d' % (f['name'], f['type'], f['length'], f['decimals']) for f in s['fields']))
)", {(dir_ / "s.json").string()});
    // Each field reads as name, type, length and decimals, so PAT_NR:N6.0 is a number of six
    // digits with no decimals. The record count includes the deleted one, and the memo and index
    // files are given by name without a folder.
    EXPECT_EQ(py.out, "3 1252 verlauf.fpt verlauf.cdx True\nPAT_NR:N6.0 NAME:C20.0 AUF_DAT:D8.0 BEFUND:M4.0\n") << py.err;
}

// Help that was asked for goes to standard output with exit code 0; a call without a command gets
// the usage on standard error with 2.
TEST(DbftoolCommandLine, HelpListsEveryCommandAndMarksThoseThatChangeFiles) {
    auto help = run({dbftool(), "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    // The line breaks at both ends pin the whole line, so an added option or a changed mark fails
    // the test. The star stands at reindex and repair, which write to files.
    for (const char* line : {"\n  structure [--json] FILE\n", "\n  dump [--csv] [--fields a,b,c] [--trim] [--deleted=yes|no|only] FILE\n",
                             "\n  check FILE\n", "\n  tags FILE\n", "\n  keys FILE TAG\n", "\n* reindex FILE\n",
                             "\n* repair FILE\n"})
        EXPECT_NE(help.out.find(line), std::string::npos) << line << help.out;
    auto version = run({dbftool(), "--version"});
    EXPECT_EQ(version.exit_code, 0);
    // regex_match has to cover the entire output, so nothing may stand before the name or after
    // the line break; the part with the commit may be missing.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("dbftool [0-9]+\\.[0-9]+\\.[0-9]+( \\(commit [0-9a-f+a-z]+\\))?\n")))
        << version.out;
    auto none = run({dbftool()});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_NE(none.err.find("usage: dbftool"), std::string::npos);
    auto unknown = run({dbftool(), "pack", "x.dbf"});
    EXPECT_EQ(unknown.exit_code, 2);
    // There is no x.dbf here, yet the complaint is about the command: it is judged before the file
    // is looked for.
    EXPECT_NE(unknown.err.find("unknown command 'pack'"), std::string::npos);
}

}  // namespace
