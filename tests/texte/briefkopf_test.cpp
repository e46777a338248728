// The letter folder: the letterhead in use, the release's templates for a
// folder without any, the statistics tables and the template table's move
// from its older place.
#include <gtest/gtest.h>

#include <algorithm>

#include "basis/fehler.h"
#include "support/test_support.h"
#include "texte/klinik.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

using namespace textetest;
using testsupport::read_file;
using testsupport::write_file;

// The two texts differ so that a test can tell from the contents which letterhead ended up in use.
const std::string demoKopf = "<FlowDocument>DEMOKLINIK IRGENDWO</FlowDocument>";
const std::string eigenerKopf = "<FlowDocument>Praxis Dr. Mustermann</FlowDocument>";

enum class Kopf { keiner, demo, eigener, eigenerOhneLogo };

// Writes the chosen letterhead into the folder, which write_file creates if needed. For keiner
// nothing happens at all, so the folder is not created either.
void lege(const fs::path& ordner, Kopf kopf) {
    if (kopf == Kopf::keiner) return;
    write_file(ordner / "briefkopf.xaml", kopf == Kopf::demo ? demoKopf : eigenerKopf);
    // The logo's contents differ as well, so a logo from the wrong source is noticed.
    if (kopf != Kopf::eigenerOhneLogo) write_file(ordner / "logo.bmp", kopf == Kopf::demo ? "BMdemo" : "BMeigen");
}

struct KopfFall {
    const char* name;
    Kopf imOrdner;          // Serienbrief\briefkopf.xaml (+ logo.bmp)
    bool internVorhanden;   // Serienbrief\intern\ exists
    Kopf imIntern;          // intern\briefkopf.xaml (+ logo.bmp)
    const char* erwartet;   // "release", "eigen" or "eigen ohne logo"
};

TEST(Briefkopf, ReplacedOnlyWhileItIsTheDemonstrationOne) {
    const KopfFall faelle[] = {
        {"new data directory", Kopf::keiner, false, Kopf::keiner, "release"},
        {"clinic letterhead moves in", Kopf::eigener, false, Kopf::keiner, "eigen"},
        {"demonstration letterhead in Serienbrief", Kopf::demo, false, Kopf::keiner, "release"},
        {"demonstration letterhead in use", Kopf::keiner, true, Kopf::demo, "release"},
        {"clinic letterhead in use", Kopf::demo, true, Kopf::eigener, "eigen"},
        {"clinic letterhead without logo", Kopf::eigenerOhneLogo, false, Kopf::keiner, "eigen ohne logo"},
        {"intern without letterhead", Kopf::eigener, true, Kopf::keiner, "eigen"},
    };
    for (const KopfFall& f : faelle) {
        SCOPED_TRACE(f.name);
        Klinik k;
        lege(k / "Serienbrief", f.imOrdner);
        if (f.internVorhanden) fs::create_directories(k / "Serienbrief/intern");
        lege(k / "Serienbrief/intern", f.imIntern);

        for (int lauf = 1; lauf <= 2; ++lauf) {   // the second run finds the fixed state
            ASSERT_NO_THROW(k.d().updatebriefkopf());
            const fs::path intern = k / "Serienbrief/intern";
            const std::string erwartet = f.erwartet;
            if (erwartet == "release") {
                EXPECT_EQ(read_file(intern / "briefkopf.xaml"), read_file(k.release() / "updatearztbrief/briefkopf.xaml"));
                EXPECT_EQ(read_file(intern / "logo.bmp"), read_file(k.release() / "updatearztbrief/logo.bmp"));
            } else {
                EXPECT_EQ(read_file(intern / "briefkopf.xaml"), eigenerKopf);
                // A clinic letterhead without a logo must stay without one: putting the release's
                // logo next to it would mix two letterheads.
                if (erwartet == "eigen")
                    EXPECT_EQ(read_file(intern / "logo.bmp"), "BMeigen");
                else
                    EXPECT_FALSE(fs::exists(intern / "logo.bmp"));
            }
        }
        // The clinic's files in Serienbrief\ stay where they are.
        if (f.imOrdner == Kopf::eigener) {
            EXPECT_EQ(read_file(k / "Serienbrief/briefkopf.xaml"), eigenerKopf);
        }
    }
}

// The demonstration letterhead would normally be replaced, so finding it unchanged at the end
// shows that the missing logo was noticed before the first copy.
TEST(Briefkopf, AMissingReleaseFileFailsBeforeAnythingIsCopied) {
    Klinik k;
    lege(k / "Serienbrief/intern", Kopf::demo);
    fs::remove(k.release() / "updatearztbrief/logo.bmp");
    try {
        k.d().updatebriefkopf();
        // Reached only if the update did not throw; without this line the test would pass silently
        // in that case.
        ADD_FAILURE() << "no failure";
    } catch (const fehler& f) {
        // The message has to name the missing file, so that the user can tell what is absent.
        EXPECT_NE(std::string(f.what()).find("logo.bmp"), std::string::npos) << f.what();
    }
    EXPECT_EQ(read_file(k / "Serienbrief/intern/briefkopf.xaml"), demoKopf);
}

std::vector<std::string> dateien(const fs::path& ordner) {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(ordner))
        if (e.is_regular_file()) namen.push_back(e.path().filename().string());
    std::sort(namen.begin(), namen.end());
    return namen;
}

// Whether the folder counts as having templates depends on Word documents: "alt.DOC" holds the
// release's templates back, even with its extension in upper case, while "notiz.txt" alone does
// not. Files that were there before must keep their contents in every case.
TEST(Briefkopf, TemplatesOfTheUsersLanguageForAFolderWithoutAny) {
    struct Fall {
        const char* sprache;
        std::vector<std::string> vorher;     // files in Serienbrief\ before
        std::vector<std::string> erwartet;   // files in Serienbrief\ after
    };
    const Fall faelle[] = {
        {"de-DE", {}, {"Arztbrief1 Kurz.docx", "Arztbrief1.docx"}},
        {"en-GB", {}, {"Arztbrief1.docx"}},
        {"fr-FR", {}, {"Arztbrief1.docx"}},   // no French templates: the English ones
        {"de-DE", {"Eigener Brief.docx"}, {"Eigener Brief.docx"}},
        {"de-DE", {"alt.DOC", "notiz.txt"}, {"alt.DOC", "notiz.txt"}},
        {"de-DE", {"notiz.txt"}, {"Arztbrief1 Kurz.docx", "Arztbrief1.docx", "notiz.txt"}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.sprache) + " with " + std::to_string(f.vorher.size()) + " files");
        Klinik k;
        // The language has to be set before the update, which picks the templates by it.
        k.d()._sprache = f.sprache;
        for (const auto& name : f.vorher) write_file(k / "Serienbrief" / name, "eigen");
        k.d().updatebriefkopf();
        std::vector<std::string> nachher = dateien(k / "Serienbrief");
        // The letterhead files are the subject of other tests and are taken out, so that the
        // expected lists name only templates and the clinic's files.
        std::erase_if(nachher, [](const std::string& n) { return n == "briefkopf.xaml" || n == "logo.bmp"; });
        EXPECT_EQ(nachher, f.erwartet);
        for (const auto& name : f.vorher) EXPECT_EQ(read_file(k / "Serienbrief" / name), "eigen");
    }
    // The English template is the release's file, under its new name.
    Klinik k;
    k.d()._sprache = "fr-FR";
    k.d().updatebriefkopf();
    EXPECT_EQ(read_file(k / "Serienbrief/Arztbrief1.docx"), read_file(k.release() / "updatearztbrief/Arztbrief1-en-GB.docx"));
}

// A table with a memo and an index tag, `text` in its one record.
void memotabelle(const fs::path& dbf, const std::string& text) {
    // The memo field gives the table an .fpt file and the tag set below a .cdx file, so tests can
    // check that all three files travel together.
    fixture::tabelle(dbf, {xbase::numeric_field("ST_ID", 6), xbase::memo_field("NOTIZ")}, {{{"ST_ID", 1}, {"NOTIZ", text}}});
    // The table is opened a second time, exclusively, to build the index; the handle used for
    // filling it was closed when fixture::tabelle returned.
    xbase::Table t = xbase::Table::open(dbf, {.mode = xbase::OpenMode::Exclusive});
    t.set_tags({{.name = "st_id", .expression = "st_id", .for_expression = ""}});
}

// Covers both directions of replacing a table: one whose template has a memo and an index, and one
// whose old version has them while the release's does not.
TEST(Briefkopf, StatisticsTablesAreTheReleasesWithTheirMemoAndIndex) {
    Klinik k;
    // Written over the template at the place the driver itself names, so the update finds a table
    // with companion files there.
    memotabelle(dbupdate::echterPfad(k.d().pfadVorlage("sysextra\\temp\\statistik.dbf")), "Definition der Release");
    memotabelle(k / "system/statistik_felder.dbf", "alte Definition");   // the release's has no memo or index
    k.d().updatesysextratemp();
    {
        // The inner block closes the table before the remaining files are examined.
        xbase::Table t = xbase::Table::open(k / "system/statistik.dbf");
        EXPECT_EQ(t.record(1).memo("NOTIZ"), "Definition der Release");
        EXPECT_TRUE(t.has_tag("st_id"));
    }
    for (const char* name : {"statistik_felder", "statistik_kategorien", "statistik_tabellen"}) {
        SCOPED_TRACE(name);
        const fs::path vorlage = k.release() / "sysextra/temp" / (std::string(name) + ".dbf");
        // Byte equality with the release's file shows that the table was replaced as a whole and
        // not merged with the old definitions.
        EXPECT_EQ(read_file(k / "system" / (std::string(name) + ".dbf")), read_file(vorlage));
    }
    // Leftover companions of the old table would not belong to the new one, which has neither memo
    // nor index.
    EXPECT_FALSE(fs::exists(k / "system/statistik_felder.fpt"));
    EXPECT_FALSE(fs::exists(k / "system/statistik_felder.cdx"));
}

TEST(Briefkopf, TemplateTableMovesFromArztbriefWithItsMemoAndIndex) {
    Klinik k;
    memotabelle(k / "arztbrief/nox_docvorlagen.dbf", "aus arztbrief");
    memotabelle(k / "system/nox_docvorlagen.dbf", "veraltet");
    k.d().kopiereArztbriefDateien("nox_docvorlagen");
    {
        xbase::Table t = xbase::Table::open(k / "system/nox_docvorlagen.dbf");
        EXPECT_EQ(t.record(1).memo("NOTIZ"), "aus arztbrief");
        EXPECT_TRUE(t.has_tag("st_id"));
    }
    // It is a move: none of the three files may remain in the old place, otherwise a later run
    // would find a source again.
    for (const char* endung : {".dbf", ".fpt", ".cdx"}) EXPECT_FALSE(fs::exists(k / ("arztbrief/nox_docvorlagen" + std::string(endung))));

    // Nothing in arztbrief\ (the second run): the table in system\ stays.
    k.d().kopiereArztbriefDateien("nox_docvorlagen");
    // With the source gone, the call must neither fail nor remove the table moved before.
    EXPECT_EQ(xbase::Table::open(k / "system/nox_docvorlagen.dbf").record(1).memo("NOTIZ"), "aus arztbrief");
}

}  // namespace
