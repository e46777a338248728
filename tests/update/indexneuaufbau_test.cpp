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

TEST(Indexneuaufbau, TableHeldElsewhereWithoutTagsAndDamagedImportTableDoNotEndTheUpdate) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // A table of the clinic's own that no catalogue row names, without an
    // index, held by another program for the whole run.
    fixture::tabelle(inst / "daten/KLINIK/notizen.dbf", {xbase::char_field("TEXT", 20)}, {{{"TEXT", "eigene Notiz"}}});
    const Table gehalten = Table::open(inst / "daten/KLINIK/notizen.dbf");
    testsupport::write_file(inst / "daten/KLINIK/import/diabetik.dbf", beschaedigt);

    const auto r = inst.update();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(inst.fehlertext(), "");
    EXPECT_EQ(Table::open(inst / "daten/KLINIK/version.dbf").record(1).text("VERSION"), inst.releaseVersion());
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
