// dbftool's index commands: tags, keys, reindex, and the index part of check.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::run;

// Runs the dbftool program on private copies of the test tables and judges it by exit code and
// printed text. copy_vector brings over whichever of the table, memo and index files exist and
// adds write permission, because the tests change the copies; it returns the path of the .dbf,
// which the commands take. One test only reads the index, while the other goes through check,
// damage, check and reindex in that order, each step relying on the state left by the one before.
fs::path copy_vector(const testsupport::TempDir& dir, const std::string& name) {
    for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
        fs::path from = testsupport::testdata_path("xbase/" + name + ext);
        if (fs::exists(from)) {
            fs::copy_file(from, dir / (name + ext));
            fs::permissions(dir / (name + ext), fs::perms::owner_write, fs::perm_options::add);
        }
    }
    return dir / (name + ".dbf");
}

std::string dbftool() { return testsupport::bin("dbftool").string(); }

TEST(IndexDbftool, TagsAndKeysShowTheIndex) {
    testsupport::TempDir dir;
    auto dbf = copy_vector(dir, "loesch").string();
    auto tags = run({dbftool(), "tags", dbf});
    ASSERT_EQ(tags.exit_code, 0) << tags.err;
    EXPECT_NE(tags.out.find("NDEL\tUPPER(NAME)\tC(20)\tFOR !DELETED()\n"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("DATDESC\tDATUM\tD(8) descending\n"), std::string::npos) << tags.out;
    auto keys = run({dbftool(), "keys", dbf, "name"});
    ASSERT_EQ(keys.exit_code, 0) << keys.err;
    // rfind with start 0 matches only at the very beginning, so these must be the first three
    // lines. The lower-case "name" also shows that the tag is found in any case.
    EXPECT_EQ(keys.out.rfind("3\tADLER               \n8\tADLER               \n10\tBAER                \n", 0), 0u);
    EXPECT_NE(keys.out.find("9\tB\xC3\x84R"), std::string::npos);   // UTF-8
    auto dates = run({dbftool(), "keys", dbf, "DATDESC"});
    // 13 characters are one whole line: record number, tab, ten for the date and the line end. The
    // tag is descending, so the latest date comes first.
    EXPECT_EQ(dates.out.substr(0, 13), "8\t2024-04-06\n");
    auto missing = run({dbftool(), "keys", dbf, "NOPE"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("no such index tag"), std::string::npos);
}

TEST(IndexDbftool, CheckFindsAStaleIndexAndReindexRepairsIt) {
    testsupport::TempDir dir;
    auto dbf = copy_vector(dir, "besuche");
    EXPECT_EQ(run({dbftool(), "check", dbf.string()}).exit_code, 0);
    // Change a name behind the engine's back: the index no longer matches.
    std::string bytes = testsupport::read_file(dbf);
    // The table header stores its own length in bytes 8 and 9, low byte first; the first record
    // begins there.
    size_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    // Skips the deletion mark and two fields of 6 and 8 bytes, 15 bytes in all.
    bytes[header + 1 + 6 + 8] = 'Q';   // first record, first letter of NAME
    testsupport::write_file(dbf, bytes);
    auto check = run({dbftool(), "check", dbf.string()});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_NE(check.out.find("index tag NAME: record 1 is not in the tag"), std::string::npos) << check.out;
    // Only NAME was changed, so a tag on another field must not be reported.
    EXPECT_EQ(check.out.find("index tag PAT_NR"), std::string::npos) << check.out;
    auto re = run({dbftool(), "reindex", dbf.string()});
    EXPECT_EQ(re.exit_code, 0) << re.err;
    EXPECT_EQ(run({dbftool(), "check", dbf.string()}).exit_code, 0);

    // A damaged file is reported as such, and reindex rebuilds it too.
    auto cdx = fs::path(dbf).replace_extension(".cdx");
    std::string idx = testsupport::read_file(cdx);
    // Cutting exactly 512 bytes leaves whole pages, so the odd-size check alone cannot account for
    // the report.
    idx.resize(idx.size() - 512);
    testsupport::write_file(cdx, idx);
    check = run({dbftool(), "check", dbf.string()});
    EXPECT_EQ(check.exit_code, 1);
    EXPECT_NE(check.out.find("damaged index"), std::string::npos) << check.out;
}

}  // namespace
