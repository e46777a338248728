// Damaged and hostile files give the right kind of error, naming the table,
// and a wrong record count can be repaired.
#include <gtest/gtest.h>

#include <functional>

#include "support/test_support.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

fs::path copy_vector(const TempDir& dir, const std::string& name) {
    for (const char* ext : {".dbf", ".fpt", ".cdx", ".dbt"}) {
        fs::path from = testdata_path("xbase/" + name + ext);
        if (fs::exists(from)) {
            fs::copy_file(from, dir / (name + ext));
            // copy_file takes the permissions along, so a copy of a read-only source could not be
            // patched without this.
            fs::permissions(dir / (name + ext), fs::perms::owner_write, fs::perm_options::add);
        }
    }
    return dir / (name + ".dbf");
}

// Overwrites bytes in place by reading the whole file, replacing as many bytes as it is given and
// writing it back, so later offsets do not move. An offset past the end throws std::out_of_range;
// a range that runs over the end would lengthen the file.
void patch(const fs::path& p, size_t offset, const std::string& bytes) {
    std::string data = read_file(p);
    data.replace(offset, bytes.size(), bytes);
    write_file(p, data);
}

// Low byte first, as the .dbf header and memo references store numbers: 3005 is 0x0BBD and becomes
// BD 0B 00 00. The braces build a string of exactly four characters, zero bytes included.
std::string le32(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

// Only xbase errors are caught; another exception type leaves f and fails the test. If f does not
// throw, the failure is already recorded and Io merely fills the return value.
ErrorKind kind_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no error";
    return ErrorKind::Io;
}

}  // namespace

// The patched offsets follow the dBASE header: record count at 4, header length at 8, record
// length at 10, then field descriptors of 32 bytes from offset 32, with the type in byte 11 and
// the width in byte 16. So 64 + 16 is the width of the second field, and 32 + 32 * 10 is the byte
// after ten descriptors, where the list must end.
TEST(TableErrors, DamagedHeadersAreRefusedWithTheRightKind) {
    struct Case {
        const char* what;
        // Gets the path of the .dbf. Cases that damage the memo or index file derive its path from
        // a copy, because replace_extension changes the path it is called on.
        std::function<void(const fs::path&)> damage;
        ErrorKind expected;
    };
    // besuche.dbf: header 616 bytes, records of 83 bytes, 3000 records.
    std::vector<Case> cases = {
        {"empty file", [](const fs::path& p) { write_file(p, ""); }, ErrorKind::NotATable},
        {"encrypted (foreign first byte)", [](const fs::path& p) { patch(p, 0, "\xE7"); }, ErrorKind::NotATable},
        {"zero first byte", [](const fs::path& p) { patch(p, 0, std::string(1, '\0')); }, ErrorKind::NotATable},
        {"header cut short", [](const fs::path& p) { fs::resize_file(p, 20); }, ErrorKind::DamagedHeader},
        {"header cut inside the fields", [](const fs::path& p) { fs::resize_file(p, 300); }, ErrorKind::DamagedHeader},
        {"count larger than the file", [](const fs::path& p) { patch(p, 4, le32(3005)); }, ErrorKind::DamagedHeader},
        {"count smaller than the file", [](const fs::path& p) { patch(p, 4, le32(2998)); }, ErrorKind::DamagedHeader},
        {"records cut off", [](const fs::path& p) { fs::resize_file(p, 616 + 83 * 2990); }, ErrorKind::DamagedHeader},
        {"record length wrong", [](const fs::path& p) { patch(p, 10, "\x54"); }, ErrorKind::DamagedHeader},
        {"unknown field type", [](const fs::path& p) { patch(p, 32 + 11, "X"); }, ErrorKind::DamagedHeader},
        {"date field of width 9", [](const fs::path& p) { patch(p, 64 + 16, "\x09"); }, ErrorKind::DamagedHeader},
        {"no end of the field list", [](const fs::path& p) { patch(p, 32 + 32 * 10, "A"); }, ErrorKind::DamagedHeader},
        {"header length beyond the file", [](const fs::path& p) { patch(p, 8, "\xFF\xFF"); }, ErrorKind::DamagedHeader},
        {"memo file missing", [](const fs::path& p) { fs::remove(fs::path(p).replace_extension(".fpt")); }, ErrorKind::MemoMissing},
        {"memo file empty", [](const fs::path& p) { write_file(fs::path(p).replace_extension(".fpt"), ""); }, ErrorKind::DamagedMemo},
        {"index flagged but missing", [](const fs::path& p) { fs::remove(fs::path(p).replace_extension(".cdx")); }, ErrorKind::IndexMissing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case, so damages do not add up and a file removed by one case
        // is there again for the next.
        TempDir dir;
        fs::path p = copy_vector(dir, "besuche");
        c.damage(p);
        try {
            // The result is dropped on purpose: the damage has to be noticed by open itself, not
            // by a later read.
            Table::open(p);
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), c.expected) << e.what();
            // The error names the .dbf that was opened, even when the memo or index file is the
            // one missing or damaged.
            EXPECT_EQ(e.file(), p);
        }
    }
}

TEST(TableErrors, MissingIndexCanBeOpenedWithoutItAndTheFlagIsCleared) {
    TempDir dir;
    fs::path p = copy_vector(dir, "loesch");
    fs::remove(dir / "loesch.cdx");
    {
        // The second option lets the open go on without the index the header asks for; the plain
        // open of a table in this state fails with IndexMissing, as the test above shows.
        Table t = Table::open(p, OpenOptions{OpenMode::Exclusive, true});
        EXPECT_EQ(t.record_count(), 10u);
        EXPECT_FALSE(t.index_path().has_value());
        t.record(1).set("NAME", "Neu");
    }
    // Opens without the option, so it succeeds only if the header on disk no longer asks for an
    // index. The block above has to end first, since its exclusive handle would block this open.
    EXPECT_NO_THROW(Table::open(p));
}

TEST(TableErrors, WrongRecordCountIsRepairedFromTheFileSize) {
    // One count below and one above the real 3000, so the repair has to work in both directions.
    for (uint32_t wrong : {2990u, 3007u}) {
        TempDir dir;
        fs::path p = copy_vector(dir, "besuche");
        patch(p, 4, le32(wrong));
        EXPECT_EQ(kind_of([&] { Table::open(p); }), ErrorKind::DamagedHeader);
        // The count follows from the size: 249000 bytes of records after the 616-byte header,
        // divided by 83 bytes each, make 3000.
        EXPECT_EQ(repair_record_count(p), 3000u);
        Table t = Table::open(p);
        EXPECT_EQ(t.record_count(), 3000u);
        // The last record is the one a wrong count or a shifted start would lose, so it is
        // compared with the undamaged original.
        EXPECT_EQ(t.record(3000).integer("PAT_NR"), Table::open(testdata_path("xbase/besuche.dbf")).record(3000).integer("PAT_NR"));
    }
}

TEST(TableErrors, MemoReferencesOutsideTheMemoFileNameTheTable) {
    TempDir dir;
    fs::path p = copy_vector(dir, "typen");
    // NOTIZ of record 1 sits at record offset 74; header 968, record length 185.
    patch(p, 968 + 74, le32(999999));
    // Memo blocks are 64 bytes here, so block 3 starts at byte 192, inside the 512-byte memo
    // header; block 8 is the first that can hold a memo.
    patch(p, 968 + 185 + 74, le32(3));   // into the memo header
    // Opening succeeds despite the bad references, because they are only noticed when the memo is
    // read.
    Table t = Table::open(p);
    for (uint32_t r : {1u, 2u}) {
        try {
            t.record(r).memo("NOTIZ");
            ADD_FAILURE() << "read a memo outside the file";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), ErrorKind::DamagedMemo);
            EXPECT_EQ(e.file(), p);
            // The error's file is the table, so the message has to say that the memo file is the
            // one concerned.
            EXPECT_NE(std::string(e.what()).find("typen.fpt"), std::string::npos);
        }
    }
    // The literal is split because the hex escape would otherwise take the following "de" as
    // further digits.
    EXPECT_EQ(t.record(1).text("NAME"), "M\xFCller-L\xFC" "denscheidt");   // the rest stays readable
    // A memo block that claims more bytes than the file has.
    TempDir dir2;
    fs::path q = copy_vector(dir2, "typen");
    std::string fpt = read_file(dir2 / "typen.fpt");
    // Byte 512 is the start of block 8: four bytes of block type, then the length with the high
    // byte first, which is why le32 is not used. The new length is 2147483647 bytes. The test
    // relies on the memo of record 1 starting in this block.
    patch(dir2 / "typen.fpt", 8 * 64 + 4, std::string("\x7F\xFF\xFF\xFF", 4));
    EXPECT_EQ(kind_of([&] { Table::open(q).record(1).memo("NOTIZ"); }), ErrorKind::DamagedMemo);
}

TEST(TableErrors, DbftoolCheckReportsDamage) {
    TempDir dir;
    fs::path p = copy_vector(dir, "typen");
    // The untouched copy has to pass first, so that the later exit codes can be put down to the
    // patches. The exit code is 0 for a sound table, 1 for damage and 2 for a call without a
    // command.
    auto ok = run({bin("dbftool").string(), "check", p.string()});
    EXPECT_EQ(ok.exit_code, 0) << ok.out << ok.err;
    patch(p, 968 + 74, le32(999999));
    auto bad = run({bin("dbftool").string(), "check", p.string()});
    EXPECT_EQ(bad.exit_code, 1);
    // Findings go to standard output, while the usage text below goes to standard error.
    EXPECT_NE(bad.out.find("record 1, field NOTIZ"), std::string::npos) << bad.out;
    // This comes on top of the bad memo reference, which is still in the file.
    patch(p, 4, le32(70));
    auto header = run({bin("dbftool").string(), "check", p.string()});
    EXPECT_EQ(header.exit_code, 1);
    EXPECT_NE(header.out.find("record count 70"), std::string::npos) << header.out;
    auto usage = run({bin("dbftool").string()});
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_NE(usage.err.find("usage: dbftool"), std::string::npos);
}

namespace {

// dbftool repair on the damages a table can have after a crash or a cut
// copy: afterwards the table checks clean and still holds the record that
// was not damaged; the files as they were are kept beside it.
TEST(TableErrors, DbftoolRepairMakesTheTableReadableAndKeepsTheOriginals) {
    struct Fall {
        const char* name;
        std::function<void(const fs::path&)> beschaedige;
        // Text that repair has to print for this damage.
        const char* meldung;
    };
    // Cutting the memo file to 8 * 64 = 512 bytes leaves just its header, so every reference into
    // it points past the end.
    const std::vector<Fall> faelle = {
        {"memo pointer past the end", [](const fs::path& p) { patch(p, 968 + 74, le32(999999)); },
         "record 1, field NOTIZ: memo reference cleared"},
        {"memo file cut short",
         [](const fs::path& p) { fs::resize_file(fs::path(p).replace_extension(".fpt"), 8 * 64); },
         "field NOTIZ: memo reference cleared"},
        {"record count beyond the file", [](const fs::path& p) { patch(p, 4, le32(70)); },
         "record count set to"},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        TempDir dir;
        const fs::path p = copy_vector(dir, "typen");
        // Read before the damage is done. Record 2 is compared because no case touches its NAME
        // bytes.
        const std::string name = Table::open(p).record(2).text("NAME");
        fall.beschaedige(p);
        // Taken after the damage and before the repair: the backups must match the damaged files,
        // not the sound test data.
        const std::string dbf = read_file(p), fpt = read_file(dir / "typen.fpt");
        // If check did not see the damage, its clean result after the repair would prove nothing,
        // so the test stops here.
        ASSERT_EQ(run({bin("dbftool").string(), "check", p.string()}).exit_code, 1);

        auto r = run({bin("dbftool").string(), "repair", p.string()});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(fall.meldung), std::string::npos) << r.out;
        EXPECT_EQ(run({bin("dbftool").string(), "check", p.string()}).exit_code, 0);
        EXPECT_EQ(read_file(dir / "typen.dbf.bak"), dbf);
        // The memo file is expected to have a backup in every case, also when only the .dbf was
        // damaged.
        EXPECT_EQ(read_file(dir / "typen.fpt.bak"), fpt);
        EXPECT_EQ(Table::open(p).record(2).text("NAME"), name);
    }
}

}  // namespace
