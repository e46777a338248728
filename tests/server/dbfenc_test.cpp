// dbfenc: in-place encryption and decryption of a table with its memo file,
// the key check, and what a kill at each point of the replacement leaves.
#include <gtest/gtest.h>

#include <map>

#include "support/test_support.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;

const std::string kKey = "Schl\xfc" "ssel mit 35 Zeichen: 0123456789abcdef";

// A folder's files and their contents.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = read_file(e.path());
    return files;
}

testsupport::RunResult dbfenc(const fs::path& table, const std::string& key, const std::string& mode,
                              const std::string& kill_at = "") {
    std::vector<std::string> argv;
    if (!kill_at.empty()) argv = {"/usr/bin/env", "DBFENC_TEST_KILL_AT=" + kill_at};
    argv.push_back(testsupport::bin("dbfenc").string());
    argv.insert(argv.end(), {table.string(), key, mode});
    return run(argv);
}

// Copies a table of the shared vectors (with its memo and index files) into `dir`.
fs::path copy_table(const std::string& stem, const fs::path& dir) {
    fs::path dbf;
    for (const auto& e : fs::directory_iterator(testsupport::testdata_path("xbase"))) {
        if (e.path().stem() != stem) continue;
        fs::copy_file(e.path(), dir / e.path().filename());
        fs::permissions(dir / e.path().filename(), fs::perms::owner_write, fs::perm_options::add);
        if (e.path().extension() == ".dbf") dbf = dir / e.path().filename();
    }
    return dbf;
}

bool starts_with_magic(const std::string& bytes) { return bytes.rfind("\xE5NXENC", 0) == 0; }

class DbfencRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(DbfencRoundTrip, EncryptsTableAndMemoAndRestoresThemByteForByte) {
    TempDir dir;
    const fs::path dbf = copy_table(GetParam(), dir.path());
    const auto plain = snapshot(dir.path());

    auto r = dbfenc(dbf, kKey, "1");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto encrypted = snapshot(dir.path());
    ASSERT_EQ(encrypted.size(), plain.size()) << "no temporary or pending file may stay behind";
    for (const auto& [name, bytes] : encrypted) {
        const bool table_or_memo = fs::path(name).extension() != ".cdx";
        EXPECT_EQ(starts_with_magic(bytes), table_or_memo) << name;
        if (table_or_memo) EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xE5u) << name;
        else EXPECT_EQ(bytes, plain.at(name)) << "the index file is not touched: " << name;
    }

    r = dbfenc(dbf, kKey, "0");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(snapshot(dir.path()), plain);
}

// A FoxPro table with .fpt memo, a dBASE table with .dbt memo, one without memo.
INSTANTIATE_TEST_SUITE_P(Tables, DbfencRoundTrip, ::testing::Values("fox26", "dbase3m", "dbase3"));

TEST(Dbfenc, WrongKeyOrChangedFileFailsAndLeavesEverythingAsItWas) {
    TempDir dir;
    const fs::path dbf = copy_table("fox26", dir.path());
    ASSERT_EQ(dbfenc(dbf, kKey, "1").exit_code, 0);
    const auto encrypted = snapshot(dir.path());

    auto r = dbfenc(dbf, kKey + "x", "0");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(snapshot(dir.path()), encrypted);
    EXPECT_EQ(r.err.find(kKey), std::string::npos) << "the key must not appear in messages";

    // One changed byte in the memo's ciphertext: the table must not be
    // decrypted without its memo.
    const fs::path memo = dir / "fox26.fpt";
    std::string bytes = read_file(memo);
    bytes[bytes.size() / 2] ^= 0x01;
    testsupport::write_file(memo, bytes);
    const auto tampered = snapshot(dir.path());
    r = dbfenc(dbf, kKey, "0");
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(snapshot(dir.path()), tampered);
}

// dbfenc with the key on standard input ("-"), as noxupdate starts it.
testsupport::RunResult dbfencMitEingabe(const fs::path& table, const std::string& key, const std::string& mode) {
    return run({"/bin/sh", "-c", "printf '%s\\n' \"$1\" | \"$2\" \"$3\" - \"$4\"", "sh", key,
                testsupport::bin("dbfenc").string(), table.string(), mode});
}

// The check mode reads and authenticates the whole table and memo and
// writes nothing; a wrong key has an exit status of its own. A decryption
// keeps the files' permissions (the plain temporaries are the owner's only
// while they are written).
TEST(Dbfenc, KeyOnStandardInputCheckModeAndPermissions) {
    TempDir dir;
    const fs::path dbf = copy_table("fox26", dir.path());
    const auto plain = snapshot(dir.path());
    ASSERT_EQ(dbfenc(dbf, kKey, "1").exit_code, 0);
    const fs::path memo = dir / "fox26.fpt";
    for (const fs::path& p : {dbf, memo}) fs::permissions(p, static_cast<fs::perms>(0640));
    const auto encrypted = snapshot(dir.path());

    auto r = dbfencMitEingabe(dbf, kKey, "2");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(snapshot(dir.path()), encrypted);
    r = dbfencMitEingabe(dbf, kKey + "x", "2");
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_EQ(snapshot(dir.path()), encrypted);

    r = dbfencMitEingabe(dbf, kKey, "0");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(snapshot(dir.path()), plain);
    for (const fs::path& p : {dbf, memo}) EXPECT_EQ(fs::status(p).permissions(), static_cast<fs::perms>(0640)) << p;
}

TEST(Dbfenc, PlainTableCountsAsDecrypted) {
    TempDir dir;
    const fs::path dbf = copy_table("fox26", dir.path());
    const auto plain = snapshot(dir.path());
    auto r = dbfenc(dbf, kKey, "0");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(snapshot(dir.path()), plain);
}

TEST(Dbfenc, WrongArgumentsShowUsage) {
    TempDir dir;
    const fs::path dbf = copy_table("fox26", dir.path());
    const std::string prog = testsupport::bin("dbfenc").string();
    for (const auto& argv : std::vector<std::vector<std::string>>{
             {prog}, {prog, dbf.string(), kKey}, {prog, dbf.string(), kKey, "9"}, {prog, dbf.string(), "", "0"},
             {prog, dbf.string(), kKey, "0", "extra"}}) {
        auto r = run(argv);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
}

TEST(Dbfenc, TableInUseIsLeftAlone) {
    TempDir dir;
    const fs::path dbf = copy_table("fox26", dir.path());
    const auto plain = snapshot(dir.path());
    auto held = xbase::Table::open(dbf);
    const auto r = dbfenc(dbf, kKey, "1");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
    held.close();
    EXPECT_EQ(snapshot(dir.path()), plain);
}

TEST(Dbfenc, MissingTableFails) {
    TempDir dir;
    EXPECT_EQ(dbfenc(dir / "fehlt.dbf", kKey, "0").exit_code, 1);
}

// A kill at any point of the replacement never leaves a plain table beside
// an encrypted memo, never a torn file, and the next run completes the work.
struct KillCase {
    const char* mode;
    const char* point;
};

class DbfencKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(DbfencKill, LeavesARecoverablePair) {
    const auto [mode, point] = GetParam();
    TempDir dir;
    const fs::path dbf = copy_table("fox26", dir.path());
    const fs::path memo = dir / "fox26.fpt";
    const std::string plain_dbf = read_file(dbf), plain_memo = read_file(memo);
    if (std::string(mode) == "0") ASSERT_EQ(dbfenc(dbf, kKey, "1").exit_code, 0);
    const std::string before_dbf = read_file(dbf), before_memo = read_file(memo);

    auto r = dbfenc(dbf, kKey, mode, point);
    ASSERT_EQ(r.exit_code, 128 + 9) << "the kill hook did not fire: " << r.err;

    const std::string after_dbf = read_file(dbf), after_memo = read_file(memo);
    if (after_dbf == plain_dbf) EXPECT_EQ(after_memo, plain_memo) << "plain table beside an encrypted memo";
    EXPECT_TRUE(after_dbf == before_dbf || after_dbf == plain_dbf || starts_with_magic(after_dbf));
    EXPECT_TRUE(after_memo == before_memo || after_memo == plain_memo || starts_with_magic(after_memo));
    if (std::string(point) == "temporary-written") {
        EXPECT_EQ(after_dbf, before_dbf);
        EXPECT_EQ(after_memo, before_memo);
    }

    // The next run in the same direction completes the pair ...
    r = dbfenc(dbf, kKey, mode);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(starts_with_magic(read_file(dbf)), std::string(mode) == "1");
    EXPECT_EQ(starts_with_magic(read_file(memo)), std::string(mode) == "1");
    // ... and a decryption gives the original pair back, with nothing left over.
    ASSERT_EQ(dbfenc(dbf, kKey, "0").exit_code, 0);
    EXPECT_EQ(read_file(dbf), plain_dbf);
    EXPECT_EQ(read_file(memo), plain_memo);
    EXPECT_EQ(snapshot(dir.path()).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Points, DbfencKill,
    ::testing::Values(KillCase{"0", "temporary-written"}, KillCase{"0", "committed"}, KillCase{"0", "first-renamed"},
                      KillCase{"0", "all-renamed"}, KillCase{"1", "temporary-written"}, KillCase{"1", "committed"},
                      KillCase{"1", "first-renamed"}, KillCase{"1", "all-renamed"}),
    [](const auto& info) {
        std::string name = std::string(info.param.mode == std::string("0") ? "decrypt_" : "encrypt_") + info.param.point;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

// A decryption killed half-way must also be completed by a run in the other
// direction: the table file is the encrypted one until the pair is complete.
TEST(Dbfenc, InterruptedDecryptionIsCompletedBeforeAnEncryption) {
    TempDir dir;
    const fs::path dbf = copy_table("fox26", dir.path());
    const auto plain = snapshot(dir.path());
    ASSERT_EQ(dbfenc(dbf, kKey, "1").exit_code, 0);
    ASSERT_EQ(dbfenc(dbf, kKey, "0", "first-renamed").exit_code, 128 + 9);
    EXPECT_TRUE(starts_with_magic(read_file(dbf))) << "the table file is renamed last when decrypting";
    EXPECT_FALSE(starts_with_magic(read_file(dir / "fox26.fpt")));
    ASSERT_EQ(dbfenc(dbf, kKey, "1").exit_code, 0);
    ASSERT_EQ(dbfenc(dbf, kKey, "0").exit_code, 0);
    EXPECT_EQ(snapshot(dir.path()), plain);
}


// Several tables in one call: each is handled as if it were given alone,
// and one that fails leaves the others' results in place.
TEST(Dbfenc, SeveralTablesInOneCall) {
    TempDir dir;
    std::vector<std::string> tables;
    for (const char* stem : {"fox26", "dbase3m", "dbase3"}) tables.push_back(copy_table(stem, dir.path()).string());
    const auto plain = snapshot(dir.path());
    auto call = [&](std::vector<std::string> given, const std::string& key, const std::string& mode) {
        given.insert(given.begin(), testsupport::bin("dbfenc").string());
        given.insert(given.end(), {key, mode});
        return run(given);
    };

    auto r = call(tables, kKey, "1");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const auto& t : tables) EXPECT_TRUE(starts_with_magic(read_file(t))) << t;
    const auto encrypted = snapshot(dir.path());
    EXPECT_EQ(call(tables, kKey, "2").exit_code, 0);
    EXPECT_EQ(call(tables, kKey + "x", "0").exit_code, 3);
    EXPECT_EQ(snapshot(dir.path()), encrypted) << "a wrong key changes nothing";

    // A changed memo of one table: that table stays as it was, the others
    // are decrypted, and the status says the key did not open a file.
    std::string memo = read_file(dir / "dbase3m.dbt");
    memo[memo.size() / 2] ^= 0x01;
    testsupport::write_file(dir / "dbase3m.dbt", memo);
    const auto tampered = snapshot(dir.path());
    r = call(tables, kKey, "0");
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.err.find("dbase3m.dbt"), std::string::npos) << r.err;
    for (const auto& [name, bytes] : snapshot(dir.path()))
        EXPECT_EQ(bytes, fs::path(name).stem() == "dbase3m" ? tampered.at(name) : plain.at(name)) << name;

    // A missing table is a failure of its own, which outranks a wrong key.
    r = call({tables[1], (dir / "fehlt.dbf").string()}, kKey, "0");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("fehlt.dbf"), std::string::npos) << r.err;
}

}  // namespace
