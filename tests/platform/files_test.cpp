/*
 * Checks the file operations of platform against a real directory tree, both what they do and what
 * they refuse. Fixture tests lay files down with put, call platform with Windows-style paths whose
 * case or separators often differ from the disk, then look at the result through std::filesystem,
 * get or mode_of under the exact POSIX spelling. The second view matters, because platform finds a
 * file under any case and could not show that a second spelling had been created beside the first.
 * Relative paths on both sides meet because the fixture's root is the current directory. Refusals
 * must arrive as platform::Error, with the files involved left as they were.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "platform/paths.h"
#include "root_fixture.h"

namespace {

// Keeps the order of the entries, so comparing the result with a vector checks the sorting as well
// as the selection.
std::vector<std::string> names(const std::vector<platform::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

using Files = InRoot;

TEST_F(Files, ListingIsSortedWithoutRegardToCaseAndLeavesOutHiddenEntries) {
    // Each name tests one rule: A.dbf and a.DBF differ in case only, _x sorts differently under
    // upper and lower case, and two names start with a letter outside ASCII. The five bytes of
    // content are the size expected below.
    for (const char* f : {"b.dbf", "a.DBF", "A.dbf", "_x.dbf", "Z.dbf", ".hidden", "notes.txt",
                          "\xC3\xA4rger.dbf", "\xC3\x84pfel.dbf", "sub/inner.dbf", ".git/config"})
        put(std::string("d/") + f, "12345");
    using V = std::vector<std::string>;
    // Names compare in upper case, so "_" (0x5F) comes after Z (0x5A); in lower case it would come
    // before a (0x61) and _x.dbf would lead. Names equal but for case fall back to bytes, A (0x41)
    // before a (0x61). The folder sub is sorted in among the files, and its own content is not
    // listed.
    EXPECT_EQ(names(platform::list("D")),
              (V{"A.dbf", "a.DBF", "b.dbf", "notes.txt", "sub", "Z.dbf", "_x.dbf",
                 "\xC3\x84pfel.dbf", "\xC3\xA4rger.dbf"}));
    // The mask ignores case as well: "*.DBF" selects b.dbf.
    EXPECT_EQ(names(platform::list("d", "*.DBF", platform::ListKind::Files)),
              (V{"A.dbf", "a.DBF", "b.dbf", "Z.dbf", "_x.dbf", "\xC3\x84pfel.dbf", "\xC3\xA4rger.dbf"}));
    // A trailing backslash on the folder changes nothing, and .git is left out because hidden
    // folders are treated like hidden files.
    EXPECT_EQ(names(platform::list("d\\", "*", platform::ListKind::Directories)), (V{"sub"}));

    // A mask without wildcards selects the one entry of that name.
    auto entries = platform::list("d", "b.dbf");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_FALSE(entries[0].directory);
    // A missing folder gives an empty list and no exception, so a caller that must tell missing
    // from empty has to test for existence itself.
    EXPECT_TRUE(platform::list("no\\such\\folder").empty());
}

// The masks follow the Windows meaning in two places where plain globbing differs: "*.*" also
// matches a name without a dot, and "*." matches only names without an extension. Letters are
// compared without regard to case, also outside ASCII, and the whole name must match, so "*.dbf"
// rejects x.dbfx.
TEST(Wildcards, WindowsMasks) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*.dbf", "X.DBF", true},         {"*.dbf", "x.dbfx", false},
        {"*.dbf", "x.fpt", false},        {"pat*.dbf", "PATIENT.dbf", true},
        {"pat*.dbf", "xpat.dbf", false},  {"?.dbf", "a.dbf", true},
        {"?.dbf", "ab.dbf", false},       {"?.dbf", "\xC3\xA4.dbf", true},   // ? is one character
        {"*.*", "readme", true},          {"*.", "readme", true},
        {"*.", "readme.txt", false},      {"*", "", true},
        {"a*b*c", "aXbYbZc", true},       {"a*b*c", "aXbYbZ", false},
        {"*\xC3\x84RZTE*", "praxis\xC3\xA4rzte.dbf", true},
        {"cgms*.dbf", "CGMS123.DBF", true},
    };
    // The message prints mask and name, since one assertion serves the whole table.
    for (const auto& c : cases)
        EXPECT_EQ(platform::wildcard_match(c.mask, c.name), c.match) << c.mask << " ~ " << c.name;
}

TEST_F(Files, ReadOnlyIsTheOwnersWritePermission) {
    put("d/t.dbf", "old");
    ::chmod("d/t.dbf", 0664);
    // The group may write too, which tells clearing one bit from clearing all of them: 0664
    // without 0200 is 0464, whereas dropping every write bit would leave 0444.
    platform::set_read_only("D\\T.DBF", true);
    EXPECT_TRUE(platform::is_read_only("d\\t.dbf"));
    EXPECT_EQ(mode_of("d/t.dbf"), 0464);   // only the owner's write bit changed
    // The listing reports the same flag as is_read_only; t.dbf is the only entry of d, so index 0
    // is safe to read.
    EXPECT_TRUE(platform::list("d")[0].read_only);

    // A read-only file is neither overwritten, replaced nor deleted.
    put("src.dbf", "new");
    // POSIX lets a file be renamed over or unlinked whenever its folder is writable, whatever the
    // mode of the file. These refusals therefore depend on platform looking at the owner's write
    // bit before it acts.
    EXPECT_THROW(platform::copy_file("src.dbf", "d\\t.dbf"), platform::Error);
    EXPECT_THROW(platform::write_text("d\\t.dbf", "new"), platform::Error);
    EXPECT_THROW(platform::move_file("src.dbf", "d\\t.dbf"), platform::Error);
    EXPECT_THROW(platform::remove_file("d\\t.dbf"), platform::Error);
    // One check after all four attempts: none of them may have changed the content before
    // throwing.
    EXPECT_EQ(get("d/t.dbf"), "old");

    // Only the owner's bit returns, 0464 with 0200 is 0664, so setting and clearing the flag
    // leaves the other permissions as they were.
    platform::set_read_only("d\\t.dbf", false);
    EXPECT_EQ(mode_of("d/t.dbf"), 0664);
    // A missing file is an error here and not simply "not read-only".
    EXPECT_THROW(platform::is_read_only("d\\missing.dbf"), platform::Error);
}

TEST_F(Files, ClearingReadOnlyInAFolderAndBelowIt) {
    // One visible file, one hidden file and one file a level down, all without any write bit,
    // separate the reach of the two functions below.
    for (const char* f : {"d/a.dbf", "d/.hidden", "d/sub/b.dbf"}) {
        put(f);
        ::chmod(f, 0444);
    }
    // This variant changes the visible files directly in the folder; hidden ones and those in
    // subfolders keep their mode.
    platform::clear_read_only_in("D\\");
    EXPECT_FALSE(platform::is_read_only("d\\a.dbf"));
    EXPECT_TRUE(platform::is_read_only("d\\.hidden"));
    EXPECT_TRUE(platform::is_read_only("d\\sub\\b.dbf"));
    EXPECT_NO_THROW(platform::clear_read_only_in("d\\cgms\\"));   // missing folder

    // This variant descends into subfolders and includes hidden files, so the two that were left
    // read-only above are now cleared.
    platform::clear_read_only_below("d");
    EXPECT_FALSE(platform::is_read_only("d\\.hidden"));
    EXPECT_FALSE(platform::is_read_only("d\\sub\\b.dbf"));
}

TEST_F(Files, CopyMissingAddsOnlyWhatIsMissing) {
    put("src/a.txt", "new a");
    put("src/sub/b.txt", "new b");
    put("src/sub/c.txt", "new c");
    put("src/deep/er/d.txt", "new d");
    put("src/.hidden", "h");
    put("src/brief.docx", "doc");
    // The destination already holds a.txt and sub under another case. On a case-sensitive file
    // system an exact comparison would take both for missing and create twins beside them.
    put("dst/A.TXT", "old a");
    put("dst/SUB/b.txt", "old b");

    std::vector<std::pair<std::string, std::string>> copied;
    platform::MergeHooks hooks;
    // Returning true leaves the entry out. The search finds ".doc" anywhere in the name, so
    // brief.docx is skipped too.
    hooks.skip = [](const platform::Entry& e) { return e.name.find(".doc") != std::string::npos; };
    // Records every announced copy in order; the lambda holds a reference to copied, which
    // therefore has to outlive hooks.
    hooks.before_copy = [&](const std::string& f, const std::string& t) { copied.emplace_back(f, t); };
    platform::copy_missing("src\\", "dst\\", hooks);

    EXPECT_EQ(get("dst/A.TXT"), "old a");
    EXPECT_EQ(get("dst/SUB/b.txt"), "old b");
    EXPECT_EQ(get("dst/SUB/c.txt"), "new c");
    EXPECT_EQ(get("dst/deep/er/d.txt"), "new d");
    // These four must be absent under exactly this spelling: the first two would be case twins,
    // .hidden is passed over as a hidden entry, and brief.docx was rejected by the skip hook.
    EXPECT_FALSE(fs::exists("dst/a.txt"));
    EXPECT_FALSE(fs::exists("dst/sub"));
    EXPECT_FALSE(fs::exists("dst/.hidden"));
    EXPECT_FALSE(fs::exists("dst/brief.docx"));
    using P = std::vector<std::pair<std::string, std::string>>;
    // Only files really copied are announced, not folders and not files that were kept. They come
    // in listing order, deep before sub, and the target path carries the spelling of the source:
    // it says dst\sub although the file lands in dst/SUB.
    EXPECT_EQ(copied, (P{{"src\\deep\\er\\d.txt", "dst\\deep\\er\\d.txt"},
                         {"src\\sub\\c.txt", "dst\\sub\\c.txt"}}));

    copied.clear();
    platform::copy_missing("src", "dst", hooks);   // a second run adds nothing
    EXPECT_TRUE(copied.empty());

    // A missing source is no error, and the destination folder is created all the same, including
    // its parent.
    platform::copy_missing("no\\source", "made\\anyway");
    EXPECT_TRUE(fs::is_directory("made/anyway"));
}

TEST_F(Files, CopyDirectoryOverwritesFilesOfTheSameNameWhateverTheirCase) {
    put("update/daten/system/diction.dbf", "release");
    put("update/daten/system/.marker", "m");
    put("update/daten/system/neu/x.dbf", "x");
    ::chmod("update/daten/system/neu/x.dbf", 0640);
    put("daten/DEMO/SYSTEM/DICTION.DBF", "clinic");
    put("daten/DEMO/SYSTEM/own.dbf", "own");

    // The target folder is found as SYSTEM and the file as DICTION.DBF; both keep their spelling
    // on disk while the content is replaced.
    platform::copy_directory("update\\daten\\system\\", "daten\\DEMO\\system\\");
    EXPECT_EQ(get("daten/DEMO/SYSTEM/DICTION.DBF"), "release");
    EXPECT_FALSE(fs::exists("daten/DEMO/SYSTEM/diction.dbf"));
    // The copy merges: a file that exists only in the destination stays.
    EXPECT_EQ(get("daten/DEMO/SYSTEM/own.dbf"), "own");
    // Hidden files are copied here, unlike in copy_missing.
    EXPECT_EQ(get("daten/DEMO/SYSTEM/.marker"), "m");
    // Permissions and modification time travel with the content; 0640 shows that the mode comes
    // from the source file.
    EXPECT_EQ(mode_of("daten/DEMO/SYSTEM/neu/x.dbf"), 0640);
    EXPECT_EQ(fs::last_write_time("daten/DEMO/SYSTEM/neu/x.dbf"),
              fs::last_write_time("update/daten/system/neu/x.dbf"));
    // No temporary files are left behind.
    for (const auto& e : fs::recursive_directory_iterator("daten"))
        EXPECT_EQ(e.path().string().find(".nox"), std::string::npos) << e.path();

    // A destination inside the source is refused, since the copy would otherwise keep finding its
    // own output.
    EXPECT_THROW(platform::copy_directory("update", "update\\daten\\copy"), platform::Error);
    EXPECT_THROW(platform::copy_directory("no\\such", "x"), platform::Error);
    ::chmod("daten/DEMO/SYSTEM/DICTION.DBF", 0444);
    // One read-only file in the destination is enough to make the whole call throw.
    EXPECT_THROW(platform::copy_directory("update\\daten\\system", "daten\\DEMO\\system"), platform::Error);
}

// Links on either side are passed over: a folder of the destination that
// links outside gets nothing, a link of the source is not copied, and a
// file of the destination that is a link is replaced itself, never its
// target.
TEST_F(Files, CopyDirectoryPassesOverSymbolicLinks) {
    // The folder aussen lies outside both trees but still below the test root, so anything written
    // or read through a link can be detected there.
    put("aussen/ddg/alt.txt", "outside");
    put("aussen/fremd.txt", "outside");
    put("update/system/ddg/neu.txt", "release");
    put("update/system/hilfe.txt", "release");
    put("aussen/quelle/geheim.txt", "outside");
    fs::create_directories("daten/system");
    // The link targets are absolute because a relative target would be looked up from the folder
    // holding the link, not from the current directory.
    fs::create_directory_symlink(root() / "aussen/ddg", "daten/system/ddg");
    fs::create_symlink(root() / "aussen/fremd.txt", "daten/system/hilfe.txt");
    fs::create_directory_symlink(root() / "aussen/quelle", "update/system/quelle");

    platform::copy_directory("update\\system", "daten\\system");
    EXPECT_FALSE(fs::exists("aussen/ddg/neu.txt"));
    EXPECT_EQ(get("aussen/fremd.txt"), "outside");
    // The link has become a regular file with the new content, while the file it pointed to still
    // says "outside".
    EXPECT_FALSE(fs::is_symlink("daten/system/hilfe.txt"));
    EXPECT_EQ(get("daten/system/hilfe.txt"), "release");
    // The linked folder is neither replaced nor entered: the link stays and neu.txt is written
    // nowhere behind it.
    EXPECT_TRUE(fs::is_symlink("daten/system/ddg"));
    EXPECT_FALSE(fs::exists("daten/system/quelle"));
}

TEST_F(Files, CopyFile) {
    put("a.dbf", "content");
    platform::copy_file("A.DBF", "b.dbf");
    EXPECT_EQ(get("b.dbf"), "content");
    put("a.dbf", "changed");
    // With false as the last argument an existing target is refused, and it counts as existing
    // even under another case.
    EXPECT_THROW(platform::copy_file("a.dbf", "B.DBF", false), platform::Error);
    EXPECT_EQ(get("b.dbf"), "content");
    platform::copy_file("a.dbf", "B.DBF", true);
    EXPECT_EQ(get("b.dbf"), "changed");
    EXPECT_THROW(platform::copy_file("missing.dbf", "c.dbf"), platform::Error);
    // Missing folders on the way to the target are not created by copy_file.
    EXPECT_THROW(platform::copy_file("a.dbf", "no\\folder\\c.dbf"), platform::Error);
}

TEST_F(Files, MoveFileAndFolderAcrossFolders) {
    put("em/form.dbf", "form");
    put("daten/EM/FORM.DBF", "older");
    // An existing target is replaced and keeps its spelling: the content of form.dbf ends up in
    // FORM.DBF.
    platform::move_file("em\\form.dbf", "daten\\em\\form.dbf");
    EXPECT_FALSE(fs::exists("em/form.dbf"));
    EXPECT_EQ(get("daten/EM/FORM.DBF"), "form");

    // Here the target name finds the source itself. Reusing the spelling on disk, as in the move
    // before, would make the call do nothing, so the requested spelling has to win.
    platform::move_file("daten\\em\\form.dbf", "daten\\em\\Form.dbf");   // change of case only
    EXPECT_EQ(get("daten/EM/Form.dbf"), "form");
    EXPECT_FALSE(fs::exists("daten/EM/FORM.DBF"));
    EXPECT_THROW(platform::move_file("daten\\em\\gone.dbf", "x.dbf"), platform::Error);

    put("alt/a/x.dbf", "x");
    // The target names the folder itself, not a parent to put it into: a becomes daten/DEMO.
    platform::move_directory("ALT\\a", "daten\\DEMO");
    EXPECT_EQ(get("daten/DEMO/x.dbf"), "x");
    EXPECT_FALSE(fs::exists("alt/a"));
    put("alt/b/y.dbf", "y");
    // Unlike move_file, moving a folder never replaces an existing one, and the existing one is
    // recognised under another case; the source stays complete.
    EXPECT_THROW(platform::move_directory("alt\\b", "daten\\demo"), platform::Error);   // exists
    EXPECT_EQ(get("alt/b/y.dbf"), "y");
    platform::move_directory("alt\\b", "alt\\B");
    EXPECT_EQ(get("alt/B/y.dbf"), "y");
    EXPECT_THROW(platform::move_directory("alt\\missing", "z"), platform::Error);
}

TEST_F(Files, MoveAcrossFileSystems) {
    struct stat here{}, shm{};
    // rename cannot cross file systems, so the test needs two different device numbers; with equal
    // ones it would only repeat the plain move.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(".", &here) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    fs::path other = fs::path("/dev/shm") / ("noxtest" + platform::unique_name());
    std::error_code ec;
    if (!fs::create_directory(other, ec)) GTEST_SKIP() << "cannot write below /dev/shm";
    put("from/sub/a.dbf", "a");
    put("file.dbf", "f");
    // A POSIX path with backslash parts appended is accepted, because both separators may be mixed
    // in one path.
    std::string dest = other.string();
    platform::move_directory("from", dest + "\\moved");
    platform::move_file("file.dbf", dest + "\\file.dbf");
    EXPECT_EQ(get(dest + "/moved/sub/a.dbf"), "a");
    EXPECT_EQ(get(dest + "/file.dbf"), "f");
    // The move has to finish by removing the source, including the whole tree of the folder, after
    // copying it.
    EXPECT_FALSE(fs::exists("from"));
    EXPECT_FALSE(fs::exists("file.dbf"));
    // This folder lies outside the test root, so the test removes it itself; failed EXPECT checks
    // above do not return early and still reach this line.
    fs::remove_all(other);
}

TEST_F(Files, RemovalAndItsLimits) {
    put("daten/DEMO/anonym/a/b.dbf");
    ::chmod("daten/DEMO/anonym/a/b.dbf", 0444);
    // A read-only file inside does not stop the removal of a folder, although remove_file refuses
    // such a file.
    platform::remove_directory("daten\\demo\\ANONYM");
    EXPECT_FALSE(fs::exists("daten/DEMO/anonym"));
    // Removing what is already gone succeeds, for folders and for files.
    EXPECT_NO_THROW(platform::remove_directory("daten\\demo\\anonym"));
    EXPECT_NO_THROW(platform::remove_file("daten\\demo\\none.dbf"));
    // A folder is not accepted as a file to remove.
    EXPECT_THROW(platform::remove_file("daten\\demo"), platform::Error);

    // Paths that would take the installation root with them are refused.
    for (const char* p : {"", ".", "daten\\..", "..", "C:\\", "\\"})
        EXPECT_THROW(platform::remove_directory(p), platform::Error) << "path " << p;
    // Proves that the refusals came before any deletion: "." or "daten\.." carried out even in
    // part would have taken this folder.
    EXPECT_TRUE(fs::exists("daten/DEMO"));
}

TEST_F(Files, TextFiles) {
    // The first call creates the file and the second finds it under another case; the bytes "\n\r"
    // come back without any conversion of line ends.
    platform::append_text("fehler.txt", "eins\n\r");
    platform::append_text("FEHLER.TXT", "zwei\n\r");
    EXPECT_EQ(platform::read_text("Fehler.txt"), "eins\n\rzwei\n\r");

    ::chmod("fehler.txt", 0640);
    // The new content replaces the old as a whole, yet the mode set before the call is kept.
    platform::write_text("fehler.txt", "neu");
    EXPECT_EQ(get("fehler.txt"), "neu");
    EXPECT_EQ(mode_of("fehler.txt"), 0640);
    EXPECT_THROW(platform::read_text("missing.txt"), platform::Error);
    EXPECT_THROW(platform::write_text("no\\folder\\x.txt", "x"), platform::Error);
    EXPECT_EQ(names(platform::list(".", "*", platform::ListKind::Files)),
              (std::vector<std::string>{"fehler.txt"}));   // no temporary left behind
}

TEST_F(Files, CreateDirectoriesKeepsExistingCaseVariants) {
    fs::create_directories("Daten/DEMO");
    // Existing parts are followed in their own spelling, Daten/DEMO, and only the missing parts
    // take the spelling given here.
    platform::create_directories("daten\\demo\\cgms\\Neu");
    EXPECT_TRUE(fs::is_directory("Daten/DEMO/cgms/Neu"));
    EXPECT_FALSE(fs::exists("daten"));
    // A file in the middle of the path cannot become a folder, so the call throws; FILE finds it
    // without regard to case.
    put("Daten/file");
    EXPECT_THROW(platform::create_directories("daten\\FILE\\sub"), platform::Error);
}

TEST(UniqueName, FormAndUniqueness) {
    // An underscore and nine characters out of 36 give about 10^14 names, so if they were drawn
    // evenly, 20000 of them would repeat with a chance of a few in a million.
    std::regex form("_[0-9a-z]{9}");
    std::set<std::string> seen;
    for (int i = 0; i < 20000; ++i) {
        std::string n = platform::unique_name();
        ASSERT_TRUE(std::regex_match(n, form)) << n;
        // insert returns false in second when the name is already in the set.
        ASSERT_TRUE(seen.insert(n).second) << "repeated " << n;
    }
}

TEST(ErrorText, NamesOperationAndPath) {
    try {
        platform::read_text("no\\such\\file.txt");
        // Reached only when read_text returns without throwing, which would otherwise let the test
        // pass unnoticed.
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.operation(), "read file");
        // The error carries the path as the caller wrote it, not the resolved POSIX path.
        EXPECT_EQ(e.path(), "no\\such\\file.txt");
        EXPECT_NE(std::string(e.what()).find("no\\such\\file.txt"), std::string::npos);
    }
}

}  // namespace
