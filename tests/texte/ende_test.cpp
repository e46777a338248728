// One update of a small installation whose data directory holds letters and
// texts of an older release, checked through the independent xBase engine;
// a second update changes nothing.
#include <gtest/gtest.h>

#include <map>

#include "support/installation.h"
#include "support/test_support.h"
#include "texte/klinik.h"
#include "xbase/codepage.h"

namespace {

using namespace textetest;
using fixture::Installation;
using testsupport::read_file;
using testsupport::write_file;

// The older release's letters and texts of daten\KLINIK\.
void alterStand(const Installation& inst) {
    // Each piece written here reappears in the expected result of the test below, converted,
    // completed or left out.
    const fs::path d = inst / "daten/KLINIK";
    // A copy of the current field list without its last field, so the update has to add that field
    // and fill it.
    std::vector<xbase::FieldDef> alteModule = textbauFelder;
    alteModule.pop_back();   // no context field yet
    // Both records have TB_ID 0; the test expects them numbered 1 and 2. The umlauts are converted
    // from UTF-8 because the table holds its text in a code page.
    fixture::tabelle(d / "system/textbau.dbf", alteModule,
                     {{{"TB_ID", 0}, {"BAUSTEIN", "Fuss"}, {"INHALT", xbase::from_utf8("Füße inspiziert")}},
                      {{"TB_ID", 0}, {"BAUSTEIN", "Auge"}, {"INHALT", "Augenarzt"}}});
    // Only two of the seven replacements are set. The umlaute table is expected to take over "ae"
    // and "sz" and to list the other five as empty.
    fixture::tabelle(d / "system/registry.dbf", registryFelder,
                     {{{"ITEM", "uml_ae"}, {"VAL", "ae"}}, {{"ITEM", "uml_sz"}, {"VAL", "sz"}}});
    // The existing entry must keep number 4 and position 1; the release's templates are expected
    // to follow as 5 and 6 at positions 2 and 3.
    fixture::tabelle(d / "arztbrief/nox_docvorlagen.dbf", vorlagenFelder,
                     {{{"VRL_ID", 4}, {"VRLPFAD", "Serienbrief\\entlassung.docx"}, {"VRLNAME", "entlassung"},
                       {"REIHFOLG", 1}, {"ZIELPROG", "wrd"}}});
    write_file(d / "Serienbrief/intern/briefkopf.xaml", "<FlowDocument>DEMOKLINIK IRGENDWO</FlowDocument>");
    write_file(d / "Serienbrief/intern/logo.bmp", "BM");
    // The file name without its extension becomes the letter's title. The final line break does
    // not show in the comparison, because the script strips each text.
    write_file(d / "briefe/Einladung Gespräch.txt", xbase::from_utf8("Liebe Patientin,\r\nbis bald. Grüße\r\n"));
    // This file must not become a letter: the expected list of serienbriefe contains the
    // invitation only.
    write_file(d / "briefe/hba1c.txt", "7,0");
}

// Prints the checked tables as one JSON line. Sorted keys make the order predictable, whole
// numbers lose their ".0", and umlauts are written as themselves so that they can be compared with
// the literal. Deleted records are skipped, and of umlaute only the rows of the kind "xdt" count.
const char* const kPruefung = R"(
import dbf, json, sys
d = sys.argv[1]
def rows(name, fields):
    t = dbf.Table(d + "/system/" + name + ".dbf")
    t.open()
    out = []
    for r in t:
        if dbf.is_deleted(r):
            continue
        out.append([r[f].strip() if isinstance(r[f], str) else r[f] for f in fields])
    t.close()
    return out
def whole(v):
    return int(v) if isinstance(v, float) else v
print(json.dumps({
    "textbau": [[whole(a), b, c, e] for a, b, c, e in rows("textbau", ["tb_id", "baustein", "inhalt", "kontext"])],
    "vorlagen": [[whole(a), b, whole(c)] for a, b, c in rows("nox_docvorlagen", ["vrl_id", "vrlpfad", "reihfolg"])],
    "serienbriefe": [[whole(a), b, c] for a, b, c in rows("serienbriefe", ["sb_id", "bezeich", "inhalt"])],
    "umlaute": [r for r in rows("umlaute", ["feldname", "art", "sonzeich"]) if r[1] == "xdt"],
    "maxabv": [whole(r[0]) for r in rows("maxpat", ["maxabv"])],
}, ensure_ascii=False, sort_keys=True))
)";

// The tables of the letter and text steps as dbftool shows them.
std::map<std::string, std::string> tabellen(const fs::path& daten) {
    std::map<std::string, std::string> stand;
    for (const char* name : {"textbau", "nox_docvorlagen", "serienbriefe", "umlaute", "maxpat", "update_schritte",
                             "statistik", "statistik_felder", "statistik_kategorien", "statistik_tabellen"}) {
        const fs::path dbf = daten / "system" / (std::string(name) + ".dbf");
        // Only standard output is kept, so a failed dump may show up as an empty text; the test
        // checks for that separately.
        stand[name] = testsupport::run({testsupport::bin("dbftool").string(), "dump", dbf.string()}).out;
    }
    return stand;
}

// The first update is judged by the independent engine's reading of the tables, the second by
// comparing dumps from before and after it. The steps depend on each other, so a failed program
// run ends the test at once and shows the error output.
TEST(Ende, UpdateOfLettersAndTextsReadByTheIndependentEngine) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // The old data has to be in place before the update, as it is what the update converts.
    alterStand(inst);
    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();

    const fs::path d = inst / "daten/KLINIK";
    auto py = testsupport::python(kPruefung, {d.string()});
    ASSERT_EQ(py.exit_code, 0) << py.err;
    // Raw string pieces joined into one line: \r\n inside them are the escapes JSON prints, not
    // real line breaks. Only the last piece is an ordinary string, for the line break that print
    // adds.
    const std::string erwartet =
        R"({"maxabv": [6], )"
        R"("serienbriefe": [[1, "Einladung Gespräch", "Liebe Patientin,\r\nbis bald. Grüße"]], )"
        R"("textbau": [[1, "Fuss", "Füße inspiziert", "kommentar"], [2, "Auge", "Augenarzt", "kommentar"], )"
        R"([3, "COVID-19 PCR positiv", "COVID-19 PCR positiv", "wbf_a2"], [4, "COVID-19 PCR negativ", "COVID-19 PCR negativ", "wbf_a2"], )"
        R"([5, "COVID-19 Antikörper-Test positiv", "COVID-19 Antikörper-Test positiv", "wbf_a2"], )"
        R"([6, "COVID-19 Antikörper-Test negativ", "COVID-19 Antikörper-Test negativ", "wbf_a2"]], )"
        R"("umlaute": [["uml_ae", "xdt", "ae"], ["uml_aeg", "xdt", ""], ["uml_oe", "xdt", ""], ["uml_oeg", "xdt", ""], )"
        R"(["uml_ue", "xdt", ""], ["uml_ueg", "xdt", ""], ["uml_sz", "xdt", "sz"]], )"
        R"("vorlagen": [[4, "Serienbrief\\entlassung.docx", 1], [5, "Serienbrief\\arztbrief1 kurz.docx", 2], )"
        R"([6, "Serienbrief\\arztbrief1.docx", 3]]})"
        "\n";
    EXPECT_EQ(py.out, erwartet);

    EXPECT_EQ(read_file(d / "Serienbrief/intern/briefkopf.xaml"), read_file(inst / "Update/updatearztbrief/briefkopf.xaml"));
    EXPECT_TRUE(fs::exists(d / "Serienbrief/Arztbrief1.docx"));
    // The template table must have left its older folder during the full update as well.
    EXPECT_FALSE(fs::exists(d / "arztbrief/nox_docvorlagen.dbf"));
    for (const char* name : {"statistik", "statistik_felder", "statistik_kategorien", "statistik_tabellen"})
        EXPECT_TRUE(fs::exists(d / "system" / (std::string(name) + ".dbf"))) << name;

    // The dump includes update_schritte, so even the record of the steps done must be the same
    // after the second update.
    const auto vorher = tabellen(d);
    r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    const auto nachher = tabellen(d);
    for (const auto& [name, stand] : vorher) {
        // Two failed dumps would be equal as empty texts; this check keeps them from passing as an
        // unchanged table.
        EXPECT_FALSE(stand.empty()) << name;
        EXPECT_EQ(nachher.at(name), stand) << name;
    }
    EXPECT_EQ(read_file(d / "Serienbrief/intern/briefkopf.xaml"), read_file(inst / "Update/updatearztbrief/briefkopf.xaml"));
}

}  // namespace
