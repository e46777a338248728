/*
 * Checks how Windows-style paths are mapped to real POSIX paths and how paths and names are taken
 * apart and compared as text. The Resolve tests need a tree on disk, because the result depends on
 * which spellings exist there; the others work on strings alone. Names may arrive as UTF-8 or in
 * code page 1252, and both must reach the same file. The same folding of case underlies lookup,
 * comparison and order, so a change to it shows up in several tests here.
 */
#include "platform/files.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "root_fixture.h"

namespace {

// Adds to the empty root a small tree with mixed case, a folder name outside ASCII and three
// spellings of one name side by side; the last needs a case-sensitive file system.
class Resolve : public InRoot {
protected:
    void SetUp() override {
        // The base has to run first, since put writes into the root it prepares.
        InRoot::SetUp();
        put("daten/DEMO/system/diction.dbf");
        put("daten/\xC3\x84rzte/liste.dbf");     // "Ärzte" in UTF-8
        put("variants/ABC");
        put("variants/Abc");
        put("variants/abc");
    }
};

// Each part is matched on its own in the folder reached so far, and an exact spelling wins over a
// variant. Bytes that are not valid UTF-8 are read as code page 1252: 0xE4 followed by "r" is no
// UTF-8 sequence, so it stands for ä. The empty path means the current folder.
TEST_F(Resolve, ComponentsAreMatchedWithoutRegardToCase) {
    struct Case {
        const char* winpath;
        const char* expected;
    } cases[] = {
        {"daten\\DEMO\\system\\diction.dbf", "daten/DEMO/system/diction.dbf"},
        {"DATEN\\demo\\SYSTEM\\Diction.DBF", "daten/DEMO/system/diction.dbf"},
        {"daten/DEMO\\system/diction.dbf", "daten/DEMO/system/diction.dbf"},     // both separators
        {"daten\\\\DEMO\\\\system\\", "daten/DEMO/system"},                     // doubled and trailing
        {"daten\\demo\\neu\\Tabelle.dbf", "daten/DEMO/neu/Tabelle.dbf"},         // missing keeps spelling
        {"Daten\\Demo\\NEU\\SYSTEM\\x.dbf", "daten/DEMO/NEU/SYSTEM/x.dbf"},      // nothing matched below a missing one
        {"variants\\Abc", "variants/Abc"},                                       // exact match wins
        {"variants\\abc", "variants/abc"},
        {"variants\\aBC", "variants/ABC"},                                       // first case-variant in listing order
        {"daten\\.\\DEMO\\..\\demo\\system", "daten/DEMO/system"},
        {"..\\elsewhere\\x", "../elsewhere/x"},
        {"daten\\\xC3\xA4RZTE\\Liste.DBF", "daten/\xC3\x84rzte/liste.dbf"},      // UTF-8 letters folded
        {"daten\\\xE4rzte\\liste.dbf", "daten/\xC3\x84rzte/liste.dbf"},          // code page 1252 input
        {"daten\\\xC4nderung", "daten/\xC3\x84nderung"},                         // 1252, missing: written as UTF-8
        {"", "."},
    };
    // fs::path compares part by part, and a trailing slash would count as a further empty part, so
    // this also checks that none is left over.
    for (const auto& c : cases)
        EXPECT_EQ(platform::resolve(c.winpath), fs::path(c.expected)) << "for " << c.winpath;
}

TEST_F(Resolve, DriveAndLeadingSeparatorMeanTheRoot) {
    // The Windows form of the root has no drive letter; the calls below add one themselves.
    std::string rootwin = platform::to_windows(root());   // "\tmp\noxtest-..."
    fs::path expected = root() / "daten/DEMO/system";
    // The drive letter is dropped whatever it is: C: and d: lead to the same place.
    EXPECT_EQ(platform::resolve("C:" + rootwin + "\\DATEN\\demo\\System"), expected);
    EXPECT_EQ(platform::resolve("d:" + rootwin + "/daten/DEMO/system"), expected);
    EXPECT_EQ(platform::resolve(rootwin + "\\daten\\Demo\\system"), expected);
    EXPECT_EQ(platform::resolve(root().string() + "/daten/DEMO/system"), expected);   // POSIX form
    EXPECT_EQ(platform::resolve("C:\\"), fs::path("/"));
    // Going up from the file system root stays at the root.
    EXPECT_EQ(platform::resolve("\\..\\.."), fs::path("/"));
}

TEST_F(Resolve, CurrentDirectoryAndTempDirectoryResolveBackToThemselves) {
    std::string cwd = platform::current_directory();
    ASSERT_EQ(cwd.back(), '\\');
    // canonical removes symbolic links on both sides, so only the folder itself is compared, not
    // the way to it.
    EXPECT_EQ(fs::canonical(platform::resolve(cwd)), fs::canonical(root()));
    EXPECT_EQ(platform::resolve(platform::join(cwd, "DATEN\\demo")), root() / "daten/DEMO");

    std::string tmp = platform::temp_directory();
    ASSERT_EQ(tmp.back(), '\\');
    EXPECT_TRUE(fs::is_directory(platform::resolve(tmp)));
    EXPECT_TRUE(platform::resolve(tmp).is_absolute());
}

TEST_F(Resolve, TempDirectoryFollowsTmpdirWhenItNamesAFolder) {
    const char* old = std::getenv("TMPDIR");
    // The value is copied before setenv runs, because the pointer from getenv may no longer hold
    // the old text afterwards.
    std::string saved = old ? old : "";
    ::setenv("TMPDIR", root().c_str(), 1);
    EXPECT_EQ(platform::resolve(platform::temp_directory()), root());
    ::setenv("TMPDIR", "relative/folder", 1);
    // A relative value is ignored and the fixed folder for temporary files is used instead.
    EXPECT_EQ(platform::temp_directory(), "\\tmp\\");
    // From here old only tells whether the variable was set; an unset variable must be unset
    // again, not left empty.
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

// Large folders keep their folded names between lookups; any change of the
// folder must be seen at the next lookup.
TEST_F(Resolve, ChangesOfASettledFolderAreSeen) {
    put("settled/Tab.dbf");
    // Moves the folder's modification time an hour back, so that the folder looks long unchanged.
    // utimensat cannot set the change time, which takes the current time with each call.
    auto age = [] {
        const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, "settled", old, 0), 0);
    };
    age();
    // This lookup gives the folded names a chance to be kept; the rename that follows must make
    // them invalid.
    EXPECT_EQ(platform::resolve("SETTLED\\TAB.DBF"), fs::path("settled/Tab.dbf"));
    fs::rename("settled/Tab.dbf", "settled/Other.dbf");
    // The old name is gone, so the part counts as missing and keeps the spelling asked for.
    EXPECT_EQ(platform::resolve("settled\\TAB.DBF"), fs::path("settled/TAB.DBF"));
    EXPECT_EQ(platform::resolve("settled\\other.DBF"), fs::path("settled/Other.dbf"));
    put("settled/OTHER.dbf");   // an earlier case-variant in listing order
    age();                      // same old modification time again: the change time still differs
    // Neither spelling matches exactly, so listing order decides: OTHER comes before Other because
    // T (0x54) is less than t (0x74).
    EXPECT_EQ(platform::resolve("settled\\other.DBF"), fs::path("settled/OTHER.dbf"));
}

TEST_F(Resolve, ExistenceTests) {
    EXPECT_TRUE(platform::exists("DATEN\\demo"));
    EXPECT_TRUE(platform::is_directory("DATEN\\demo"));
    EXPECT_FALSE(platform::is_file("DATEN\\demo"));
    EXPECT_TRUE(platform::is_file("daten\\DEMO\\SYSTEM\\DICTION.DBF"));
    EXPECT_FALSE(platform::exists("daten\\DEMO\\system\\login.dbf"));
}

// The folder keeps its trailing separator, so folder and name joined give the path again. Only the
// last dot of the name starts an extension, and a leading dot does not: .profile is all stem.
TEST(PathParts, PiecesOfWindowsPaths) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* stem;
        const char* ext;
    } cases[] = {
        {"daten\\DEMO\\verlauf.dbf", "daten\\DEMO\\", "verlauf.dbf", "verlauf", "dbf"},
        {"C:\\x\\Tab.DBF", "C:\\x\\", "Tab.DBF", "Tab", "DBF"},
        {"daten/a.b.fpt", "daten/", "a.b.fpt", "a.b", "fpt"},
        {"verlauf", "", "verlauf", "verlauf", ""},
        {"daten\\DEMO\\", "daten\\DEMO\\", "", "", ""},
        {"C:tab.dbf", "C:", "tab.dbf", "tab", "dbf"},
        {"x\\.profile", "x\\", ".profile", ".profile", ""},
        {"x\\name.", "x\\", "name.", "name", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::folder_of(c.path), c.folder) << c.path;
        EXPECT_EQ(platform::file_name_of(c.path), c.name) << c.path;
        EXPECT_EQ(platform::stem_of(c.path), c.stem) << c.path;
        EXPECT_EQ(platform::extension_of(c.path), c.ext) << c.path;
    }
    // The extension may be given with or without its dot, an empty one also removes the dot, and a
    // dot in a folder name such as a.b is left alone.
    EXPECT_EQ(platform::force_extension("daten\\verlauf.dbf", "cdx"), "daten\\verlauf.cdx");
    EXPECT_EQ(platform::force_extension("daten\\verlauf", ".fpt"), "daten\\verlauf.fpt");
    EXPECT_EQ(platform::force_extension("daten\\verlauf.dbf", ""), "daten\\verlauf");
    EXPECT_EQ(platform::force_extension("a.b\\verlauf", "dbf"), "a.b\\verlauf.dbf");

    // Exactly one separator ends up between the two parts, and an empty first part adds none, so a
    // relative name stays relative.
    EXPECT_EQ(platform::join("daten\\", "\\DEMO"), "daten\\DEMO");
    EXPECT_EQ(platform::join("daten", "DEMO\\"), "daten\\DEMO\\");
    EXPECT_EQ(platform::join("\\", "tmp"), "\\tmp");
    EXPECT_EQ(platform::join("", "x.dbf"), "x.dbf");
    EXPECT_EQ(platform::to_windows("/tmp/a/b"), "\\tmp\\a\\b");
}

TEST(Names, CaseInsensitiveComparisonAcrossEncodings) {
    EXPECT_TRUE(platform::iequals("DIABETIK.DBF", "diabetik.dbf"));
    EXPECT_TRUE(platform::iequals("\xC3\x84rzte", "\xC3\xA4RZTE"));   // UTF-8 both
    EXPECT_TRUE(platform::iequals("\xC4rzte", "\xC3\xA4rzte"));        // 1252 against UTF-8
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // of "ahin" is one.
    EXPECT_TRUE(platform::iequals("\x8A" "ahin", "\xC5\xA1" "ahin"));  // 1252 Š against UTF-8 š
    EXPECT_FALSE(platform::iequals("stra\xC3\x9F" "e", "STRASSE"));    // ß stays itself
    EXPECT_FALSE(platform::iequals("a.dbf", "a.dbf "));

    EXPECT_EQ(platform::lower("\xC3\x84RZTE.DBF"), "\xC3\xA4rzte.dbf");
    // Lowering keeps the encoding of its input, so the result is still one byte per letter here.
    EXPECT_EQ(platform::lower("\xC4RZTE"), "\xE4rzte");                // 1252 stays 1252
    EXPECT_EQ(platform::lower("KeineSchlange"), "keineschlange");

    // Upper-case order puts "_" after the letters; case-variants by bytes.
    EXPECT_TRUE(platform::iless("zeta", "_alpha"));
    EXPECT_TRUE(platform::iless("ABC", "abc"));
    // Together with the line before, this shows a strict order: of two case-variants exactly one
    // is less, as sorting requires.
    EXPECT_FALSE(platform::iless("abc", "ABC"));
    // The folded letters decide first, C before D; bytes count only when the folded names are
    // equal.
    EXPECT_TRUE(platform::iless("abc", "ABD"));
    EXPECT_TRUE(platform::iless("Zebra", "\xC3\x84pfel"));   // Ä after the ASCII letters
}

// A name that can only name an entry of the folder it is put into.
TEST(PlainName, OnlyOneEntryOfTheFolder) {
    for (const char* name : {"brief.dbf", "KLIN02", "\xC4rzte", ".profile", "a b"})
        EXPECT_TRUE(platform::plain_name(name)) << name;
    // The name is judged as text, with no look at the disk. Both separators, the drive colon, the
    // two dot names and control characters are refused, as each could lead out of the folder or
    // spoil the name.
    for (const char* name : {"", ".", "..", "..\\x", "a\\b", "a/b", "../x", "C:x", "a\tb", "a\nb"})
        EXPECT_FALSE(platform::plain_name(name)) << name;
}

}  // namespace
