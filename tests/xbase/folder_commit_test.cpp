// Rewrites of several tables of one folder put in place together
// (FolderCommit): the same files as rewriting them one by one, nothing
// changed until commit, nothing left behind when the commit is dropped.
// The kill test is TableCrash.TablesPutInPlaceTogetherKilledAnywhereAreEachOldOrNew.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "support/test_support.h"
#include "xbase/folder_commit.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

// A table as its files: file name -> bytes.
using Dateien = std::map<std::string, std::string>;

Dateien dateien(const fs::path& ordner) {
    Dateien d;
    for (const auto& e : fs::directory_iterator(ordner)) d[e.path().filename().string()] = read_file(e.path());
    return d;
}

struct Fall {
    const char* name;
    bool memo;
    bool index;
};

// With and without memo and index: a table without either is a set of one
// file, put in place by a single rename.
const Fall kFaelle[] = {{"voll.dbf", true, true}, {"memo.dbf", true, false}, {"index.dbf", false, true},
                        {"nur.dbf", false, false}};

void lege_an(const fs::path& ordner) {
    fs::create_directories(ordner);
    for (const Fall& f : kFaelle) {
        std::vector<FieldDef> felder = {numeric_field("NR", 6), char_field("NAME", 12)};
        if (f.memo) felder.push_back(memo_field("TEXT"));
        Table t = Table::create(ordner / f.name, TableDef{felder});
        for (int n = 1; n <= 300; ++n) {
            t.append({{"NR", n}, {"NAME", "n" + std::to_string(n * 7 % 300)}});
            if (f.memo && n % 4 == 0) t.record(static_cast<uint32_t>(n)).set({{"TEXT", std::string(n, 'x')}});
            if (n % 9 == 0) t.record(static_cast<uint32_t>(n)).remove();
        }
        if (f.index) t.set_tags({TagDef{"NAME", "name"}, TagDef{"NR", "str(nr,6)", "!deleted()"}});
    }
}

// The new structure: NAME wider, a field added.
void baue_um(Table& t) {
    std::vector<FieldDef> felder = t.fields();
    felder[1] = char_field("NAME", 30);
    felder.push_back(char_field("NEU", 5));
    t.restructure(felder);
}

std::unique_ptr<Table> oeffne(const fs::path& dbf) {
    return std::make_unique<Table>(Table::open(dbf, OpenOptions{OpenMode::Exclusive}));
}

}  // namespace

TEST(FolderCommit, GivesTheFilesOfRewritesOneByOneAndChangesNothingBeforeCommit) {
    TempDir dir;
    lege_an(dir / "einzeln");
    lege_an(dir / "gemeinsam");
    for (const Fall& f : kFaelle) {
        Table t = Table::open(dir / "einzeln" / f.name, OpenOptions{OpenMode::Exclusive});
        baue_um(t);
    }
    const Dateien vorher = dateien(dir / "gemeinsam");
    {
        FolderCommit gemeinsam(dir / "gemeinsam");
        for (const Fall& f : kFaelle) {
            auto t = oeffne(dir / "gemeinsam" / f.name);
            {
                const FolderCommit::Deferral zusammen(gemeinsam);
                baue_um(*t);
            }
            gemeinsam.keep(std::move(t));
        }
        // The new files wait under temporary names; the tables are unchanged.
        Dateien jetzt = dateien(dir / "gemeinsam");
        for (const auto& [name, inhalt] : vorher) EXPECT_EQ(jetzt[name], inhalt) << name;
        gemeinsam.commit();
    }
    EXPECT_EQ(dateien(dir / "gemeinsam"), dateien(dir / "einzeln"));
    for (const Fall& f : kFaelle) {
        Table t = Table::open(dir / "gemeinsam" / f.name);
        EXPECT_EQ(t.fields().size(), f.memo ? 4u : 3u) << f.name;
        EXPECT_EQ(t.record(27).text("NAME"), "n" + std::to_string(27 * 7 % 300)) << f.name;
        EXPECT_TRUE(t.record(27).deleted()) << f.name;
    }
}

TEST(FolderCommit, DroppedBeforeCommitLeavesEveryTableAsItWas) {
    TempDir dir;
    lege_an(dir / "t");
    const Dateien vorher = dateien(dir / "t");
    {
        FolderCommit gemeinsam(dir / "t");
        for (const Fall& f : kFaelle) {
            auto t = oeffne(dir / "t" / f.name);
            const FolderCommit::Deferral zusammen(gemeinsam);
            baue_um(*t);
            gemeinsam.keep(std::move(t));
        }
    }
    EXPECT_EQ(dateien(dir / "t"), vorher);   // no temporary or record left either
    Table t = Table::open(dir / "t" / "voll.dbf");
    EXPECT_EQ(t.fields().size(), 3u);
}

TEST(FolderCommit, ATableOfAnotherFolderIsPutInPlaceAtOnce) {
    TempDir dir;
    lege_an(dir / "hier");
    lege_an(dir / "dort");
    FolderCommit gemeinsam(dir / "hier");
    {
        const FolderCommit::Deferral zusammen(gemeinsam);
        Table t = Table::open(dir / "dort" / "voll.dbf", OpenOptions{OpenMode::Exclusive});
        baue_um(t);
    }
    EXPECT_EQ(Table::open(dir / "dort" / "voll.dbf").fields().size(), 4u);
    gemeinsam.commit();
}
