// User-defined forms through a whole update: old pages laid out as grids,
// forms without a usable definition laid out from their tables, calculated
// fields as numbers, the form tables moved into em\ unchanged, indexed and
// signed, and a second update that changes none of it.
#include <gtest/gtest.h>

#include <set>

#include "masken/masken_fixture.h"
#include "xbase/index.h"

namespace {

using namespace maskentest;
using namespace xbase;

const Date tag1 = Date::from_ymd(2024, 3, 5), tag2 = Date::from_ymd(2024, 6, 7);

// A form "bogen" whose first page holds controls at the left positions 10,
// 200, 10 and the top positions 30, 30, 60 besides its date control, a
// second page with the date control alone, a third with a calculated field
// and a control of a class the release no longer knows; a definition named
// like the program's visit table.
void alteFormen(Praxis& p) {
    p.formen({{"bogen", "Fragebogen"}, {"verlauf", "Kopie"}});
    p.steuerelemente({
        {"bogen", "nox.em_datebox", "auf_dat", 1, 5, 5},
        {"bogen", "nox.em_zahlenfeld", "gewicht", 1, 30, 10, "kg", 5, 1},
        {"bogen", "nox.em_listbox", "diaet", 1, 30, 200, "keine;vegan"},
        {"bogen", "NOX.EM_CHECKBOX ", "raucher", 1, 60, 10},
        {"bogen", "nox.em_datebox", "auf_dat", 2, 5, 5},
        {"bogen", "nox.em_bild", "foto", 3, 10, 10},
        {"bogen", "nox.em_calcbox", "bmi", 3, 40, 10, "gewicht/2"},
        {"verlauf", "nox.em_textfeld", "art", 1, 10, 10},
    });
    p.formtabelle("bogen",
                  {numeric_field("GEWICHT", 5, 1), char_field("DIAET", 20), logical_field("RAUCHER"),
                   char_field("BMI", 8), memo_field("NOTIZ")},
                  {{{"PAT_NR", 1}, {"AUF_DAT", tag1}, {"NAME", "Meier"}, {"GEWICHT", 81.5}, {"DIAET", "vegan"},
                    {"RAUCHER", true}, {"BMI", "24.75"}, {"NOTIZ", "erste Beratung"}},
                   {{"PAT_NR", 2}, {"AUF_DAT", tag2}, {"NAME", "Schulz"}, {"SIGNATUR", "ANDER"}, {"BMI", "31"},
                    {"NOTIZ", "zweite Beratung"}}});
}

std::vector<Satz> ohne(std::vector<Satz> liste, std::initializer_list<const char*> felder) {
    for (Satz& s : liste)
        for (const char* f : felder) s.erase(f);
    return liste;
}

TEST(Masken, OldPagesBecomeGridsAndTheFormTableMovesUnchanged) {
    Praxis p;
    alteFormen(p);
    const auto vorher = saetze(p.daten("bogen.dbf"));
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();

    // The definitions lie in system\, without the one named like verlauf,
    // whose table stays where it is.
    EXPECT_FALSE(fs::exists(p.daten("em_formpara.dbf")));
    EXPECT_EQ(saetze(p.daten("system/em_formpara.dbf")).size(), 1u);
    EXPECT_FALSE(fs::exists(p.daten("em/verlauf.dbf")));
    EXPECT_TRUE(fs::exists(p.daten("verlauf.dbf")));

    const auto formen = saetze(p.daten("system/em_tabdef.dbf"));
    ASSERT_EQ(formen.size(), 1u);
    EXPECT_EQ(formen[0].at("em_tab_nam"), "bogen");
    EXPECT_EQ(formen[0].at("beschrift"), "Fragebogen");

    // Tab ids 1, 2, 3 for the three pages; page 2 uses its id for no tab.
    std::vector<std::string> tabs;
    for (const Satz& t : saetze(p.daten("system/em_reiterdef.dbf")))
        tabs.push_back(t.at("emr_id") + " " + t.at("reihfolg") + " " + t.at("beschrift") + " " + t.at("spalten") +
                       "x" + t.at("zeilen") + " form " + t.at("em_id"));
    EXPECT_EQ(tabs, (std::vector<std::string>{"1 1 Reiter 1 2x2 form " + formen[0].at("em_id"),
                                              "3 3 Reiter 3 1x2 form " + formen[0].at("em_id")}));

    struct Erwartet {
        std::string feldname, klasse, reiter, spalte, zeile, info;
    };
    const std::vector<Erwartet> erwartet = {
        {"gewicht", "zahl", "1", "0", "0", "opt_einh=kg"},
        {"diaet", "auswahl", "1", "1", "0", "opt_auswah=keine;vegan"},
        {"raucher", "checkbox", "1", "0", "1", ""},
        {"bmi", "rechenfeld", "3", "0", "1", "opt_rechn=gewicht/2"},
    };
    const auto elemente = saetze(p.daten("system/em_element.dbf"));
    ASSERT_EQ(elemente.size(), erwartet.size());
    for (size_t i = 0; i < erwartet.size(); ++i) {
        SCOPED_TRACE(erwartet[i].feldname);
        const Satz& e = elemente[i];
        EXPECT_EQ(e.at("eme_id"), std::to_string(i + 1)) << "the unknown class uses no element id";
        EXPECT_EQ(e.at("feldname"), erwartet[i].feldname);
        EXPECT_EQ(e.at("klasse"), erwartet[i].klasse);
        EXPECT_EQ(e.at("reit_id"), erwartet[i].reiter);
        EXPECT_EQ(e.at("spalte") + "," + e.at("zeile"), erwartet[i].spalte + "," + erwartet[i].zeile);
        std::string info;
        for (const char* f : {"opt_einh", "opt_auswah", "opt_rechn"})
            if (!e.at(f).empty()) info = std::string(f) + "=" + e.at(f);
        EXPECT_EQ(info, erwartet[i].info);
    }
    EXPECT_EQ(elemente[0].at("vk") + "," + elemente[0].at("nk"), "5,1");
    const auto zaehler = saetze(p.daten("system/maxpat.dbf")).at(0);
    EXPECT_EQ(zaehler.at("maxem") + " " + zaehler.at("maxemr") + " " + zaehler.at("maxeme"), "1 3 4");

    // The form table in em\: whole, the calculated field a number 14.3,
    // blank signatures filled, another clinic's kept, everything else as it was.
    const fs::path bogen = p.daten("em/bogen.dbf");
    EXPECT_FALSE(fs::exists(p.daten("bogen.dbf")));
    EXPECT_TRUE(fs::exists(p.daten("em/bogen.fpt")));
    EXPECT_EQ(fixture::pruefe(bogen), "");
    Table t = Table::open(bogen);
    const FieldDef bmi = t.fields()[t.field_index("BMI")];
    EXPECT_EQ(std::string(1, bmi.type) + std::to_string(bmi.length) + "." + std::to_string(bmi.decimals), "N14.3");
    const auto nachher = saetze(bogen);
    EXPECT_EQ(ohne(nachher, {"bmi", "signatur"}), ohne(vorher, {"bmi", "signatur"}));
    ASSERT_EQ(nachher.size(), 2u);
    EXPECT_EQ(nachher[0].at("bmi"), "24.75");
    EXPECT_EQ(nachher[1].at("bmi"), "31");
    EXPECT_EQ(nachher[0].at("signatur"), "KLIN");
    EXPECT_EQ(nachher[1].at("signatur"), "ANDER");

    // Its index is registered and built.
    bool registriert = false;
    for (const Satz& z : saetze(p.daten("system/indices.dbf")))
        if (z.at("datei") == "em\\bogen.dbf")
            registriert = z.at("indexname") == "auf_dat" && z.at("ausdruck") == "str(pat_nr,6)+dtos(auf_dat)" &&
                          z.at("desc") == "desc";
    EXPECT_TRUE(registriert);
    EXPECT_TRUE(t.has_tag("auf_dat"));
    EXPECT_EQ(layoutFehler(p.daten("")), std::vector<std::string>{});
}

// A second form, listed without controls, whose table comes without an
// index and holds a record marked deleted.
void zweiteForm(Praxis& p) {
    p.formen({{"bogen", "Fragebogen"}, {"sport", "Sport"}});
    p.formtabelle("sport", {char_field("SPORTART", 20), numeric_field("MINUTEN", 4)},
                  {{{"PAT_NR", 1}, {"AUF_DAT", tag1}, {"SPORTART", "Rad"}, {"MINUTEN", 40}},
                   {{"PAT_NR", 3}, {"AUF_DAT", tag2}, {"SPORTART", "Lauf"}, {"MINUTEN", 25}}},
                  false);
    Table sport = Table::open(p.daten("sport.dbf"));
    sport.record(2).remove();
}

TEST(Masken, ASecondUpdateConvertsNothingAgain) {
    Praxis p;
    alteFormen(p);
    zweiteForm(p);
    const auto sportVorher = saetze(p.daten("sport.dbf"));
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();
    // Every table of the data directory as it was. The import settings are
    // left out: a clinic without that table gets an empty one on the first
    // update and the delivered settings on the next.
    auto stand = [&] {
        auto s = fixture::tabellenstand(p.daten(""));
        s.erase("system/import_einstell.dbf");
        return s;
    };
    const auto erster = stand();
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();
    EXPECT_EQ(fixture::unterschiede(erster, stand()), "");
    size_t indexzeilen = 0;
    for (const Satz& z : saetze(p.daten("system/indices.dbf")))
        if (z.at("datei").starts_with("em\\")) ++indexzeilen;
    EXPECT_EQ(indexzeilen, 2u);

    // Both forms still open in the layout.
    EXPECT_EQ(layoutFehler(p.daten("")), std::vector<std::string>{});
    EXPECT_EQ(saetze(p.daten("system/em_tabdef.dbf")).size(), 2u);

    // Every form table in em\ is sound for another reader and indexed; the
    // records are the old ones, the deleted one still deleted and signed too.
    for (const char* name : {"bogen", "sport"}) {
        const fs::path tabelle = p.daten(std::string("em/") + name + ".dbf");
        EXPECT_EQ(fixture::pruefe(tabelle), "") << name;
        EXPECT_TRUE(Table::open(tabelle).has_tag("auf_dat")) << name;
    }
    EXPECT_EQ(ohne(saetze(p.daten("em/sport.dbf")), {"signatur"}), ohne(sportVorher, {"signatur"}));
    Table sport = Table::open(p.daten("em/sport.dbf"));
    ASSERT_EQ(sport.record_count(), 2u);
    EXPECT_TRUE(sport.record(2).deleted());
    EXPECT_EQ(sport.record(1).text("signatur") + "|" + sport.record(2).text("signatur"), "KLIN|KLIN");
}

// Forms listed without controls, laid out from their tables' structure.
struct Aufbaufall {
    std::string name;
    std::vector<FieldDef> felder;
    std::vector<std::string> tabs;   // "spalten x zeilen"
};

std::vector<FieldDef> zahlen(int anzahl) {
    std::vector<FieldDef> f;
    for (int i = 1; i <= anzahl; ++i) f.push_back(numeric_field("F" + std::to_string(i), 3));
    return f;
}

TEST(Masken, FormsWithoutDefinitionAreLaidOutFromTheirTables) {
    const std::vector<Aufbaufall> faelle = {
        {"siebzig", zahlen(70), {"4x20", "1x10"}},
        {"sechzig", zahlen(60), {"4x20", "1x0"}},
        {"standard", {}, {"1x0"}},
        {"gemischt",
         {numeric_field("WERT", 8, 2), char_field("TEXT", 12), date_field("DATUM"), logical_field("JA"),
          memo_field("NOTIZ"), char_field("NAM", 5), date_field("AM"), FieldDef{.name = "BILD", .type = 'G', .length = 4}},
         {"1x6"}},
    };
    Praxis p;
    std::vector<std::pair<std::string, std::string>> formen;
    for (const auto& f : faelle) {
        formen.push_back({f.name, f.name});
        p.formtabelle(f.name, f.felder);
    }
    p.formen(formen);
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();

    std::map<std::string, std::string> ids;
    for (const Satz& f : saetze(p.daten("system/em_tabdef.dbf"))) ids[f.at("em_id")] = f.at("em_tab_nam");
    std::map<std::string, std::vector<std::string>> tabs;
    std::set<std::string> tabIds;
    for (const Satz& t : saetze(p.daten("system/em_reiterdef.dbf"))) {
        tabs[ids.at(t.at("em_id"))].push_back(t.at("spalten") + "x" + t.at("zeilen"));
        EXPECT_EQ(t.at("beschrift"), "Reiter " + t.at("reihfolg"));
        EXPECT_TRUE(tabIds.insert(t.at("emr_id")).second) << "each tab has its own id";
    }
    for (const auto& f : faelle) EXPECT_EQ(tabs[f.name], f.tabs) << f.name;
    EXPECT_EQ(layoutFehler(p.daten("")), std::vector<std::string>{});

    // The index of every form table is registered.
    std::set<std::string> registriert;
    for (const Satz& z : saetze(p.daten("system/indices.dbf")))
        if (z.at("indexname") == "auf_dat") registriert.insert(z.at("datei"));
    for (const auto& f : faelle) EXPECT_TRUE(registriert.contains("em\\" + f.name + ".dbf")) << f.name;

    std::map<std::string, Satz> gemischt;
    for (const Satz& e : saetze(p.daten("system/em_element.dbf")))
        if (ids.at(e.at("em_id")) == "gemischt") gemischt[e.at("feldname")] = e;
    const std::vector<std::vector<std::string>> elemente = {
        {"wert", "zahl", "5", "2", "0,0"}, {"text", "textkurz", "12", "", "0,1"}, {"datum", "datum", "", "", "0,2"},
        {"ja", "checkbox", "", "", "0,3"}, {"notiz", "textlang", "", "", "0,4"}};
    EXPECT_EQ(gemischt.size(), elemente.size()) << "nam and am are pieces of the standard names, bild has no control";
    for (const auto& e : elemente) {
        ASSERT_TRUE(gemischt.contains(e[0])) << e[0];
        const Satz& s = gemischt[e[0]];
        EXPECT_EQ((std::vector<std::string>{s.at("feldname"), s.at("klasse"), s.at("vk"), s.at("nk"),
                                            s.at("spalte") + "," + s.at("zeile")}),
                  e);
    }
}

// A signature longer than the 5 characters of the form tables' column
// widens the column instead of being cut; a column that is missing is
// added as wide as the signature.
TEST(Masken, ALongSignatureIsStoredWhole) {
    Praxis p("KLINIK7");
    p.formen({{"bogen", "Fragebogen"}, {"ohne", "Ohne Signatur"}});
    p.formtabelle("bogen", {char_field("DIAET", 20)},
                  {{{"PAT_NR", 1}, {"AUF_DAT", tag1}, {"DIAET", "vegan"}},
                   {{"PAT_NR", 2}, {"AUF_DAT", tag2}, {"SIGNATUR", "ANDER"}}});
    fixture::tabelle(p.daten("ohne.dbf"), {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("X", 4)},
                     {{{"PAT_NR", 1}, {"AUF_DAT", tag1}, {"X", "a"}}});
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();
    for (const char* name : {"bogen", "ohne"}) {
        SCOPED_TRACE(name);
        Table t = Table::open(p.daten(std::string("em/") + name + ".dbf"));
        const FieldDef& spalte = t.fields()[t.field_index("signatur")];
        EXPECT_EQ(std::string(1, spalte.type) + std::to_string(spalte.length), "C7");
        EXPECT_EQ(t.record(1).text("signatur"), "KLINIK7");
    }
    const auto bogen = saetze(p.daten("em/bogen.dbf"));
    EXPECT_EQ(bogen.at(0).at("diaet"), "vegan");
    EXPECT_EQ(bogen.at(1).at("signatur"), "ANDER");
}

// A form whose table is gone, and a calculated field that its form table
// lacks: reported, passed over, the other calculated fields of that table
// converted, and the update ends with the version stamped.
TEST(Masken, AMissingFormTableOrCalculatedFieldIsReportedAndTheUpdateCompletes) {
    Praxis p;
    p.formen({{"weg", "Verloren"}, {"bogen", "Fragebogen"}});
    p.steuerelemente({{"bogen", "nox.em_calcbox", "bmi", 1, 10, 10, "a"},
                      {"bogen", "nox.em_calcbox", "fehlt", 1, 10, 200, "b"},
                      {"bogen", "nox.em_calcbox", "taille", 1, 40, 10, "c"}});
    p.formtabelle("bogen", {char_field("BMI", 8), char_field("TAILLE", 6)},
                  {{{"PAT_NR", 1}, {"AUF_DAT", tag1}, {"BMI", "22.5"}, {"TAILLE", "81"}}});
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();
    EXPECT_EQ(p.inst.fehlertext(), "");
    EXPECT_EQ(saetze(p.daten("version.dbf")).at(0).at("version"), p.inst.releaseVersion());
    size_t tabelleFehlt = 0, feldFehlt = 0;
    for (const auto& n : p.inst.nachrichten()) {
        tabelleFehlt += n.body == "wbInstUpdateDatenbankEigeneMaskeFehlt#daten\\KLIN\\em\\weg.dbf";
        feldFehlt += n.body == "wbInstUpdateDatenbankEigeneMaskeFeldFehlt#daten\\KLIN\\em\\bogen.dbf#fehlt";
    }
    EXPECT_EQ(tabelleFehlt, 1u) << "once, not by every step that passes over it";
    EXPECT_EQ(feldFehlt, 1u);
    EXPECT_EQ(fixture::struktur(p.daten("em/bogen.dbf")),
              (std::vector<std::string>{"PAT_NR N 6", "AUF_DAT D 8", "NAME C 30", "VORNAME C 25", "SIGNATUR C 5",
                                        "BMI N 14,3", "TAILLE N 14,3"}));
    const auto bogen = saetze(p.daten("em/bogen.dbf"));
    EXPECT_EQ(bogen.at(0).at("bmi") + " " + bogen.at(0).at("taille"), "22.5 81");
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();
}

// A form table that em\ holds already is never overwritten; the top-level
// one stays and is reported.
TEST(Masken, AFormTableInEmIsNotOverwritten) {
    Praxis p;
    p.formen({{"bogen", "Fragebogen"}});
    p.formtabelle("bogen", {char_field("DIAET", 20)}, {{{"PAT_NR", 1}, {"AUF_DAT", tag1}, {"DIAET", "oben"}}});
    fixture::tabelle(p.daten("em/bogen.dbf"), formfelder({char_field("DIAET", 20)}),
                     {{{"PAT_NR", 1}, {"AUF_DAT", tag2}, {"DIAET", "in em"}}});
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();
    EXPECT_EQ(saetze(p.daten("em/bogen.dbf")).at(0).at("diaet"), "in em");
    EXPECT_EQ(saetze(p.daten("bogen.dbf")).at(0).at("diaet"), "oben");
    bool gemeldet = false;
    for (const auto& n : p.inst.nachrichten())
        gemeldet |= n.body == "wbInstUpdateDatenbankEigeneMaskeDoppelt#daten\\KLIN\\bogen.dbf";
    EXPECT_TRUE(gemeldet);
}

// A definition that names a path instead of a file of the data directory
// moves nothing outside it.
TEST(Masken, ADefinitionNamingAPathMovesNothing) {
    Praxis p;
    p.formen({{"..\\fremd", "Fremd"}, {"system\\login", "Login"}});
    fixture::tabelle(p.inst.root() / "daten/fremd.dbf", formfelder({}));
    ASSERT_EQ(p.inst.update().exit_code, 0) << p.inst.fehlertext();
    EXPECT_TRUE(fs::exists(p.inst.root() / "daten/fremd.dbf"));
    EXPECT_TRUE(fs::exists(p.daten("system/login.dbf")));
    EXPECT_TRUE(fs::is_empty(p.daten("em")));
}

}  // namespace
