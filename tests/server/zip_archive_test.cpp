// The pre-update backup archive: complete, encrypted, readable by our own
// extraction and by 7-Zip; extraction of traditional-encryption archives,
// wrong passwords, damaged archives and entry names that leave the target.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/paths.h"
#include "server/server.h"
#include "server/zip_archive.h"
#include "support/test_support.h"
#include "tree.h"

namespace {

namespace fs = std::filesystem;
using servertest::Tree;
using testsupport::TempDir;

const std::string kPassword = "Ab3$dE6&gH";

// A data directory with sub-folders, index files to leave out (in any
// letter case and at any depth), the obsolete `anonym` folder at the top
// and deeper down, an empty folder, a hidden file and a file large enough
// to cross every buffer.
Tree data_directory_tree() {
    // The umlaut name is split into two literals because the b after \xbc is itself a hex digit
    // and would be read into the escape. sub/verlauf.dbf shares its name with a top-level table so
    // that the mask test can tell the two apart.
    return {
        {"verlauf.dbf", servertest::table_like_bytes(300'000, 1)},
        {"verlauf.fpt", servertest::table_like_bytes(70'000, 2)},
        {"verlauf.cdx", "index"},
        {"DIABETIK.CDX", "index"},
        {"gross.dbf", servertest::table_like_bytes(6'000'000, 3)},
        {"leer.dbf", ""},
        {".versteckt", "hidden"},
        {"system/diction.dbf", servertest::table_like_bytes(5'000, 4)},
        {"system/diction.cdx", "index"},
        {"system/sds/", ""},
        {"cgms/_a1b2c3d4e.dbf", servertest::table_like_bytes(20'000, 5)},
        {"sub/verlauf.dbf", "not the top-level table"},
        {"sub/deeper/notiz.txt", "text"},
        {"sub/anonym/weg.txt", "excluded at depth"},
        {"anonym/alt.dbf", "excluded"},
        {"anonym/tief/alt.fpt", "excluded"},
        {"\xc3\xbc" "bersicht.txt", "umlaut name"},
    };
}

// What the archive of that tree must hold.
Tree without_exclusions(const Tree& tree) {
    // The exclusion rules are written out here a second time, apart from the server's code, so
    // that a mistake there does not also change the expectation.
    Tree out;
    for (const auto& [rel, content] : tree) {
        std::string lower = platform::lower(rel);
        // The length check keeps size() - 4 from wrapping below zero on short names. For
        // verlauf.cdx, 11 characters long, the comparison starts at 7 and sees .cdx.
        const bool cdx = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".cdx") == 0;
        // The prefix test finds anonym/alt.dbf, the search finds sub/anonym/weg.txt. The slash at
        // the end of both patterns keeps out names that merely begin with anonym.
        const bool anonym = lower.rfind("anonym/", 0) == 0 || lower.find("/anonym/") != std::string::npos;
        if (!cdx && !anonym) out[rel] = content;
    }
    return out;
}

// Every folder on the way to a file is part of a tree read from disk.
Tree with_folders(Tree tree) {
    // Each slash in a path closes one folder key: sub/deeper/notiz.txt yields sub/ and
    // sub/deeper/. Folders that contained only excluded files are not added, as their files are
    // gone from the tree passed in.
    Tree folders;
    for (const auto& [rel, content] : tree)
        for (size_t cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1))
            folders[rel.substr(0, cut + 1)] = "";
    // merge moves over only keys the tree lacks, so folders already listed, such as system/sds/,
    // stay as they are.
    tree.merge(folders);
    return tree;
}

// The masks are in lower case while the tree also holds DIABETIK.CDX, so the packing has to
// compare without regard to case. The second column tells file masks (dat) from folder names
// (dir).
void write_exclusion_table(const fs::path& dbf) {
    const auto r = testsupport::python(R"(
import sys, dbf
t = dbf.Table(sys.argv[1], 'fmask C(254); ftype C(3)', dbf_type='vfp', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append(('*.cdx', 'dat'))
t.append(('anonym', 'dir'))
t.close()
)", {dbf.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Each test gets a fresh fixture, and with it a data directory and exclusion table of its own. The
// archive is not packed in SetUp, so tests can prepare data_old first or check that nothing is
// written.
class BackupArchive : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::write_tree(data, data_directory_tree());
        // The table lies beside the data directory, not in it, so it is no part of the tree
        // expected in the archive.
        write_exclusion_table(root / "_ausschl.dbf");
        server.lcdatenpfad = platform::to_windows(data);
    }

    // Returns the number of files packed, without folders. Paths go in as Windows paths, the form
    // the server's procedures are called with throughout these tests.
    size_t pack() {
        return server.verpacken_datenbankupdate(platform::to_windows(archive), platform::to_windows(root / "_ausschl.dbf"),
                                                kPassword, true);
    }

    // Must stay the first member: data and archive are initialized from it in declaration order,
    // and it is destroyed after them.
    TempDir root;
    fs::path data = root / "daten/KLINIK1";
    fs::path archive = root / "data_old/noxbackup_klinik1_1.zip";
    server::Datenserver server;
};

TEST_F(BackupArchive, HoldsTheWholeTreeAndReadsBackWithOurExtractionAndWith7Zip) {
    // What a backup killed half-way leaves behind goes; other archives stay.
    servertest::write_tree(root / "data_old", {{"noxbackup_klinik1_0.zip.part", "torn"},
                                               {"noxbackup_klinik1_0.zip.part.Ab12Cd", "torn"},
                                               {"noxbackup_andere_0.zip", "an older archive"}});
    const Tree expected = with_folders(without_exclusions(data_directory_tree()));
    // Keys ending in a slash are folders and do not count. Of the 17 entries in the source tree
    // six are excluded and one is an empty folder, which leaves 10 files.
    const size_t files = std::count_if(expected.begin(), expected.end(), [](const auto& e) { return e.first.back() != '/'; });
    EXPECT_EQ(pack(), files);
    ASSERT_TRUE(fs::exists(archive)) << "data_old is created when missing";
    // The two are the new archive and noxbackup_andere_0.zip; both torn leftovers must be gone,
    // the one with the extra suffix included.
    EXPECT_EQ(servertest::read_tree(archive.parent_path()).size(), 2u) << "no temporary file stays beside the archives";
    EXPECT_TRUE(fs::exists(root / "data_old/noxbackup_andere_0.zip"));

    ASSERT_TRUE(server.entpacken(platform::to_windows(archive), kPassword, platform::to_windows(root / "ours"), "*.*"));
    EXPECT_EQ(servertest::tree_difference(servertest::read_tree(root / "ours"), expected), "");

    // 7z wants password and target folder joined to their switches without a blank; -y answers its
    // questions, which would otherwise wait for input.
    const auto r = testsupport::run({"7z", "x", "-y", "-p" + kPassword, "-o" + (root / "7z").string(), archive.string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(servertest::tree_difference(servertest::read_tree(root / "7z"), expected), "");
}

TEST_F(BackupArchive, EveryFileEntryIsAes256Encrypted) {
    pack();
    // Python's zipfile reads the headers; AES entries have method 99 and the encryption flag.
    const auto r = testsupport::python(R"(
import sys, zipfile
bad = [i.filename for i in zipfile.ZipFile(sys.argv[1]).infolist()
       if not i.is_dir() and not (i.flag_bits & 1 and i.compress_type == 99)]
print(bad)
sys.exit(1 if bad else 0)
)", {archive.string()});
    // The script prints the names of offending entries before it exits with 1, so the failure
    // message lists them.
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

TEST_F(BackupArchive, WrongPasswordOrDamageGivesFalse) {
    pack();
    const std::string target = platform::to_windows(root / "ziel");
    EXPECT_FALSE(server.entpacken(platform::to_windows(archive), "falsch", target, "*.*"));
    EXPECT_FALSE(server.entpacken(platform::to_windows(archive), "", target, "*.*"));
    // The iterator throws on a missing folder, so this loop relies on the failed extractions
    // having created ziel. Folders and empty files may remain; a file with contents may not.
    for (const auto& e : fs::recursive_directory_iterator(root / "ziel"))
        EXPECT_FALSE(e.is_regular_file() && e.file_size() > 0 && e.path().filename() != "leer.dbf")
            << "no file of a wrong-password extraction: " << e.path();

    std::string bytes = testsupport::read_file(archive);
    // gross.dbf has 6,000,000 bytes against about 395,000 in all the other packed files together,
    // so the middle of the archive falls into it wherever it is placed. XOR with a non-zero value
    // always changes the byte.
    bytes[bytes.size() / 2] ^= 0x40;   // inside the large entry
    testsupport::write_file(root / "kaputt.zip", bytes);
    EXPECT_FALSE(server.entpacken(platform::to_windows(root / "kaputt.zip"), kPassword,
                                  platform::to_windows(root / "ziel2"), "*.*"));
    // A missing archive is reported like a damaged one, with false and not with an exception.
    EXPECT_FALSE(server.entpacken(platform::to_windows(root / "fehlt.zip"), kPassword, target, "*.*"));
}

TEST_F(BackupArchive, MaskTakesTheNamedTopLevelFiles) {
    pack();
    // The mask is in upper case and the names are not, so the match ignores case. A mask without a
    // folder looks at the top level only, which leaves out sub/verlauf.dbf.
    ASSERT_TRUE(server.entpacken(platform::to_windows(archive), kPassword, platform::to_windows(root / "ziel"), "VERLAUF.*"));
    const Tree source = data_directory_tree();
    // The comparison covers folders too: a system/ or sub/ created for entries the mask passed
    // over would make it fail.
    EXPECT_EQ(servertest::read_tree(root / "ziel"),
              (Tree{{"verlauf.dbf", source.at("verlauf.dbf")}, {"verlauf.fpt", source.at("verlauf.fpt")}}));
    // A mask that matches nothing extracts nothing, successfully.
    EXPECT_TRUE(server.entpacken(platform::to_windows(archive), kPassword, platform::to_windows(root / "ziel3"), "minimalins.*"));
}

TEST_F(BackupArchive, NoPasswordIsRefused) {
    // Packing without a password throws, unlike extraction, which answers false. The check after
    // it shows that no unencrypted archive was left behind.
    EXPECT_THROW(server.verpacken_datenbankupdate(platform::to_windows(archive), "", "", true), std::exception);
    EXPECT_FALSE(fs::exists(archive));
}

// Archives of other programs: Info-ZIP's traditional encryption and 7-Zip's
// AES (WinZip AE-2: no CRC, only the authentication code), deflated and stored.
TEST(ZipExtraction, ReadsArchivesOfOtherPrograms) {
    const Tree tree = {{"verlauf.dbf", servertest::table_like_bytes(100'000, 7)},
                       {"system/registry.dbf", "reg"},
                       {"leer/", ""}};
    const std::vector<std::vector<std::string>> packers = {
        {"zip", "-q", "-r", "-P", kPassword, "ARCHIVE", "."},
        {"7z", "a", "-bd", "-tzip", "-mem=AES256", "-p" + kPassword, "ARCHIVE", "."},
        {"7z", "a", "-bd", "-tzip", "-mx0", "-mem=AES256", "-p" + kPassword, "ARCHIVE", "."},
    };
    // argv is taken by value because the placeholder ARCHIVE is replaced in it, and that path
    // differs with each TempDir.
    for (auto argv : packers) {
        TempDir root;
        servertest::write_tree(root / "src", tree);
        std::replace(argv.begin(), argv.end(), std::string("ARCHIVE"), (root / "fremd.zip").string());
        // The packer runs inside src and is given a dot, so entry names are relative to src and
        // match the keys of the tree.
        const auto r = testsupport::run(argv, root / "src");
        ASSERT_EQ(r.exit_code, 0) << argv[0] << r.out << r.err;

        EXPECT_TRUE(server::extract_archive(root / "fremd.zip", kPassword, root / "ziel", "*.*")) << argv[0];
        EXPECT_EQ(servertest::tree_difference(servertest::read_tree(root / "ziel"), with_folders(tree)), "") << argv[0];
        // A wrong password gets a target of its own, so files of the successful extraction cannot
        // be mistaken for its result.
        EXPECT_FALSE(server::extract_archive(root / "fremd.zip", "anders", root / "ziel2", "*.*")) << argv[0];

        std::string bytes = testsupport::read_file(root / "fremd.zip");
        // verlauf.dbf has 100,000 bytes of contents before packing, registry.dbf three, so the
        // middle of the archive lies within the former.
        bytes[bytes.size() / 2] ^= 0x01;   // inside verlauf.dbf
        testsupport::write_file(root / "kaputt.zip", bytes);
        // The mask limits the extraction to the damaged entry, so the false result can come from
        // that entry alone.
        EXPECT_FALSE(server::extract_archive(root / "kaputt.zip", kPassword, root / "ziel3", "verlauf.*")) << argv[0];
        EXPECT_FALSE(fs::exists(root / "ziel3/verlauf.dbf")) << "no torn file: " << argv[0];
    }
}

TEST(ZipPacking, ExclusionsWithAPathApplyToThatPathOnly) {
    TempDir root;
    servertest::write_tree(root / "src", {{"system/a.cdx", "1"}, {"b.cdx", "2"}, {"sub/deeper/c.txt", "3"},
                                          {"deeper/d.txt", "4"}});
    server::Exclusions ex;
    // Case and kind of slash differ from the tree on purpose. The mask takes system/a.cdx but not
    // b.cdx at the top, and the folder entry takes sub/deeper but not the top-level deeper.
    ex.file_masks = {"SYSTEM\\*.CDX"};
    ex.folder_names = {"sub\\deeper"};
    // Two files remain, b.cdx and deeper/d.txt. system/ and sub/ lose their contents but are still
    // stored as folders, as the tree below shows.
    EXPECT_EQ(server::pack_folder(root / "src", root / "out/a.zip", ex, kPassword), 2u);
    ASSERT_TRUE(server::extract_archive(root / "out/a.zip", kPassword, root / "ziel", "*.*"));
    EXPECT_EQ(servertest::read_tree(root / "ziel"),
              (Tree{{"system/", ""}, {"b.cdx", "2"}, {"sub/", ""}, {"deeper/", ""}, {"deeper/d.txt", "4"}}));
}

TEST(ZipExtraction, RefusesEntriesThatLeaveTheTarget) {
    TempDir root;
    // The names cover a plain step upwards, an absolute path, a detour through a sub-folder, the
    // same with backslashes, and a drive letter. A check for a leading ../ alone would miss four
    // of them.
    for (const std::string evil : {"../evil.txt", "/tmp/evil.txt", "sub/../../evil.txt", "sub\\..\\..\\evil.txt",
                                   "C:/evil.txt"}) {
        const fs::path zip = root / "slip.zip";
        const auto r = testsupport::python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('ok.txt', 'fine')
    z.writestr(sys.argv[2], 'escaped')
)", {zip.string(), evil});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The target lies two folders deep so that an escape stays inside the TempDir where it can
        // be seen: from a/b/ziel, sub/../../evil.txt would end up as a/b/evil.txt.
        fs::create_directories(root / "a/b");
        EXPECT_FALSE(server::extract_archive(zip, "", root / "a/b/ziel", "*.*")) << evil;
        // ok.txt comes before the bad entry in the archive, so its absence shows that all names
        // are checked before the first file is written.
        EXPECT_FALSE(fs::exists(root / "a/b/ziel/ok.txt")) << "nothing is extracted from such an archive";
        EXPECT_FALSE(fs::exists(root / "a/evil.txt"));
        EXPECT_FALSE(fs::exists(root / "a/b/evil.txt"));
        EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
    }
}

TEST(ZipExtraction, MaskMatching) {
    struct Case { const char* mask; const char* path; bool match; };
    // Two rules stand out: *.* takes every path, at any depth and without an extension, while
    // verlauf.* also takes a bare verlauf but nothing below a folder. A mask with a folder applies
    // to that folder only.
    for (const auto& c : std::vector<Case>{
             {"*.*", "verlauf.dbf", true},
             {"*.*", "cgms/_abc.dbf", true},
             {"*.*", "system/sds/ohne_endung", true},
             {"verlauf.*", "verlauf.dbf", true},
             {"verlauf.*", "VERLAUF.FPT", true},
             {"verlauf.*", "verlauf", true},
             {"verlauf.*", "sub/verlauf.dbf", false},
             {"verlauf.*", "verlauf2.dbf", false},
             {"system\\*.dbf", "system/diction.dbf", true},
             {"system\\*.dbf", "diction.dbf", false},
         })
        EXPECT_EQ(server::entry_matches(c.mask, c.path), c.match) << c.mask << " " << c.path;
}

}  // namespace
