// Stored settings in system\registry.dbf.
#include <gtest/gtest.h>

#include "platform/paths.h"
#include "server/server.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

class Registry : public ::testing::Test {
protected:
    // Creates only the data directory. The system folder and the table are missing at first, so
    // the tests start from an empty installation.
    void SetUp() override {
        fs::create_directories(dir / "daten/KLINIK");
        server.lcdatenpfad = platform::to_windows(dir / "daten/KLINIK");
    }
    fs::path table() const { return dir / "daten/KLINIK/system/registry.dbf"; }

    TempDir dir;
    server::Datenserver server;
};

TEST_F(Registry, MissingTableReadsEmptyAndASaveCreatesIt) {
    // Reading a missing table gives an empty text and must not create the file; only a save does.
    EXPECT_EQ(server.fetch_registry("proxy"), "");
    EXPECT_FALSE(fs::exists(table()));

    server.save_registry("proxy", "proxy.klinik.local");
    server.save_registry("proxyport", "8080");
    EXPECT_EQ(server.fetch_registry("proxy"), "proxy.klinik.local");
    // Keys are compared without regard to case and surrounding blanks.
    EXPECT_EQ(server.fetch_registry(" PROXYPORT "), "8080");
    EXPECT_EQ(server.fetch_registry("proxyuser"), "");

    // Saving again replaces, it does not add a second record.
    server.save_registry("Proxy", "neu.klinik.local");
    EXPECT_EQ(server.fetch_registry("proxy"), "neu.klinik.local");

    // The independent engine reads what we wrote.
    const auto r = testsupport::python(R"(
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open()
print(t.field_info('item').length, t.field_info('val').length)
for rec in t: print(rec.item.strip() + '=' + rec.val.strip())
)", {table().string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Two lines for three saves show that the third replaced the first. The widths 20 and 254 are
    // the limits that the refusal test goes one beyond.
    EXPECT_EQ(r.out, "20 254\nproxy=neu.klinik.local\nproxyport=8080\n");
}

TEST_F(Registry, ReadsATableOfTheApplication) {
    // Written by the independent engine: a deleted row, keys with other case
    // and blanks, a value ending with a NUL, a wider item field.
    fs::create_directories(table().parent_path());
    const auto r = testsupport::python(R"(
import sys, dbf
t = dbf.Table(sys.argv[1], 'item C(30); val C(254)', dbf_type='vfp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('sicherfile', 'alt'))
dbf.delete(t[0])
t.append(('  SicherFile', 'd:\\sicherung'))
t.append(('proxypassw', 'abc=\x00'))
t.close()
)", {table().string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The deleted row comes first and has the same key, so finding the second value proves that
    // deleted rows are passed over.
    EXPECT_EQ(server.fetch_registry("sicherfile"), "d:\\sicherung");
    // Only the padding of the field is cut; the NUL belongs to the value. The length 5 keeps it in
    // the expected text.
    EXPECT_EQ(server.fetch_registry("proxypassw"), std::string("abc=\0", 5));

    server.save_registry("sicherfile", "e:\\neu");
    EXPECT_EQ(server.fetch_registry("SICHERFILE"), "e:\\neu");
}

TEST_F(Registry, StoredFormOfAProxyValueFitsAndSurvives) {
    // A save refuses more than 254 characters, so the encrypted form of 144 characters has to stay
    // within that.
    const std::string stored = server.proxyencrypt(std::string(144, 'p'), "speicher");
    server.save_registry("proxypassw", stored);
    const std::string back = server.fetch_registry("proxypassw");
    EXPECT_EQ(back, stored);
    EXPECT_EQ(server.proxydecrypt(back, "speicher"), std::string(144, 'p'));
}

TEST_F(Registry, TooLongValueOrKeyIsRefusedWithoutShowingTheValue) {
    // One character more than the field holds.
    const std::string secret(255, 's');
    try {
        server.save_registry("proxypassw", secret);
        FAIL() << "a value longer than the field must be refused";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("proxypassw"), std::string::npos);
        // Not even a stretch of 20 characters of the value may appear, while the key has to be
        // named.
        EXPECT_EQ(what.find(secret.substr(0, 20)), std::string::npos);
    }
    EXPECT_THROW(server.save_registry(std::string(21, 'k'), "x"), std::exception);
    // A refused save leaves nothing behind, not even a shortened value.
    EXPECT_EQ(server.fetch_registry("proxypassw"), "");
}

TEST_F(Registry, LetterKindLastUsed) {
    // Nothing saved yet reads as empty, not as an error.
    EXPECT_EQ(server.ladezuletztverwendetebriefversion(), "");
    server.save_registry(server::kBriefversionKey, "2");
    EXPECT_EQ(server.ladezuletztverwendetebriefversion(), "2");
}

TEST(RegistryWithoutDataDirectory, IsAnError) {
    server::Datenserver server;
    // No data directory is set here. Unlike a missing table, which reads as empty, this must
    // throw.
    EXPECT_THROW(server.fetch_registry("proxy"), std::exception);
}

}  // namespace
