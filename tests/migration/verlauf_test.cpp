// The visit records: codes of older releases, days with several records,
// one-time field conversions, tabs in free texts, inpatient tables, the
// records made for examinations and the flag for examined feet.
#include <gtest/gtest.h>

#include "klassen/updatedb/klinisch/penflags.h"
#include "support/tabellen.h"
#include "support/treiber.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace migration {
namespace {

using namespace fixture;

using xbase::Date;
namespace F = xbase;

const Date tag1 = Date::from_ymd(2023, 3, 1), tag2 = Date::from_ymd(2023, 4, 1), tag3 = Date::from_ymd(2023, 5, 1);

const std::vector<xbase::FieldDef> besuchsfelder = {
    F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"),     F::char_field("ART", 1),
    F::char_field("NAME", 30),     F::char_field("VORNAME", 25), F::logical_field("MANIFEST"),
    F::char_field("AUF_GRUND", 40), F::char_field("FUSE_UNT", 1), F::char_field("ART_BIS", 1),
    F::char_field("ART_EMP", 1),   F::char_field("MED_SULFON", 1), F::char_field("MED_GLIN", 1),
    F::numeric_field("SYM_DAU", 5, 1), F::char_field("SYMPDAU", 5), F::char_field("BISH_PEN", 1),
    F::char_field("EMTH_PEN", 1),  F::logical_field("PEN_B"),    F::logical_field("PEN_E"),
    F::char_field("SPRITZ_UNT", 1), F::logical_field("SPR_NORM"), F::logical_field("SPR_HYP"),
    F::char_field("WBF_A1", 60),   F::memo_field("KOMMENTAR"),  F::numeric_field("PH", 5, 2),
    F::char_field("EINH_BE", 10),  F::char_field("WBF_A2", 60),   F::char_field("AKUT_KRANK", 60),
    F::memo_field("IND_ANAM")};

const F::TagDef nachTag{.name = "AUF_DAT", .expression = "STR(PAT_NR,6)+DTOS(AUF_DAT)"};

void mitTag(const fs::path& dbf) {
    xbase::Table::open(dbf, {.mode = xbase::OpenMode::Exclusive}).set_tags({nachTag});
}

class Verlauf : public Treiberfall {
protected:
    void besuche(const std::vector<Zeile>& zeilen) {
        tabelle(daten("verlauf.dbf"), besuchsfelder, zeilen);
        mitTag(daten("verlauf.dbf"));
        tabelle(daten("system/update_schritte.dbf"), {F::char_field("BEZ", 25)});
    }
    std::vector<std::string> journal() {
        std::vector<std::string> j;
        auto t = xbase::Table::open(daten("system/update_schritte.dbf"));
        for (auto e : t.records()) j.push_back(e.text("bez"));
        return j;
    }
    // art of every record, "*" before a deleted one.
    std::vector<std::string> arten() {
        std::vector<std::string> a;
        auto verlauf = xbase::Table::open(daten("verlauf.dbf"));
        for (auto b : verlauf.records())
            a.push_back((b.deleted() ? "*" : "") + b.text("art") + (b.logical("manifest") ? "+" : ""));
        return a;
    }
};

TEST_F(Verlauf, CodesAelterFassungen) {
    besuche({{{"pat_nr", 1}, {"auf_dat", tag1}, {"art", "n"}, {"med_sulfon", "y"}, {"med_glin", "Y"}, {"art_bis", "N"}},
             {{"pat_nr", 1}, {"auf_dat", tag2}, {"art", "\xdf"}, {"art_emp", "N"}},
             {{"pat_nr", 1}, {"auf_dat", tag3}, {"art", ""}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"art", "J"}},
             {{"pat_nr", 2}, {"auf_dat", tag2}, {"art", "T"}, {"art_bis", "2"}}});
    treiber().updateverlauf();
    EXPECT_EQ(arten(), (std::vector<std::string>{"A", "A", "A", "S", "T"}));
    auto v = xbase::Table::open(daten("verlauf.dbf"));
    EXPECT_EQ(v.record(1).text("med_sulfon"), "j");
    EXPECT_EQ(v.record(1).text("med_glin"), "Y");   // only "y" exactly
    EXPECT_EQ(v.record(1).text("art_bis"), "9");
    EXPECT_EQ(v.record(2).text("art_emp"), "9");
    EXPECT_EQ(v.record(5).text("art_bis"), "2");
}

TEST_F(Verlauf, ImportordnerGleicheUmwandlungen) {
    besuche({{{"pat_nr", 1}, {"auf_dat", tag1}, {"art", "j"}}});
    const std::vector<Zeile> importiert = {{{"pat_nr", 9}, {"auf_dat", tag1}, {"art", "n"}, {"art_emp", "n"}},
                                           {{"pat_nr", 9}, {"auf_dat", tag1}, {"art", "W"}}};
    for (const fs::path& dbf : {daten("import/verlauf.dbf"), root() / "temp/noximport/KLINIK/verlauf.dbf"}) {
        tabelle(dbf, besuchsfelder, importiert);
        mitTag(dbf);
    }
    treiber().updateverlauf();
    EXPECT_EQ(arten(), (std::vector<std::string>{"S"}));
    for (const fs::path& dbf : {daten("import/verlauf.dbf"), root() / "temp/noximport/KLINIK/verlauf.dbf"}) {
        auto v = xbase::Table::open(dbf);
        EXPECT_EQ(v.record(1).text("art"), "A") << dbf;
        EXPECT_EQ(v.record(1).text("art_emp"), "9") << dbf;
        EXPECT_TRUE(v.record(2).deleted()) << dbf;
    }
}

TEST_F(Verlauf, TageMitMehrerenSaetzen) {
    besuche({// A visit and the manifestation on one day: the flag moves to the visit.
             {{"pat_nr", 1}, {"auf_dat", tag1}, {"art", "A"}},
             {{"pat_nr", 1}, {"auf_dat", tag1}, {"art", "I"}},
             // Manifestation and medication history only: "M" does not count.
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"art", "I"}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"art", "M"}},
             // An inpatient visit and an examination record: the "W" goes.
             {{"pat_nr", 3}, {"auf_dat", tag1}, {"art", "S"}},
             {{"pat_nr", 3}, {"auf_dat", tag1}, {"art", "W"}},
             // A single "W" stays.
             {{"pat_nr", 4}, {"auf_dat", tag1}, {"art", "W"}},
             // The other record of the day is deleted: the manifestation stays.
             {{"pat_nr", 5}, {"auf_dat", tag1}, {"art", "A"}, {"_geloescht", true}},
             {{"pat_nr", 5}, {"auf_dat", tag1}, {"art", "I"}},
             // Manifestation, visit and medication history: all others flagged.
             {{"pat_nr", 6}, {"auf_dat", tag2}, {"art", "I"}},
             {{"pat_nr", 6}, {"auf_dat", tag2}, {"art", "A"}},
             {{"pat_nr", 6}, {"auf_dat", tag2}, {"art", "M"}}});
    treiber().updateverlauf();
    EXPECT_EQ(arten(), (std::vector<std::string>{"A+", "*I", "I", "M", "S", "*W", "W", "*A", "I", "*I", "A+", "M+"}));
    const auto vorher = pythonLiest(daten("verlauf.dbf"));
    treiber().updateverlauf();
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")), vorher);
}

TEST_F(Verlauf, EinmaligeUmwandlungenUndUndatierteAmbulanteSaetze) {
    besuche({{{"pat_nr", 1}, {"auf_dat", tag1}, {"art", "A"}, {"sym_dau", 12.5}, {"bish_pen", "j"}, {"spritz_unt", "p"}},
             {{"pat_nr", 1}, {"auf_dat", tag2}, {"art", "A"}, {"emth_pen", "J"}, {"spritz_unt", "J"}},
             {{"pat_nr", 1}, {"auf_dat", Date::from_ymd(1, 1, 1)}, {"art", "A"}},
             {{"pat_nr", 1}, {"auf_dat", Date::from_ymd(1, 1, 1)}, {"art", "S"}}});
    treiber().updateverlauf();
    auto v = xbase::Table::open(daten("verlauf.dbf"));
    EXPECT_EQ(v.record(1).str("sympdau"), " 12.5");
    EXPECT_TRUE(v.record(1).logical("pen_b"));
    EXPECT_TRUE(v.record(1).logical("spr_hyp"));
    EXPECT_TRUE(v.record(2).logical("pen_e"));
    EXPECT_TRUE(v.record(2).logical("spr_norm"));
    EXPECT_TRUE(v.record(3).deleted());
    EXPECT_FALSE(v.record(4).deleted());
    v.close();
    EXPECT_EQ(journal(), (std::vector<std::string>{"sympdau", "penuebernahme", "spritz_unt", "ambdiagfalsch"}));
    // Journaled: a second run converts nothing again.
    { xbase::Table::open(daten("verlauf.dbf")).record(2).set("sym_dau", 3.0); }
    treiber().updateverlauf();
    EXPECT_EQ(xbase::Table::open(daten("verlauf.dbf")).record(2).text("sympdau"), "");
}

// The rule of the pen carry-over, also for a conversion that writes the
// legacy texts of a visit filled later (the insulin summary).
TEST_F(Verlauf, PenflagsNachDenAltenTexten) {
    struct Fall {
        const char* bish_pen;
        const char* emth_pen;
        bool pen_b;
        xbase::NamedValues schreiben;
        xbase::NamedValues dazu;              // the carry-over: every side
        xbase::NamedValues dazuGeschrieben;   // a later conversion: the sides it writes
    };
    const std::vector<Fall> faelle = {
        {"j", "n", false, {}, {{"pen_b", true}}, {}},
        {"J", "j", false, {}, {{"pen_b", true}, {"pen_e", true}}, {}},
        {"j", "", true, {}, {}, {}},                                                   // set already
        {"n", "", false, {{"bish_pen", "j"}}, {{"pen_b", true}}, {{"pen_b", true}}},   // written now
        {"j", "", false, {{"bish_pen", "n"}}, {}, {}},                                  // overwritten now
        {"", "", false, {{"emth_pen", "j"}, {"pen_e", true}}, {}, {}},                 // the write sets it itself
        {"j", "", false, {{"emth_pen", "j"}}, {{"pen_b", true}, {"pen_e", true}}, {{"pen_e", true}}},
    };
    std::vector<Zeile> zeilen;
    for (const auto& f : faelle)
        zeilen.push_back({{"pat_nr", 1}, {"auf_dat", tag1}, {"bish_pen", f.bish_pen}, {"emth_pen", f.emth_pen},
                          {"pen_b", f.pen_b}});
    besuche(zeilen);
    auto v = xbase::Table::open(daten("verlauf.dbf"));
    for (size_t i = 0; i < faelle.size(); ++i) {
        SCOPED_TRACE(i);
        for (bool nurGeschriebene : {false, true}) {
            xbase::NamedValues neu = faelle[i].schreiben;
            const xbase::Record besuch = v.record(static_cast<uint32_t>(i + 1));
            if (nurGeschriebene) klinisch::penflagsDerGeschriebenenTexte(besuch, neu);
            else klinisch::penflagsDazu(besuch, neu);
            const xbase::NamedValues dazu(neu.begin() + static_cast<long>(faelle[i].schreiben.size()), neu.end());
            const xbase::NamedValues& erwartet = nurGeschriebene ? faelle[i].dazuGeschrieben : faelle[i].dazu;
            ASSERT_EQ(dazu.size(), erwartet.size()) << nurGeschriebene;
            for (size_t k = 0; k < dazu.size(); ++k) {
                EXPECT_EQ(dazu[k].first, erwartet[k].first);
                EXPECT_EQ(dazu[k].second.logical(), erwartet[k].second.logical());
            }
        }
        // The walk by field positions gives a record that nothing else
        // writes the same flags.
        if (!faelle[i].schreiben.empty()) continue;
        const xbase::RecordFields felder(v);
        xbase::RecordFields::Values flags;
        klinisch::Penflags(v).dazu(felder, felder.bytes(static_cast<uint32_t>(i + 1)), flags);
        ASSERT_EQ(flags.size(), faelle[i].dazu.size());
        for (size_t k = 0; k < flags.size(); ++k) {
            EXPECT_EQ(flags[k].first, v.field_index(faelle[i].dazu[k].first));
            EXPECT_EQ(flags[k].second.logical(), faelle[i].dazu[k].second.logical());
        }
    }
}

// The carbohydrate unit comes with the conversions of the same run: it
// follows the visit type a record is converted to, and a record that a day
// rule or the undated rule removes gets none. The import folders take the
// definitions of the data directory.
TEST_F(Verlauf, BroteinheitNachDenUmwandlungen) {
    const Date undatiert = Date::from_ymd(1, 1, 1), spaeter = Date::from_ymd(2099, 1, 1);
    tabelle(daten("system/einheitdef.dbf"),
            {F::date_field("DATUM"), F::char_field("PARAM", 10), F::char_field("EINHEIT", 15), F::char_field("STELLEN", 8),
             F::numeric_field("UG", 8, 2), F::numeric_field("OG", 8, 2), F::char_field("SIGNATUR", 10)},
            {{{"datum", Date::from_ymd(1901, 1, 1)}, {"param", "be"}, {"einheit", "BE12"}},
             {{"datum", Date::from_ymd(2023, 3, 15)}, {"param", "be"}, {"einheit", "KE10"}}});
    struct Fall {
        int pat_nr;
        Date datum;
        const char *art, *vorher;
        bool geloescht;
        const char* danach;   // "*" before it: deleted afterwards
    };
    const Fall faelle[] = {
        {1, tag1, "A", "", false, "BE12"},
        {2, tag1, "j", "", false, "BE12"},     // becomes "S"
        {3, tag1, "", "", false, "BE12"},      // becomes "A"
        {4, tag2, "W", "", false, "KE10"},     // the only record of its day
        {5, tag2, "A", "", false, "KE10"},
        {5, tag2, "W", "", false, "*"},        // redundant beside the visit
        {6, tag1, "I", "", false, "*"},        // the manifestation moves to the visit
        {6, tag1, "A", "", false, "BE12"},
        {7, tag1, "M", "", false, ""},
        {8, tag1, "A", "", true, "*"},
        {9, spaeter, "A", "", false, ""},
        {10, tag2, "S", "KHE", false, "KE10"},
        {11, tag2, "T", "BE12", false, "BE12"},
        {12, undatiert, "A", "", false, "*"},   // the undated outpatient record goes
    };
    std::vector<Zeile> zeilen;
    for (const Fall& f : faelle)
        zeilen.push_back({{"pat_nr", f.pat_nr}, {"auf_dat", f.datum}, {"art", f.art}, {"einh_be", f.vorher},
                          {"_geloescht", f.geloescht}});
    besuche(zeilen);
    const fs::path importiert = daten("import/verlauf.dbf");
    tabelle(importiert, besuchsfelder, {{{"pat_nr", 1}, {"auf_dat", tag2}, {"art", "j"}}});
    mitTag(importiert);
    treiber().updateverlauf();
    auto v = xbase::Table::open(daten("verlauf.dbf"));
    ASSERT_EQ(v.record_count(), std::size(faelle));
    for (uint32_t i = 0; i < std::size(faelle); ++i) {
        const xbase::Record besuch = v.record(i + 1);
        EXPECT_EQ((besuch.deleted() ? "*" : "") + besuch.text("einh_be"), faelle[i].danach)
            << faelle[i].pat_nr << " " << faelle[i].art;
    }
    v.close();
    EXPECT_EQ(xbase::Table::open(importiert).record(1).text("einh_be"), "KE10");
    const auto nachher = pythonLiest(daten("verlauf.dbf"));
    treiber().updateverlauf();
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")), nachher);
}

// The degree of disability becomes an inclusion record before the visit
// records are converted: a visit in an old code counts as the visit it
// becomes, so that the second update, which sees it converted, adds none.
TEST_F(Verlauf, GradDerBehinderungAuchAmBesuchInAltemCode) {
    tabelle(daten("system/diction.dbf"), {F::char_field("SIGNATUR", 10)}, {{{"signatur", "ZENTRUM"}}});
    tabelle(daten("diabetik.dbf"),
            {F::numeric_field("PAT_NR", 6), F::char_field("NAME", 30), F::char_field("VORNAME", 25),
             F::numeric_field("GRAD_BEHIN", 4)},
            {{{"pat_nr", 1}, {"grad_behin", 50}}, {{"pat_nr", 2}, {"grad_behin", 30}}, {{"pat_nr", 3}, {"grad_behin", 20}}});
    besuche({{{"pat_nr", 1}, {"auf_dat", tag2}, {"art", "j"}},   // becomes "S"
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"art", "M"}},
             {{"pat_nr", 2}, {"auf_dat", tag2}, {"art", "n"}},   // becomes "A"
             {{"pat_nr", 3}, {"auf_dat", tag1}, {"art", "W"}}});  // no outpatient visit
    tabelle(daten("inklusion.dbf"),
            {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"), F::char_field("SIGNATUR", 10),
             F::char_field("NAME", 30), F::char_field("VORNAME", 25), F::numeric_field("GRAD_BEHIN", 4)},
            {});
    mitTag(daten("inklusion.dbf"));
    const auto update = [&] {
        treiber().uebernahmegradbehinderung();
        treiber().updateverlauf();
    };
    update();
    {
        auto inklusion = xbase::Table::open(daten("inklusion.dbf"));
        ASSERT_EQ(inklusion.record_count(), 2u);
        for (uint32_t i = 1; i <= 2; ++i) {
            EXPECT_EQ(inklusion.record(i).integer("pat_nr"), i);
            EXPECT_EQ(inklusion.record(i).date("auf_dat"), tag2);
            EXPECT_EQ(inklusion.record(i).integer("grad_behin"), i == 1 ? 50 : 30);
        }
    }
    const auto nachher = pythonLiest(daten("inklusion.dbf"));
    update();
    EXPECT_EQ(pythonLiest(daten("inklusion.dbf")), nachher);
}

TEST_F(Verlauf, TabulatorenInFreitexten) {
    // A tab in each of the five fields, in text and memo fields alike.
    std::vector<Zeile> zeilen;
    for (const char* feld : {"wbf_a1", "wbf_a2", "akut_krank", "kommentar", "ind_anam"})
        zeilen.push_back({{"pat_nr", 1}, {"auf_dat", tag1}, {feld, "\tx"}});
    zeilen.push_back({{"pat_nr", 1}, {"auf_dat", tag2}, {"kommentar", "abc\tx\ny\r\n\tz"}, {"ind_anam", "ohne\r\nTab"}});
    besuche(zeilen);
    treiber().check_wbf();
    auto v = xbase::Table::open(daten("verlauf.dbf"));
    int nr = 1;
    for (const char* feld : {"wbf_a1", "wbf_a2", "akut_krank", "kommentar", "ind_anam"})
        EXPECT_EQ(v.record(nr++).text(feld), "    x") << feld;
    EXPECT_EQ(v.record(6).memo("kommentar"), "abc x\ry\r    z");
    EXPECT_EQ(v.record(6).memo("ind_anam"), "ohne\r\nTab");   // no tab: line ends untouched
}

TEST_F(Verlauf, UeberlaufendeTagesnummernStationaer) {
    const std::vector<xbase::FieldDef> felder = {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"),
                                                 F::numeric_field("TAG", 3)};
    // 1000 and more overflow the three places and are stored as asterisks.
    tabelle(daten("stat3.dbf"), felder,
            {{{"pat_nr", 1}, {"auf_dat", tag1}, {"tag", 150}},
             {{"pat_nr", 1}, {"auf_dat", tag1}, {"tag", 5}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"tag", 99}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"tag", 1000}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"tag", 100}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"tag", 1001}},
             {{"pat_nr", 2}, {"auf_dat", tag2}, {"tag", 1002}}});
    treiber().check_stat3();
    std::vector<std::string> tage;
    auto stat3 = xbase::Table::open(daten("stat3.dbf"));
    for (auto t : stat3.records()) tage.push_back(alltrim(t.str("tag")));
    // Patient 1's numbers all fit: unchanged, also the one above 99. Patient
    // 2's stay of tag1 counts on from 100 in the order written; the stay of
    // tag2 has no day above 99 and keeps its mark.
    EXPECT_EQ(tage, (std::vector<std::string>{"150", "5", "99", "100", "100", "101", "***"}));
}

TEST_F(Verlauf, AufenthalteAusStat1UndGrundNachPatientUndDatum) {
    besuche({{{"pat_nr", 1}, {"auf_dat", tag1}, {"art", "S"}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"art", "S"}, {"auf_grund", "eigener"}},
             {{"pat_nr", 3}, {"auf_dat", tag2}, {"art", "A"}}});
    const std::vector<xbase::FieldDef> felder2 = {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"),
                                                  F::char_field("NAME", 30),     F::char_field("VORNAME", 25),
                                                  F::char_field("GRUND", 40),    F::numeric_field("PH", 5, 2),
                                                  F::char_field("BEWUSSTS", 10)};
    tabelle(daten("verlauf2.dbf"), felder2, {{{"pat_nr", 9}}});
    mitTag(daten("verlauf2.dbf"));
    // stat1: its fields are copied in their order up to the first one verlauf2 lacks.
    tabelle(daten("stat1.dbf"),
            {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"), F::char_field("GRUND", 40),
             F::numeric_field("PH", 5, 2), F::char_field("FEHLT", 5), F::char_field("BEWUSSTS", 10)},
            {{{"pat_nr", 1}, {"auf_dat", tag1}, {"grund", "Ketoazidose"}, {"ph", 7.1}, {"fehlt", "x"}, {"bewussts", "wach"}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"grund", "Hypo"}},
             {{"pat_nr", 4}, {"auf_dat", tag1}, {"grund", "ohne Besuch"}}});
    auto& d = treiber();
    d.amb2stat();
    d.statgrund();
    // Each stay with a visit gets a record beside the one that was there,
    // filled from stat1 in its fields up to the first one verlauf2 lacks;
    // the stay without a visit is not carried.
    const std::vector<std::string> nachher = {
        "pat_nr=9|auf_dat=|name=|vorname=|grund=|ph=|bewussts=",
        "pat_nr=1|auf_dat=2023-03-01|name=|vorname=|grund=Ketoazidose|ph=7.1|bewussts=",
        "pat_nr=2|auf_dat=2023-03-01|name=|vorname=|grund=Hypo|ph=|bewussts="};
    EXPECT_EQ(pythonLiest(daten("verlauf2.dbf")), nachher);
    auto v = xbase::Table::open(daten("verlauf.dbf"));
    EXPECT_EQ(v.record(1).text("auf_grund"), "Ketoazidose");
    EXPECT_EQ(v.record(2).text("auf_grund"), "eigener");
    v.close();
    // A visit appended and a reason entered in verlauf2 before the next run:
    // nothing entered is lost, no reason goes to another patient.
    {
        auto t = xbase::Table::open(daten("verlauf.dbf"));
        t.append({{"pat_nr", 7}, {"auf_dat", tag3}, {"art", "W"}});
        t.record(1).set("auf_grund", "");
        xbase::Table::open(daten("verlauf2.dbf")).record(2).set("grund", "Ketoazidose, Exsikkose");
    }
    d.amb2stat();
    d.statgrund();
    const auto zweiter = pythonLiest(daten("verlauf2.dbf"));
    ASSERT_EQ(zweiter.size(), 3u);
    EXPECT_EQ(zweiter[1], "pat_nr=1|auf_dat=2023-03-01|name=|vorname=|grund=Ketoazidose, Exsikkose|ph=7.1|bewussts=");
    v = xbase::Table::open(daten("verlauf.dbf"));
    EXPECT_EQ(v.record(1).text("auf_grund"), "Ketoazidose, Exsikkose");
    EXPECT_EQ(v.record(4).text("auf_grund"), "");
    v.close();
    d.amb2stat();
    EXPECT_EQ(pythonLiest(daten("verlauf2.dbf")), zweiter);
    // The findings of verlauf2 go to the visits once, only while no visit has any.
    d.verl2toverl();
    v = xbase::Table::open(daten("verlauf.dbf"));
    EXPECT_DOUBLE_EQ(v.record(1).number("ph"), 7.1);
    v.close();
    EXPECT_EQ(journal(), (std::vector<std::string>{"verl2"}));
}

TEST_F(Verlauf, FuesseUntersuchtNachGefaessOderFussbefund) {
    besuche({{{"pat_nr", 1}, {"auf_dat", tag1}, {"art", "A"}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"art", "n"}, {"fuse_unt", "N"}},
             {{"pat_nr", 3}, {"auf_dat", tag1}, {"art", "A"}},
             {{"pat_nr", 4}, {"auf_dat", tag1}, {"art", "M"}},
             {{"pat_nr", 5}, {"auf_dat", tag1}, {"art", "A"}}});
    tabelle(daten("vaskul.dbf"),
            {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"), F::char_field("PULS_RE", 10),
             F::char_field("CLAUDICATI", 10), F::numeric_field("RATIO_RE", 5, 2), F::numeric_field("RATIO_LI", 5, 2)},
            {{{"pat_nr", 1}, {"auf_dat", tag1}, {"puls_re", " unbekannt"}, {"claudicati", "unbekannt"}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"puls_re", "tastbar"}},
             {{"pat_nr", 4}, {"auf_dat", tag1}, {"puls_re", "tastbar"}},
             {{"pat_nr", 5}, {"auf_dat", tag1}, {"ratio_li", 0.9}}});
    mitTag(daten("vaskul.dbf"));
    tabelle(daten("fussdoku.dbf"),
            {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT"), F::numeric_field("LAESION", 1),
             F::char_field("DIAGNOSEN", 40)},
            {{{"pat_nr", 3}, {"auf_dat", tag1}, {"diagnosen", "Hallux valgus"}}});
    mitTag(daten("fussdoku.dbf"));
    treiber().uebernahmefussuntersuchung();
    std::vector<std::string> flags;
    auto verlauf = xbase::Table::open(daten("verlauf.dbf"));
    for (auto b : verlauf.records()) flags.push_back(b.text("fuse_unt"));
    // 1: only "unbekannt" and blanks; 2: an older release's outpatient code;
    // 3: foot findings; 4: medication history is no visit; 5: a ratio.
    EXPECT_EQ(flags, (std::vector<std::string>{"", "j", "j", "", "j"}));
}

TEST_F(Verlauf, EinWSatzJeTagOhneBesuch) {
    besuche({{{"pat_nr", 1}, {"auf_dat", tag1}, {"art", "A"}},
             {{"pat_nr", 2}, {"auf_dat", tag1}, {"art", "A"}, {"_geloescht", true}}});
    tabelle(daten("diabetik.dbf"), {F::numeric_field("PAT_NR", 6), F::char_field("NAME", 30), F::char_field("VORNAME", 25)},
            {{{"pat_nr", 1}, {"name", "\xd6z"}, {"vorname", "Ali"}}});
    const std::vector<xbase::FieldDef> untersuchung = {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT")};
    for (const char* t : {"rrlang.dbf", "teste.dbf"}) {
        tabelle(daten(t), untersuchung,
                {{{"pat_nr", 1}, {"auf_dat", tag1}}, {{"pat_nr", 1}, {"auf_dat", tag2}}, {{"pat_nr", 2}, {"auf_dat", tag1}},
                 {{"pat_nr", 1}, {"auf_dat", tag3}, {"_geloescht", true}}});
        mitTag(daten(t));
    }
    treiber().verlauf_weitereunters();
    const auto nachher = pythonLiest(daten("verlauf.dbf"));
    // One record per day without a live visit, from two tables; patient 2's
    // visit is deleted, so his examination gets a record of its own now,
    // not after the pack on the next update.
    ASSERT_EQ(nachher.size(), 4u);
    EXPECT_EQ(nachher[2].substr(0, nachher[2].find("|vorname")), "pat_nr=1|auf_dat=2023-04-01|art=W|name=Öz");
    EXPECT_EQ(nachher[3].substr(0, nachher[3].find("|name")), "pat_nr=2|auf_dat=2023-03-01|art=W");
    treiber().verlauf_weitereunters();
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")), nachher);
}

// An examination of an undated outpatient record keeps a visit: the record
// goes and the examination gets its "W" record in the same update, so that
// the next update (after the pack) changes nothing.
TEST_F(Verlauf, UndatierteAmbulanteSaetzeMitUntersuchung) {
    const Date undatiert = Date::from_ymd(1, 1, 1);
    besuche({{{"pat_nr", 1}, {"auf_dat", undatiert}, {"art", "A"}},
             {{"pat_nr", 1}, {"auf_dat", tag1}, {"art", "A"}},
             {{"pat_nr", 2}, {"auf_dat", undatiert}, {"art", "n"}},   // outpatient in an older code
             {{"pat_nr", 3}, {"auf_dat", undatiert}, {"art", "A"}},
             {{"pat_nr", 3}, {"auf_dat", undatiert}, {"art", "S"}},
             {{"pat_nr", 4}, {"auf_dat", undatiert}, {"art", "A"}}});
    tabelle(daten("diabetik.dbf"), {F::numeric_field("PAT_NR", 6), F::char_field("NAME", 30), F::char_field("VORNAME", 25)},
            {{{"pat_nr", 1}, {"name", "\xd6z"}, {"vorname", "Ali"}}, {{"pat_nr", 2}, {"name", "Kurz"}}});
    const std::vector<xbase::FieldDef> untersuchung = {F::numeric_field("PAT_NR", 6), F::date_field("AUF_DAT")};
    tabelle(daten("teste.dbf"), untersuchung,
            {{{"pat_nr", 1}, {"auf_dat", undatiert}}, {{"pat_nr", 1}, {"auf_dat", tag1}}, {{"pat_nr", 3}, {"auf_dat", undatiert}}});
    tabelle(daten("rrlang.dbf"), untersuchung,
            {{{"pat_nr", 2}, {"auf_dat", undatiert}}, {{"pat_nr", 1}, {"auf_dat", undatiert}}});
    for (const char* t : {"teste.dbf", "rrlang.dbf"}) mitTag(daten(t));
    const auto update = [&] {
        treiber().verlauf_weitereunters();
        treiber().updateverlauf();
        treiber().packdbf();
    };
    update();
    const auto nachher = pythonLiest(daten("verlauf.dbf"));
    // 1 and 2: the examinations get one "W" record each; 3: the inpatient
    // record of the day stays their visit; 4: no examination, no record.
    std::vector<std::string> tage;
    for (const auto& zeile : nachher) tage.push_back(zeile.substr(0, zeile.find("|vorname")));
    EXPECT_EQ(tage, (std::vector<std::string>{"pat_nr=1|auf_dat=2023-03-01|art=A|name=", "pat_nr=3|auf_dat=0001-01-01|art=S|name=",
                                              "pat_nr=1|auf_dat=0001-01-01|art=W|name=Öz", "pat_nr=2|auf_dat=0001-01-01|art=W|name=Kurz"}));
    update();
    EXPECT_EQ(pythonLiest(daten("verlauf.dbf")), nachher);
}

}  // namespace
}  // namespace migration
