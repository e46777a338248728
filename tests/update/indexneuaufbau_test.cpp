// The index rebuild of a whole data directory within an update: a table it
// has nothing to write for is no failure, however it is held or damaged; a
// table with tags to write that is held elsewhere ends the update with one
// error line.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/installation.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;
using xbase::Table;

const std::string beschaedigt = std::string("\x30\x7d\x01\x01", 4) + std::string(60, '\xff');

// A table another xBase program wrote, in the form that program writes it.
void fremdeTabelle(const fs::path& dbf) {
    const auto r = testsupport::python(
        "import sys, dbf\n"
        "t = dbf.Table(sys.argv[1], 'text C(20); menge N(5,0)', dbf_type='vfp', codepage='cp1252')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('eigene Notiz', 3))\n"
        "t.close()\n",
        {dbf.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST(Indexneuaufbau, TableHeldElsewhereWithoutTagsAndDamagedImportTableDoNotEndTheUpdate) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // A table of the clinic's own that no catalogue row names, without an
    // index, written by another program that holds it for the whole run.
    const fs::path notizen = inst / "daten/KLINIK/notizen.dbf";
    fremdeTabelle(notizen);
    const Table gehalten = Table::open(notizen);
    testsupport::write_file(inst / "daten/KLINIK/import/diabetik.dbf", beschaedigt);

    const auto r = inst.update();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(inst.fehlertext(), "");
    // What the independent engine reads after the run: the held table as it
    // was, the data directory stamped with the release, the damaged import
    // table left alone.
    EXPECT_EQ(fixture::pythonLiest(notizen), std::vector<std::string>{"text=eigene Notiz|menge=3"});
    const auto version = fixture::pythonLiest(inst / "daten/KLINIK/version.dbf");
    ASSERT_EQ(version.size(), 1u);
    EXPECT_TRUE(version[0].starts_with("version=" + inst.releaseVersion() + "|")) << version[0];
    EXPECT_FALSE(fs::exists(inst / "daten/KLINIK/notizen.cdx"));
    EXPECT_EQ(testsupport::read_file(inst / "daten/KLINIK/import/diabetik.dbf"), beschaedigt);
}

TEST(Indexneuaufbau, HeldTableWithTagsEndsTheUpdateWithOneLine) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    const Table gehalten = Table::open(inst / "daten/KLINIK/diabetik.dbf");

    const auto r = inst.update();
    EXPECT_EQ(r.exit_code, 1);
    const std::string zeile = inst.fehlertext();
    ASSERT_TRUE(zeile.ends_with("\n\r")) << zeile;
    EXPECT_EQ(zeile.find_first_of("\r\n"), zeile.size() - 2) << "one line: " << zeile;
    EXPECT_NE(zeile.find("diabetik.dbf"), std::string::npos) << zeile;
    EXPECT_NE(zeile.find("indexreorganisation (8)"), std::string::npos) << zeile;
    const auto nachrichten = inst.nachrichten();
    const auto fehler = std::find_if(nachrichten.begin(), nachrichten.end(),
                                     [](const fixture::Nachricht& n) { return n.label == "fehler"; });
    ASSERT_NE(fehler, nachrichten.end());
    EXPECT_NE(fehler->body.find("diabetik.dbf"), std::string::npos) << fehler->body;
}

}  // namespace
