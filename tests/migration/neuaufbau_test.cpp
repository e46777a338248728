// The rebuild of the data tables from their release templates (updfiles,
// forall, aktualisiereTabelle, renamefield) and the indexes around it.
#include <gtest/gtest.h>

#include "support/treiber.h"
#include "xbase/index.h"

namespace migration {
namespace {

using namespace fixture;

using xbase::Date;
using xbase::Value;

class Neuaufbau : public Treiberfall {
protected:
    // A patient table of an older release and the release's template: NAME
    // widened, ALT dropped, NEU and BETRAG added; the template holds a
    // default record that must never reach the data.
    void altePatiententabelle() {
        tabelle(vorlage("pat.dbf"),
                {xbase::numeric_field("PAT_NR", 6), xbase::char_field("NAME", 30),
                 xbase::memo_field("BEMERK"), xbase::date_field("NEU"),
                 xbase::numeric_field("BETRAG", 8, 2)},
                {{{"pat_nr", 999}, {"name", "Vorlage"}}});
        tabelle(daten("pat.dbf"),
                {xbase::numeric_field("PAT_NR", 6), xbase::char_field("ALT", 5),
                 xbase::char_field("NAME", 10), xbase::memo_field("BEMERK"),
                 xbase::numeric_field("BETRAG", 6, 1)},
                {{{"pat_nr", 1}, {"alt", "x"}, {"name", "Anna"}, {"bemerk", "erste Notiz"}, {"betrag", 12.5}},
                 {{"pat_nr", 2}, {"alt", "y"}, {"name", "Bernd"}, {"bemerk", "weg"}, {"_geloescht", true}},
                 {{"pat_nr", 3}, {"alt", "z"}, {"name", "M\xFCller"}, {"betrag", -3.0}}});
    }
};

TEST_F(Neuaufbau, DatenBleibenNachFeldnamenUndDieVorlageGibtDieStruktur) {
    altePatiententabelle();
    auto& d = treiber();
    d.forall(d.pfadVorlage("daten\\"), d.holeVerzeichnisBearbeitungDaten());

    EXPECT_EQ(struktur(daten("pat.dbf")), struktur(vorlage("pat.dbf")));
    // The independent engine reads the rebuilt table: the kept fields hold
    // their values record by record, the deleted record is still there and
    // marked, the new field is empty, the template's record is not carried.
    EXPECT_EQ(pythonLiest(daten("pat.dbf")),
              (std::vector<std::string>{
                  "pat_nr=1|name=Anna|bemerk=erste Notiz|neu=|betrag=12.5",
                  "*pat_nr=2|name=Bernd|bemerk=weg|neu=|betrag=",
                  "pat_nr=3|name=M\xC3\xBCller|bemerk=|neu=|betrag=-3",
              }));
    EXPECT_EQ(xbase::Table::open(vorlagenkopie("daten\\pat.dbf")).record_count(), 0u);
    EXPECT_EQ(pruefe(daten("pat.dbf")), "");
}

TEST_F(Neuaufbau, EineFehlendeTabelleEntstehtLeerUndZuBreiteTexteWerdenGekuerzt) {
    tabelle(vorlage("neu.dbf"), {xbase::char_field("A", 3)}, {{{"a", "def"}}});
    tabelle(vorlage("kurz.dbf"), {xbase::char_field("TEXT", 4)});
    tabelle(daten("kurz.dbf"), {xbase::char_field("TEXT", 10)}, {{{"text", "abcdefgh"}}});
    auto& d = treiber();
    d.updfiles();
    ASSERT_TRUE(xbase::Table::exists(daten("neu.dbf")));
    EXPECT_EQ(xbase::Table::open(daten("neu.dbf")).record_count(), 0u);
    EXPECT_EQ(struktur(daten("neu.dbf")), (std::vector<std::string>{"A C 3"}));
    EXPECT_EQ(pythonLiest(daten("kurz.dbf")), (std::vector<std::string>{"text=abcd"}));
}

TEST_F(Neuaufbau, IndexeStimmenNachDemNeuaufbau) {
    altePatiententabelle();
    // The release names the visit tag of pat.dbf; the old table's own tag
    // on the dropped field ALT cannot survive, its tag on NAME does.
    tabelle(daten("system/indices.dbf"),
            {xbase::char_field("DATEI", 60), xbase::char_field("INDEXNAME", 10),
             xbase::char_field("AUSDRUCK", 120), xbase::char_field("DESC", 60)},
            {{{"datei", "verl.dbf"}, {"indexname", "auf_dat"}, {"ausdruck", "str(pat_nr,6)+dtos(auf_dat)"}}});
    tabelle(vorlage("verl.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT"),
                                  xbase::char_field("ART", 1)});
    tabelle(daten("verl.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT")},
            {{{"pat_nr", 12}, {"auf_dat", Date::from_ymd(2020, 1, 2)}},
             {{"pat_nr", 3}, {"auf_dat", Date::from_ymd(2021, 5, 6)}},
             {{"pat_nr", 120}, {"auf_dat", Date::from_ymd(2020, 1, 2)}}});
    {
        auto pat = xbase::Table::open(daten("pat.dbf"), {.mode = xbase::OpenMode::Exclusive});
        pat.set_tags({xbase::TagDef{"ALT", "alt", "", false, false, false}, xbase::TagDef{"NAME", "upper(name)", "", false, false, false}});
    }
    auto& d = treiber();
    d.aktualisiereTabelle(d.pfadVorlage("daten\\pat.dbf"), d.pfadDaten("pat"));
    {
        auto pat = xbase::Table::open(daten("pat.dbf"));
        ASSERT_EQ(pat.tags().size(), 1u);
        EXPECT_EQ(pat.order("name").recnos(), (std::vector<uint32_t>{1, 2, 3}));
    }
    EXPECT_EQ(pruefe(daten("pat.dbf")), "");

    d.forall(d.pfadVorlage("daten\\"), d.holeVerzeichnisBearbeitungDaten());
    auto verl = xbase::Table::open(daten("verl.dbf"));
    EXPECT_EQ(verl.order("auf_dat").recnos(), (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(verl.order("auf_dat").seek(Value("    1220200102")), std::optional<uint32_t>(1));
    EXPECT_EQ(pruefe(daten("verl.dbf")), "");
    EXPECT_EQ(pruefe(daten("pat.dbf")), "");
}

TEST_F(Neuaufbau, EineTabelleEinerAnderenEngineInAelteremFormatWirdUebernommen) {
    // A FoxPro 2.6 table with memo and index, written by another engine; the
    // template is a Visual FoxPro table without its date and value fields.
    for (const char* endung : {".dbf", ".fpt", ".cdx"})
        fs::copy_file(testsupport::testdata_path(std::string("xbase/fox26") + endung),
                      daten(std::string("alt") + endung));
    tabelle(vorlage("alt.dbf"), {xbase::numeric_field("NR", 5), xbase::char_field("NAME", 30),
                                 xbase::memo_field("NOTIZ"), xbase::logical_field("NEU")});
    auto& d = treiber();
    d.aktualisiereTabelle(d.pfadVorlage("daten\\alt.dbf"), d.pfadDaten("alt"));

    EXPECT_EQ(struktur(daten("alt.dbf")), struktur(vorlage("alt.dbf")));
    const auto zeilen = pythonLiest(daten("alt.dbf"));
    ASSERT_EQ(zeilen.size(), 4u);
    EXPECT_EQ(zeilen[0], "nr=1|name=Gr\xC3\xB6\xC3\x9F" "e|notiz=FoxPro 2.6 Memo \xC3\xA4\xC3\xB6\xC3\xBC|neu=");
    EXPECT_EQ(zeilen[3].substr(0, 5), "*nr=4");
    EXPECT_NE(zeilen[1].find("Fox Zeile 6"), std::string::npos);
    auto alt = xbase::Table::open(daten("alt.dbf"));
    ASSERT_EQ(alt.tags().size(), 2u);   // NRDAT needed the dropped date
    EXPECT_EQ(alt.order("name").recnos(), (std::vector<uint32_t>{3, 1, 4, 2}));
    alt.close();
    EXPECT_EQ(pruefe(daten("alt.dbf")), "");
}

TEST_F(Neuaufbau, EineTabelleDieEinAnderesProgrammHaeltBeendetDenSchritt) {
    altePatiententabelle();
    auto gehalten = xbase::Table::open(daten("pat.dbf"));
    auto& d = treiber();
    EXPECT_ANY_THROW(d.aktualisiereTabelle(d.pfadVorlage("daten\\pat.dbf"), d.pfadDaten("pat")));
    gehalten.close();
    // Nothing was lost: the table is still the old one.
    EXPECT_EQ(feldnamen(daten("pat.dbf")), (std::vector<std::string>{"PAT_NR", "ALT", "NAME", "BEMERK", "BETRAG"}));
    EXPECT_EQ(xbase::Table::open(daten("pat.dbf")).record_count(), 3u);
}

TEST_F(Neuaufbau, RenamefieldTraegtMedRepaInMedGlin) {
    const std::vector<xbase::FieldDef> neu = {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT"),
                                              xbase::char_field("MED_GLIN", 1)};
    tabelle(vorlage("verlauf.dbf"), neu);
    tabelle(daten("verlauf.dbf"),
            {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT"), xbase::char_field("MED_REPA", 1)},
            {{{"pat_nr", 1}, {"med_repa", "j"}},
             {{"pat_nr", 2}, {"med_repa", "n"}, {"_geloescht", true}},
             {{"pat_nr", 3}}});
    auto& d = treiber();
    d.renamefield("verlauf", "med_repa", "med_glin");
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")),
              (std::vector<std::string>{"pat_nr=1|auf_dat=|med_glin=j", "*pat_nr=2|auf_dat=|med_glin=n",
                                        "pat_nr=3|auf_dat=|med_glin="}));
    // Again on the table that has no med_repa any more: a plain rebuild.
    d.renamefield("verlauf", " med_repa ", " med_glin");
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")).size(), 3u);
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf"))[0], "pat_nr=1|auf_dat=|med_glin=j");
}

// The template already lacks med_repa: the rebuild of every table runs long
// before the rename step and would drop the field with its data. The rebuild
// carries it into med_glin itself; the rename step is then a plain rebuild.
TEST_F(Neuaufbau, DerNeuaufbauAllerTabellenVerliertMedRepaNicht) {
    tabelle(vorlage("verlauf.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::char_field("MED_GLIN", 1)});
    tabelle(daten("verlauf.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::char_field("MED_REPA", 1)},
            {{{"pat_nr", 1}, {"med_repa", "j"}}, {{"pat_nr", 2}, {"med_repa", "n"}, {"_geloescht", true}}});
    auto& d = treiber();
    d.forall(d.pfadVorlage("daten\\"), d.holeVerzeichnisBearbeitungDaten());
    const std::vector<std::string> erwartet{"pat_nr=1|med_glin=j", "*pat_nr=2|med_glin=n"};
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")), erwartet);
    d.renamefield("verlauf", "med_repa", "med_glin");
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")), erwartet);
}

TEST_F(Neuaufbau, DatumsfelderFuerAlteTestUndLangzeitblutdrucktabellen) {
    tabelle(daten("teste.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::date_field("TES_DAT")},
            {{{"pat_nr", 1}, {"tes_dat", Date::from_ymd(2019, 3, 4)}},
             {{"pat_nr", 2}, {"tes_dat", Date::from_ymd(2018, 1, 1)}, {"_geloescht", true}}});
    tabelle(daten("rrlang.dbf"), {xbase::numeric_field("PAT_NR", 6)}, {{{"pat_nr", 1}}});
    treiber().datumsfelder();
    EXPECT_EQ(pythonLiest(daten("teste.dbf")),
              (std::vector<std::string>{"pat_nr=1|tes_dat=2019-03-04|auf_dat=2019-03-04",
                                        "*pat_nr=2|tes_dat=2018-01-01|auf_dat=2018-01-01"}));
    EXPECT_EQ(feldnamen(daten("rrlang.dbf")), (std::vector<std::string>{"PAT_NR", "RR24_DAT"}));
    // A second run changes nothing.
    treiber().datumsfelder();
    EXPECT_EQ(feldnamen(daten("teste.dbf")), (std::vector<std::string>{"PAT_NR", "TES_DAT", "AUF_DAT"}));
}

}  // namespace
}  // namespace migration
