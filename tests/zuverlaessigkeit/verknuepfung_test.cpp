// Symbolic links below a data directory are never followed: the walks, the
// copies, the index rebuild and the backup pass over them, and the run's
// line names those that point out of the data directory. What they point at
// outside the installation stays byte for byte as it was.
#include <gtest/gtest.h>

#include "support/installation.h"
#include "xbase/index.h"
#include "zuverlaessigkeit/lauf.h"

namespace {

namespace fs = std::filesystem;
using fixture::Installation;
using xbase::Table;

TEST(Verknuepfung, TablesOutsideTheInstallationBehindLinksAreLeftAlone) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    const fs::path aussen = inst.root().parent_path() / "aussen";
    // A table with an index, a memo and a tag the rebuild would write.
    fixture::tabelle(aussen / "fremd.dbf", {xbase::numeric_field("PAT_NR", 6), xbase::memo_field("NOTIZ")},
                     {{{"PAT_NR", 1}, {"NOTIZ", "nicht von hier"}}});
    {
        auto t = Table::open(aussen / "fremd.dbf", {.mode = xbase::OpenMode::Exclusive});
        t.set_tags({xbase::TagDef{.name = "PAT_NR", .expression = "STR(PAT_NR,6)"}});
    }
    fs::create_directories(aussen / "ordner");
    fixture::tabelle(aussen / "ordner/auch.dbf", {xbase::char_field("NAME", 10)}, {{{"NAME", "fremd"}}});
    const fs::path k = inst / "daten/KLINIK";
    // A table the steps convert, moved out and linked back: the conversion
    // writes its new table into the data directory, in place of the link.
    fs::rename(k / "verlauf.dbf", aussen / "verlauf.dbf");
    fs::create_symlink(aussen / "verlauf.dbf", k / "verlauf.dbf");
    for (const char* datei : {"fremd.dbf", "fremd.fpt", "fremd.cdx"}) fs::create_symlink(aussen / datei, k / datei);
    fs::create_symlink(aussen / "ordner", k / "extern");
    const auto vorher = zuverl::dateistand(aussen);

    auto r = inst.update();
    EXPECT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(zuverl::dateistand(aussen), vorher);
    for (const char* link : {"fremd.dbf", "fremd.fpt", "fremd.cdx", "extern"}) EXPECT_TRUE(fs::is_symlink(k / link)) << link;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(k / "verlauf.dbf")));
    EXPECT_EQ(Table::open(k / "verlauf.dbf").record(1).integer("PAT_NR"), 1);
    EXPECT_EQ(Table::open(k / "version.dbf").record(1).text("VERSION"), inst.releaseVersion());
    const std::string zeilen = inst.fehlertext();
    EXPECT_NE(zeilen.find("symbolic links that point out of the data directory"), std::string::npos) << zeilen;
    for (const char* link : {"fremd.dbf", "fremd.cdx", "extern"}) EXPECT_NE(zeilen.find(link), std::string::npos) << zeilen;
    EXPECT_EQ(zeilen.find(aussen.string()), std::string::npos) << "the link's target is not the line's business";
}

}  // namespace
