// Text modules: ids and context for modules of older releases, the
// COVID-19 modules once, and the umlaut replacements from the registry.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "texte/klinik.h"
#include "xbase/codepage.h"
#include "xbase/table.h"

namespace {

using namespace textetest;

// The number in the texts is the row's position, because size() is read before the row is added:
// ids {60, 12} give "Modul 1" with 60 and "Modul 2" with 12.
std::vector<Zeile> module(const std::vector<int>& ids) {
    std::vector<Zeile> zeilen;
    for (int id : ids)
        zeilen.push_back({{"TB_ID", id}, {"BAUSTEIN", "Modul " + std::to_string(zeilen.size() + 1)},
                          {"INHALT", "Text " + std::to_string(zeilen.size() + 1)}, {"KONTEXT", "wbf_a2"}});
    return zeilen;
}

// Each case gets a fresh installation, and the step runs twice, since the ids it gave the first
// time must come out the same the second time.
TEST(Textbau, IdsForModulesOfAnOlderRelease) {
    struct Fall {
        const char* name;
        bool zsweet;
        std::vector<int> ids;
        std::vector<uint32_t> geloescht;     // records marked deleted before
        std::vector<std::string> erwartet;   // tb_id afterwards, "*" for deleted
    };
    // Ids are given by position, and only if no undeleted module has one: {5, 0, 7} keeps its 0.
    // In {0, 9, 0} with record 2 deleted the 9 does not count, so the rows become 1, 2, 3 and the
    // 9 is overwritten. With ZSWEET set, modules without ids are numbered and also marked deleted,
    // while a table that has ids is left as it is.
    const Fall faelle[] = {
        {"all without id", false, {0, 0, 0}, {}, {"1", "2", "3"}},
        {"international network", true, {0, 0}, {}, {"*1", "*2"}},
        {"ids given", false, {5, 0, 7}, {}, {"5", "0", "7"}},
        {"ids given, international network", true, {5, 0}, {}, {"5", "0"}},
        {"only a deleted module has an id", false, {0, 9, 0}, {2}, {"1", "*2", "3"}},
        {"empty table", true, {}, {}, {}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        Klinik k({.zsweet = f.zsweet});
        k.tabelle("system/textbau.dbf", textbauFelder, module(f.ids));
        {
            // The block ends the life of t before textbau_2 works on the same file. Record numbers
            // start at 1, so {2} marks the second row.
            xbase::Table t = xbase::Table::open(k / "system/textbau.dbf");
            for (uint32_t n : f.geloescht) t.record(n).remove();
        }
        k.d().textbau_2();
        EXPECT_EQ(spalte(k / "system/textbau.dbf", "TB_ID"), f.erwartet);
        k.d().textbau_2();
        EXPECT_EQ(spalte(k / "system/textbau.dbf", "TB_ID"), f.erwartet);
    }
}

// The merge of step 75 gives the table the release's context field; the
// modules of a table that had none are general comments, those of a table
// that had one keep what they had.
TEST(Textbau, ModulesOfATableWithoutContextBecomeComments) {
    for (bool hatteKontext : {false, true}) {
        SCOPED_TRACE(hatteKontext ? "table with context" : "table without context");
        Klinik k;
        std::vector<xbase::FieldDef> felder = textbauFelder;
        // This relies on KONTEXT being the last entry of textbauFelder; a field added behind it
        // would be dropped instead.
        if (!hatteKontext) felder.pop_back();
        std::vector<Zeile> zeilen = {{{"TB_ID", 0}, {"BAUSTEIN", "Fuss"}, {"INHALT", xbase::from_utf8("Füße inspiziert")}},
                                     {{"TB_ID", 0}, {"BAUSTEIN", "Auge"}, {"INHALT", "Augenarzt"}}};
        // The second module keeps an empty context on purpose: where the field existed before, an
        // empty value must stay empty and not turn into "kommentar".
        if (hatteKontext) zeilen[0].push_back({"KONTEXT", "wbf_a2"});
        k.tabelle("system/textbau.dbf", felder, zeilen);

        const std::vector<std::string> kontexte =
            hatteKontext ? std::vector<std::string>{"wbf_a2", ""} : std::vector<std::string>{"kommentar", "kommentar"};
        // The merge has to come first, as it adds the missing KONTEXT field whose values are
        // checked after textbau_2.
        k.d().systemtabellen("textbau");
        k.d().textbau_2();
        const fs::path t = k / "system/textbau.dbf";
        EXPECT_EQ(spalte(t, "TB_ID"), (std::vector<std::string>{"1", "2"}));
        EXPECT_EQ(spalte(t, "KONTEXT"), kontexte);
        // The memo text must come through the rebuilt table unchanged, umlauts in the table's code
        // page included.
        EXPECT_EQ(xbase::Table::open(t).record(1).memo("INHALT"), xbase::from_utf8("Füße inspiziert"));

        // The next update's merge finds the context field: nothing changes.
        k.d().systemtabellen("textbau");
        k.d().textbau_2();
        EXPECT_EQ(spalte(t, "KONTEXT"), kontexte);
        EXPECT_EQ(spalte(t, "TB_ID").size(), 2u);
    }
}

// New ids start one above the higher of MAXTBS and the largest id in the table: 57 against 60
// gives 61 to 64, 70 against 10 gives 71 to 74, and an empty table with counter 0 gives 1 to 4.
TEST(Textbau, CovidModulesOnceForGermanSpeakingClinics) {
    struct Fall {
        const char* land;
        bool zsweet;
        bool imJournal;
        double maxtbs;
        std::vector<int> ids;
        std::vector<std::string> neu;   // ids of the added modules
    };
    // The country is compared without regard to case and surrounding blanks, so " d " counts as D.
    // It must match as a whole: "H" and "DA" get nothing, and neither does an empty country.
    const Fall faelle[] = {
        {"CH", false, false, 57, {60, 12}, {"61", "62", "63", "64"}},
        {" d ", false, false, 0, {}, {"1", "2", "3", "4"}},
        {"A", false, false, 70, {10}, {"71", "72", "73", "74"}},
        {"F", false, false, 0, {3}, {}},
        {"", false, false, 0, {3}, {}},
        {"H", false, false, 0, {3}, {}},   // contained in "DACH", not German-speaking
        {"DA", false, false, 0, {3}, {}},
        {"D", true, false, 0, {3}, {}},
        {"D", false, true, 0, {3}, {}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string("country \"") + f.land + "\"" + (f.zsweet ? ", network" : "") +
                     (f.imJournal ? ", journal" : ""));
        Klinik k({.land = f.land, .zsweet = f.zsweet, .maxtbs = f.maxtbs});
        k.tabelle("system/textbau.dbf", textbauFelder, module(f.ids));
        // With the entry written beforehand the step has to take itself as done and add nothing,
        // even for country D.
        if (f.imJournal) k.d().schreibe_updateschritt("covid");
        k.d().textbau_covid();

        const fs::path t = k / "system/textbau.dbf";
        std::vector<std::string> ids = spalte(t, "TB_ID");
        // New modules are appended, so cutting off as many rows as the test put in leaves just the
        // added ids.
        ids.erase(ids.begin(), ids.begin() + static_cast<long>(f.ids.size()));
        EXPECT_EQ(ids, f.neu);
        // A clinic that gets no modules gets no journal entry either; in the journal case the
        // single entry is the one the test wrote.
        const bool eingetragen = !f.neu.empty() || f.imJournal;
        EXPECT_EQ(k.journal(), eingetragen ? std::vector<std::string>{"covid"} : std::vector<std::string>{});
        // The checks below step back four rows from the end, which would run before the start of a
        // table holding a single row.
        if (f.neu.empty()) continue;
        const std::vector<std::string> texte = {"COVID-19 PCR positiv", "COVID-19 PCR negativ",
                                                xbase::from_utf8("COVID-19 Antikörper-Test positiv"),
                                                xbase::from_utf8("COVID-19 Antikörper-Test negativ")};
        std::vector<std::string> bausteine = spalte(t, "BAUSTEIN"), kontexte = spalte(t, "KONTEXT");
        EXPECT_EQ(std::vector<std::string>(bausteine.end() - 4, bausteine.end()), texte);
        EXPECT_EQ(std::vector<std::string>(kontexte.end() - 4, kontexte.end()), std::vector<std::string>(4, "wbf_a2"));
        xbase::Table tabelle = xbase::Table::open(t);
        // Records count from 1, so record_count() is the number of the last one; its memo repeats
        // the module's name.
        EXPECT_EQ(tabelle.record(tabelle.record_count()).memo("INHALT"), texte.back());
        // The step reads the counter but leaves it alone: MAXTBS is still 57 after ids up to 64
        // were given. The cast to int gives "57", the form spalte returns.
        EXPECT_EQ(spalte(k / "system/maxpat.dbf", "MAXTBS"), std::vector<std::string>{std::to_string(int(f.maxtbs))});

        k.d().textbau_covid();   // once
        EXPECT_EQ(spalte(t, "TB_ID").size(), f.ids.size() + 4);
    }
}

// Registry item and field name match without regard to case and leading blanks, so " UML_SZ" finds
// its value. The value is trimmed, " ae " becoming "ae"; an empty one empties the replacement, and
// a row with no registry item keeps what it had.
TEST(Umlaute, XdtReplacementsFromTheRegistryOnce) {
    Klinik k;
    k.tabelle("system/registry.dbf", registryFelder,
              {{{"ITEM", "uml_ae"}, {"VAL", " ae "}}, {{"ITEM", "UML_SZ"}, {"VAL", "ss"}}, {{"ITEM", "uml_oe"}, {"VAL", ""}}});
    k.tabelle("system/umlaute.dbf", umlautFelder,
              {{{"FELDNAME", "uml_ae"}, {"ART", "xdt"}, {"SONZEICH", xbase::from_utf8("ä")}},
               {{"FELDNAME", " UML_SZ"}, {"ART", "XDT"}, {"SONZEICH", xbase::from_utf8("ß")}},
               {{"FELDNAME", "uml_oe"}, {"ART", "xdt"}, {"SONZEICH", xbase::from_utf8("ö")}},
               {{"FELDNAME", "uml_ae"}, {"ART", "csv"}, {"SONZEICH", "ae"}},
               {{"FELDNAME", "sonst"}, {"ART", "xdt"}, {"SONZEICH", "?"}}});
    k.d().ubernahmeumlaute();
    const fs::path t = k / "system/umlaute.dbf";
    EXPECT_EQ(spalte(t, "SONZEICH"), (std::vector<std::string>{"ae", "ss", "", "ae", "?"}));
    EXPECT_EQ(k.journal(), std::vector<std::string>{"umlaute_uebernahme"});

    // The changed value would show up as "AE" if the step ran again; the journal entry from the
    // first call has to stop it. The temporary table is gone by the end of the statement, before
    // the next call.
    xbase::Table(xbase::Table::open(k / "system/registry.dbf")).record(1).set("VAL", "AE");
    k.d().ubernahmeumlaute();
    EXPECT_EQ(spalte(t, "SONZEICH"), (std::vector<std::string>{"ae", "ss", "", "ae", "?"}));
}

TEST(Umlaute, WithoutRegistryOnlyTheJournalEntry) {
    Klinik k;
    k.tabelle("system/umlaute.dbf", umlautFelder, {{{"FELDNAME", "uml_ae"}, {"ART", "xdt"}, {"SONZEICH", "x"}}});
    // remove does not fail when there is no such file, so the test holds whether or not the
    // installation came with a registry table.
    fs::remove(k / "system/registry.dbf");
    k.d().ubernahmeumlaute();
    EXPECT_EQ(spalte(k / "system/umlaute.dbf", "SONZEICH"), std::vector<std::string>{"x"});
    // The entry is made although there was nothing to take over, so the step counts as done.
    EXPECT_EQ(k.journal(), std::vector<std::string>{"umlaute_uebernahme"});
}

}  // namespace
