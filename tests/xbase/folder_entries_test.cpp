// Finding a table's sibling files by name in any letter case, with the
// folder listings kept between calls: the answers must be those of a fresh
// look at the folder, also right after an entry is made, renamed or removed
// (within the same clock tick as the listing, and after a kept listing).
#include <gtest/gtest.h>

#include <fstream>

#include "support/test_support.h"
#include "xbase/file_stamp.h"
#include "xbase/folder_entries.h"
#include "xbase/index.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// What a look at the folder itself finds: the first entry in listing order
// whose name equals `name` but for the case of a-z.
std::optional<std::string> fresh_look(const fs::path& folder, std::string_view name) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string entry = e.path().filename().string();
        if (entry.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < entry.size() && same; ++i) {
            auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
            same = up(entry[i]) == up(name[i]);
        }
        if (same) return entry;
    }
    return std::nullopt;
}

// Waits until the folder's last change lies before the coarse clock, so
// that the next look at it may keep its listing.
void let_settle(const fs::path& folder) { coarse_clock_past(file_stamp(folder)->ctime_ns); }

}  // namespace

TEST(FolderEntries, FindsTheEntryWhateverTheCaseOfAToZ) {
    TempDir dir;
    for (const char* name : {"verlauf.dbf", "VERLAUF.CDX", "Notiz.Fpt", "\xc4rzte.cdx", "a_1.dbf"}) touch(dir / name);
    struct Fall {
        const char* gesucht;
        std::optional<std::string> gefunden;
    };
    const Fall faelle[] = {
        {"verlauf.dbf", "verlauf.dbf"},      // the name as it stands
        {"verlauf.cdx", "VERLAUF.CDX"},      // written in capitals by another program
        {"NOTIZ.FPT", "Notiz.Fpt"},
        {"\xc4RZTE.CDX", "\xc4rzte.cdx"},    // letters beyond a-z stay as they are
        {"\xe4rzte.cdx", std::nullopt},
        {"A_1.DBF", "a_1.dbf"},
        {"verlauf.fpt", std::nullopt},
        {"verlauf", std::nullopt},           // no prefix matches
        {"verlauf.dbf.cdx", std::nullopt},
    };
    for (int round = 0; round < 2; ++round) {   // the second round finds a kept listing
        let_settle(dir.path());
        for (const Fall& f : faelle) EXPECT_EQ(entry_in_any_case(dir.path(), f.gesucht), f.gefunden) << f.gesucht;
    }
    EXPECT_EQ(entry_in_any_case(dir / "fehlt", "verlauf.dbf"), std::nullopt);
    EXPECT_EQ(entry_in_any_case(dir / "verlauf.dbf", "verlauf.dbf"), std::nullopt);   // not a folder
}

TEST(FolderEntries, OfSeveralSpellingsTheFirstInListingOrderAsAFreshLookFindsIt) {
    TempDir dir;
    for (const char* name : {"t.cdx", "T.CDX", "t.Cdx", "T.cDX"}) touch(dir / name);
    let_settle(dir.path());
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(entry_in_any_case(dir.path(), "t.cdx"), fresh_look(dir.path(), "t.cdx"));
}

TEST(FolderEntries, AnEntryMadeRenamedOrRemovedAfterALookIsSeenAtOnce) {
    TempDir dir;
    for (int i = 0; i < 40; ++i) touch(dir / ("tabelle" + std::to_string(i) + ".dbf"));
    // Every other round starts from a kept listing; the others change the
    // folder within the clock tick of the look before.
    for (int round = 0; round < 200; ++round) {
        if (round % 2 == 0) let_settle(dir.path());
        const std::string stem = "t" + std::to_string(round % 7);
        ASSERT_EQ(entry_in_any_case(dir.path(), stem + ".cdx"), std::nullopt) << round;
        touch(dir / (stem + ".CDX"));
        ASSERT_EQ(entry_in_any_case(dir.path(), stem + ".cdx"), stem + ".CDX") << round;
        fs::rename(dir / (stem + ".CDX"), dir / (stem + ".Cdx"));
        ASSERT_EQ(entry_in_any_case(dir.path(), stem + ".cdx"), stem + ".Cdx") << round;
        fs::remove(dir / (stem + ".Cdx"));
        ASSERT_EQ(entry_in_any_case(dir.path(), stem + ".cdx"), std::nullopt) << round;
    }
}

TEST(FolderEntries, ATableOpenFindsAnIndexRenamedToCapitalsAfterAnEarlierOpen) {
    TempDir dir;
    const fs::path t = dir / "t.dbf";
    {
        Table w = Table::create(t, TableDef{{numeric_field("PAT_NR", 6)}});
        w.append({{"PAT_NR", 7}});
        w.append({{"PAT_NR", 3}});
    }
    let_settle(dir.path());
    EXPECT_TRUE(Table::open(t).tags().empty());   // the folder is looked at: no index there
    Table::open(t, OpenOptions{OpenMode::Exclusive}).set_tags({TagDef{"PAT_NR", "PAT_NR", "", false, false, false}});
    fs::rename(dir / "t.cdx", dir / "T.CDX");     // as another program spells it
    Table reopened = Table::open(t);
    EXPECT_EQ(reopened.index_path(), dir / "T.CDX");
    ASSERT_EQ(reopened.tags().size(), 1u);
    auto found = reopened.order("PAT_NR").find(NamedValues{{"PAT_NR", 3}});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->recno(), 2u);
}
