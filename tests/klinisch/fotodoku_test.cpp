// Photos of older releases moved into fotos\ with their records and the
// links of the foot examinations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "klinisch/tagtabellen.h"
#include "support/tabellen.h"
#include "support/test_support.h"
#include "support/treiber.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;
using fixture::Zeile;
using xbase::Date;
using xbase::FieldDef;
using klinik::C;
using klinik::D;
using klinik::N;

// Each test lays out picture files, photo records and foot examinations, runs updatefotodoku, and
// then checks that files, records, counter and links still fit together. SetUp provides the four
// tables with no photos and a counter of 0, so a test rewrites only the ones it needs. The tables
// hold paths with backslashes while the file helpers take forward slashes; inhalt bridges the two
// by reading a picture through the path stored in its record.
const std::vector<FieldDef> fotodokuFelder = {N("pat_nr", 6), D("auf_dat"), C("signatur", 10),
                                              C("foto_pfad", 120), C("foto_name", 40), C("bemerkung", 60)};
// The fields of fotodoku plus foto_id, the number that the counter maxfoto supplies and the foot
// examinations refer to, and art, which is 1 on a moved photo.
const std::vector<FieldDef> fotosFelder = {N("foto_id", 8), N("pat_nr", 6),  D("auf_dat"), C("signatur", 10),
                                           C("foto_pfad", 120), C("foto_name", 40), C("bemerkung", 60), N("art", 2)};
// pfad_re goes with fotoidre and pfad_li with fotoidli: the update finds the photo by the old path
// and enters its foto_id in the number field.
const std::vector<FieldDef> fussFelder = {N("pat_nr", 6), D("auf_dat"), C("pfad_re", 120), C("pfad_li", 120),
                                          N("fotoidre", 8), N("fotoidli", 8)};

// The day within March 2020 sets the order in which photos are numbered. With foto_id and art
// appended, the same row also serves as a record of fotos.
Zeile foto(int pat, int tag, const std::string& pfad, const std::string& name = "Fuss") {
    return {{"pat_nr", pat}, {"auf_dat", Date::from_ymd(2020, 3, tag)}, {"signatur", "KLINIK"},
            {"foto_pfad", pfad}, {"foto_name", name}, {"bemerkung", "rechts"}};
}

class Fotodoku : public fixture::Treiberfall {
protected:
    void SetUp() override {
        tabelleMitTag("fotos.dbf", fotosFelder, {});
        tabelleMitTag("fotodoku.dbf", fotodokuFelder, {});
        fixture::tabelle(daten("system/maxpat.dbf"), {N("maxfoto", 8)}, {{{"maxfoto", 0}}});
        fixture::tabelle(daten("fussdoku.dbf"), fussFelder, {});
    }
    void tabelleMitTag(const std::string& rel, const std::vector<FieldDef>& felder, const std::vector<Zeile>& zeilen) {
        // The namespace has to be named here, because the member of the same name hides the free
        // function.
        klinik::tabelleMitTag(daten(rel), felder, zeilen);
    }
    void bild(const std::string& rel, const std::string& inhalt) { testsupport::write_file(daten(rel), inhalt); }
    // A file of the data directory by its path in either spelling.
    std::string inhalt(std::string rel) {
        // rel is a copy, so "fotos\\_x.jpg" can be turned into "fotos/_x.jpg" in place without
        // touching the caller's text.
        std::replace(rel.begin(), rel.end(), '\\', '/');
        return testsupport::read_file(daten(rel));
    }
};

TEST_F(Fotodoku, PicturesMoveWithRecordNumbersAndLinks) {
    // The row of b.jpg comes first but has the later day, so a.JPG of day 1 gets 41 and b.jpg 42.
    // The paths of patients 7 and 8 differ only in case and mean one file. No file exists for
    // fehlt.jpg, so no number is spent on it.
    tabelleMitTag("fotodoku.dbf", fotodokuFelder,
                  {foto(7, 2, "foto\\b.jpg"), foto(7, 1, "foto\\a.JPG"), foto(8, 3, "foto\\a.jpg"),
                   foto(9, 4, "foto\\ohne_endung"), foto(9, 5, "foto\\fehlt.jpg")});
    // The counter says 40 and the highest foto_id below is 35, so numbering starts at 41; going by
    // the table alone would give 36.
    fixture::tabelle(daten("system/maxpat.dbf"), {N("maxfoto", 8)}, {{{"maxfoto", 40}}});
    tabelleMitTag("fotos.dbf", fotosFelder, {{{"foto_id", 35}, {"pat_nr", 1}, {"foto_pfad", "fotos\\_alt.jpg"}}});
    // " FOTO\\A.JPG " has to find the photo despite its case and the blanks around it. The second
    // row names the same picture but already has a number.
    fixture::tabelle(daten("fussdoku.dbf"), fussFelder,
                     {{{"pat_nr", 7}, {"pfad_re", " FOTO\\A.JPG "}, {"pfad_li", "foto\\b.jpg"}},
                      {{"pat_nr", 7}, {"pfad_re", "foto\\a.jpg"}, {"fotoidre", 3}}});
    bild("foto/a.JPG", "A");
    bild("foto/b.jpg", "B");
    bild("foto/ohne_endung", "C");
    bild("foto/nicht_verwiesen.png", "D");

    treiber().updatefotodoku();

    // In visit-date order above the larger of counter and highest number;
    // the second record naming a.jpg finds the file gone.
    const auto fotos = fixture::lese(daten("fotos.dbf"));
    ASSERT_EQ(fotos.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> erwartet = {{"41", "A"}, {"42", "B"}, {"43", "C"}};
    for (size_t i = 0; i < erwartet.size(); ++i) {
        // Index 0 is the photo with number 35 that was there before, so the moved ones start at 1.
        const auto& f = fotos[i + 1];
        EXPECT_EQ(f.at("foto_id"), erwartet[i].first);
        EXPECT_EQ(f.at("art"), "1");
        EXPECT_EQ(f.at("signatur"), "KLINIK");
        // Reading the file through the stored path shows that number, record and picture belong
        // together, whatever name the file was given.
        EXPECT_EQ(inhalt(f.at("foto_pfad")), erwartet[i].second);
        EXPECT_TRUE(f.at("foto_pfad").starts_with("fotos\\_")) << f.at("foto_pfad");
    }
    // The extension keeps its case, and a file without one gets none.
    EXPECT_TRUE(fotos[1].at("foto_pfad").ends_with(".JPG"));
    EXPECT_EQ(fotos[3].at("foto_pfad").find('.'), std::string::npos);
    EXPECT_EQ(fixture::lese(daten("system/maxpat.dbf"))[0].at("maxfoto"), "43");

    const auto fuss = fixture::lese(daten("fussdoku.dbf"));
    EXPECT_EQ(fuss[0].at("fotoidre"), "41");
    EXPECT_EQ(fuss[0].at("fotoidli"), "42");
    EXPECT_EQ(fuss[1].at("fotoidre"), "3");   // a number already set stays

    // Moved pictures are gone from foto\, the unreferenced one stays and so
    // does the folder; fotodoku keeps its records.
    EXPECT_FALSE(fs::exists(daten("foto/a.JPG")));
    EXPECT_TRUE(fs::exists(daten("foto/nicht_verwiesen.png")));
    EXPECT_EQ(fixture::lese(daten("fotodoku.dbf")).size(), 5u);

    // A second run finds nothing more to move.
    const auto vorher = fixture::dateistand(daten(""));
    treiber().updatefotodoku();
    EXPECT_EQ(fixture::dateistand(daten("")), vorher);
}

TEST_F(Fotodoku, PathsOutsideThePhotoFolderAreNeitherReadNorRemoved) {
    testsupport::write_file(root() / "daten" / "geheim.jpg", "X");
    bild("system/login.dbf", "L");
    bild("foto/gut.jpg", "G");
    // Refused are a step up, another folder, a step up from within foto, a leading backslash, a
    // drive letter and a doubled separator. The last two name gut.jpg, which does exist, and are
    // refused for their form. The message counts all six.
    const std::vector<std::string> pfade = {"..\\geheim.jpg", "system\\login.dbf", "foto\\..\\system\\login.dbf",
                                            "\\daten\\geheim.jpg", "C:foto\\gut.jpg", "foto\\\\gut.jpg"};
    std::vector<Zeile> zeilen;
    for (const std::string& p : pfade) zeilen.push_back(foto(1, 1, p));
    // A forward slash is accepted as separator, so this record moves the picture and leaves the
    // folder empty.
    zeilen.push_back(foto(1, 2, "foto/gut.jpg"));
    tabelleMitTag("fotodoku.dbf", fotodokuFelder, zeilen);

    treiber().updatefotodoku();

    EXPECT_TRUE(fs::exists(root() / "daten" / "geheim.jpg"));
    EXPECT_EQ(inhalt("system/login.dbf"), "L");
    ASSERT_EQ(fixture::lese(daten("fotos.dbf")).size(), 1u);   // only the one inside foto\ moved
    EXPECT_FALSE(fs::exists(daten("foto")));                      // empty now, so removed
    const std::string fehler = inst.fehlertext();
    EXPECT_NE(fehler.find("6 photo path(s)"), std::string::npos) << fehler;
    EXPECT_NE(fehler.find("system\\login.dbf"), std::string::npos) << fehler;
}

TEST_F(Fotodoku, DeletedRecordsAndHiddenFilesStay) {
    Zeile geloescht = foto(1, 1, "foto\\weg.jpg");
    // Marks the row itself as deleted instead of filling a field. Its picture then counts as not
    // referenced and stays.
    geloescht.push_back({"_geloescht", true});
    tabelleMitTag("fotodoku.dbf", fotodokuFelder, {geloescht});
    bild("foto/weg.jpg", "W");
    bild("foto/.versteckt", "H");

    treiber().updatefotodoku();

    EXPECT_TRUE(fixture::lese(daten("fotos.dbf")).empty());
    EXPECT_TRUE(fs::exists(daten("foto/weg.jpg")));
    EXPECT_TRUE(fs::exists(daten("foto/.versteckt")));
}

// A run cut off after the copy and the new record, before the old file
// was removed: the next run links and removes, and writes no second record.
TEST_F(Fotodoku, AnInterruptedMoveIsFinishedWithoutADuplicate) {
    tabelleMitTag("fotodoku.dbf", fotodokuFelder, {foto(5, 9, "foto\\x.jpg")});
    bild("foto/x.jpg", "bytes of x");
    bild("fotos/_abgebrochen.jpg", "bytes of x");
    // The record matches the old one in patient, date, signature, name and remark, and its file
    // has the same bytes; only the path differs. The link must receive its number 12 and not a
    // fresh one from the counter, which stands at 0.
    Zeile neu = foto(5, 9, "fotos\\_abgebrochen.jpg");
    neu.push_back({"foto_id", 12});
    neu.push_back({"art", 1});
    tabelleMitTag("fotos.dbf", fotosFelder, {neu});
    fixture::tabelle(daten("fussdoku.dbf"), fussFelder, {{{"pat_nr", 5}, {"pfad_re", "foto\\x.jpg"}}});

    treiber().updatefotodoku();

    ASSERT_EQ(fixture::lese(daten("fotos.dbf")).size(), 1u);
    EXPECT_EQ(fixture::lese(daten("fussdoku.dbf"))[0].at("fotoidre"), "12");
    EXPECT_FALSE(fs::exists(daten("foto")));
    EXPECT_EQ(inhalt("fotos/_abgebrochen.jpg"), "bytes of x");
}

}  // namespace
