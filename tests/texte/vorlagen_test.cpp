// Registration of the letter templates and the carrying of the old
// serial-letter files, each once per data directory.
#include <gtest/gtest.h>

#include "basis/fehler.h"
#include "support/test_support.h"
#include "texte/klinik.h"
#include "xbase/codepage.h"
#include "xbase/table.h"

namespace {

using namespace textetest;
using testsupport::write_file;

// Files in Serienbrief are matched with the table by path, ignoring case and surrounding blanks,
// and those without a row are added. Rows that have no id yet, old or new, are then numbered.
TEST(Vorlagen, DocumentsAreRegisteredOnceWithIdsAfterTheCounter) {
    Klinik k({.maxabv = 12});
    k.tabelle("system/nox_docvorlagen.dbf", vorlagenFelder,
              {{{"VRL_ID", 9}, {"VRLPFAD", " SERIENBRIEF\\Befund.DOCX "}, {"REIHFOLG", 4}},
               {{"VRL_ID", 0}, {"VRLPFAD", "Serienbrief\\alt.doc"}, {"REIHFOLG", 2}},
               {{"VRL_ID", 0}, {"VRLPFAD", "Serienbrief\\entfernt.docx"}, {"REIHFOLG", 9}}});
    {   // a record marked deleted counts for neither the position nor the ids
        xbase::Table t = xbase::Table::open(k / "system/nox_docvorlagen.dbf");
        t.record(3).remove();
    }
    // Befund.docx and alt.doc have rows already and notiz.txt is no document, so two files remain.
    // Entfernt.docx is among them because its only row is marked deleted.
    for (const char* name : {"Befund.docx", "alt.doc", "Neuer Brief.v2.docx", "notiz.txt", "Entfernt.docx"})
        write_file(k / "Serienbrief" / name, "x");

    k.d().ubernahmearztbriefvorlagen();
    const fs::path t = k / "system/nox_docvorlagen.dbf";
    // Existing paths are not rewritten, as the leading blank shows. New ones are stored in lower
    // case and appended in order of name, after the deleted row, which stays in place.
    EXPECT_EQ(spalte(t, "VRLPFAD"), (std::vector<std::string>{" SERIENBRIEF\\Befund.DOCX", "Serienbrief\\alt.doc",
                                                              "*Serienbrief\\entfernt.docx", "Serienbrief\\entfernt.docx",
                                                              "Serienbrief\\neuer brief.v2.docx"}));
    // Only the last extension is cut off, so "neuer brief.v2.docx" keeps its ".v2".
    EXPECT_EQ(spalte(t, "VRLNAME"), (std::vector<std::string>{"", "", "*", "entfernt", "neuer brief.v2"}));
    // New rows go on from the highest undeleted position: 4 gives 5 and 6, and the 9 of the
    // deleted row is passed over.
    EXPECT_EQ(spalte(t, "REIHFOLG"), (std::vector<std::string>{"4", "2", "*9", "5", "6"}));
    EXPECT_EQ(spalte(t, "ZIELPROG"), (std::vector<std::string>{"", "", "*", "wrd", "wrd"}));
    // The counter 12 is above the highest id 9: the rows without id get 13, 14, 15.
    EXPECT_EQ(spalte(t, "VRL_ID"), (std::vector<std::string>{"9", "13", "*0", "14", "15"}));
    // The counter is moved to the last id given, so that numbering can go on from there.
    EXPECT_EQ(spalte(k / "system/maxpat.dbf", "MAXABV"), std::vector<std::string>{"15"});
    EXPECT_EQ(k.journal(), std::vector<std::string>{"noxdocvorlagen_uebernahme"});

    // Once: a new document later is the application's to register.
    write_file(k / "Serienbrief/spaeter.docx", "x");
    k.d().ubernahmearztbriefvorlagen();
    EXPECT_EQ(spalte(t, "VRL_ID").size(), 5u);
    EXPECT_EQ(k.journal(), std::vector<std::string>{"noxdocvorlagen_uebernahme"});
}

// The counter 3 is below the highest id 7, so numbering starts at 8: the first row gets 8, the
// second keeps 7, the third gets 9, and MAXABV follows to 9.
TEST(Vorlagen, TheCounterWinsOnlyWhenItIsHigher) {
    Klinik k({.maxabv = 3});
    k.tabelle("system/nox_docvorlagen.dbf", vorlagenFelder,
              {{{"VRL_ID", 0}, {"VRLPFAD", "Serienbrief\\a.docx"}}, {{"VRL_ID", 7}, {"VRLPFAD", "Serienbrief\\b.docx"}},
               {{"VRL_ID", 0}, {"VRLPFAD", "Serienbrief\\c.docx"}}});
    k.d().ubernahmearztbriefvorlagen();
    EXPECT_EQ(spalte(k / "system/nox_docvorlagen.dbf", "VRL_ID"), (std::vector<std::string>{"8", "7", "9"}));
    EXPECT_EQ(spalte(k / "system/maxpat.dbf", "MAXABV"), std::vector<std::string>{"9"});
}

struct Brief {
    std::string name_utf8;
    std::string inhalt;   // bytes as they lie in the file
};

// May be called when the folder exists already; create_directories does not fail on that.
void lege(const Klinik& k, const std::vector<Brief>& briefe) {
    fs::create_directories(k / "briefe");
    for (const Brief& b : briefe) write_file(k / "briefe" / b.name_utf8, b.inhalt);
}

// Letters are added in order of name with ids from 1, the title being the file name without its
// extension.
TEST(Serienbriefe, LettersAreCarriedWithTheirTextByteForByte) {
    Klinik k;
    k.tabelle("system/serienbriefe.dbf", serienbriefFelder);
    // The three bytes at the end are not valid UTF-8, so a conversion on the way into the memo
    // would show, as would changed line ends or a lost tab.
    const std::string text1252 = xbase::from_utf8("Liebe Frau Müller,\r\nIhr Termin: 12.03.\r\n\tGrüße\r\n") + "\x80\xA7\xFF";
    // Two of the four files are carried: hba1c.txt is left out despite its extension, and so is
    // the .bak file. An empty letter still gets a row, with an empty memo.
    lege(k, {{"hba1c.txt", "7,1"}, {"Einladung.txt", text1252}, {"Jahresgespräch.txt", ""}, {"HbA1c.txt.bak", "x"}});

    k.d().ubernahmeserienbriefvorlagen();
    const fs::path t = k / "system/serienbriefe.dbf";
    EXPECT_EQ(spalte(t, "SB_ID"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(spalte(t, "BEZEICH"), (std::vector<std::string>{"Einladung", xbase::from_utf8("Jahresgespräch")}));
    {
        xbase::Table tabelle = xbase::Table::open(t);
        EXPECT_EQ(tabelle.record(1).memo("INHALT"), text1252);
        EXPECT_EQ(tabelle.record(2).memo("INHALT"), "");
    }
    EXPECT_TRUE(fs::exists(k / "briefe/Einladung.txt"));   // the files stay
    EXPECT_EQ(k.journal(), std::vector<std::string>{"serienbrief_uebernahme"});

    k.d().ubernahmeserienbriefvorlagen();
    // The files are still in the folder, so without the journal entry the second call would add
    // both letters again.
    EXPECT_EQ(spalte(t, "SB_ID").size(), 2u);
}

// A missing folder leaves the step open, while an empty one closes it with a journal entry and no
// rows.
TEST(Serienbriefe, WaitsForTheFolderAndRecordsAnEmptyOne) {
    Klinik k;
    k.tabelle("system/serienbriefe.dbf", serienbriefFelder);
    k.d().ubernahmeserienbriefvorlagen();
    EXPECT_TRUE(k.journal().empty());   // no briefe\: looked for again next time
    fs::create_directories(k / "briefe");
    k.d().ubernahmeserienbriefvorlagen();
    EXPECT_EQ(k.journal(), std::vector<std::string>{"serienbrief_uebernahme"});
    EXPECT_TRUE(spalte(k / "system/serienbriefe.dbf", "SB_ID").empty());
}

// The highest id in the table is 4, so the two new letters get 5 and 6 and the existing row stays
// as it was.
TEST(Serienbriefe, IdsFollowLettersTheTableHoldsAlready) {
    Klinik k;
    k.tabelle("system/serienbriefe.dbf", serienbriefFelder, {{{"SB_ID", 4}, {"BEZEICH", "Vorhanden"}}});
    lege(k, {{"a.txt", "A"}, {"b.txt", "B"}});
    k.d().ubernahmeserienbriefvorlagen();
    EXPECT_EQ(spalte(k / "system/serienbriefe.dbf", "SB_ID"), (std::vector<std::string>{"4", "5", "6"}));
}

// a.txt can be read and comes before b.txt in name order, yet it must not be in the table
// afterwards: the letters are carried together or not at all.
TEST(Serienbriefe, AnUnreadableFileIsReportedAndNothingIsCarried) {
    Klinik k;
    k.tabelle("system/serienbriefe.dbf", serienbriefFelder);
    lege(k, {{"a.txt", "A"}});
    fs::create_symlink(k / "briefe/verschwunden.dat", k / "briefe/b.txt");   // listed, cannot be read
    try {
        k.d().ubernahmeserienbriefvorlagen();
        ADD_FAILURE() << "no failure";
    } catch (const fehler& f) {
        // The message has to name the file that failed, with the backslash users know from their
        // paths.
        EXPECT_NE(std::string(f.what()).find("briefe\\b.txt"), std::string::npos) << f.what();
    }
    EXPECT_TRUE(spalte(k / "system/serienbriefe.dbf", "SB_ID").empty());
    // Without an entry the step is not taken as done and can run again once the file is readable.
    EXPECT_TRUE(k.journal().empty());
    // is_symlink looks at the link itself; exists would follow it to the missing target and report
    // false.
    EXPECT_TRUE(fs::is_symlink(k / "briefe/b.txt"));
}

}  // namespace
