// Field renames before the rebuild and the pack at the end of the update.
#include <gtest/gtest.h>

#include "support/treiber.h"

namespace migration {
namespace {

using namespace fixture;

using xbase::Value;

class Umbenennen : public Treiberfall {};

TEST_F(Umbenennen, FelderMitDeutschenBuchstabenBekommenIhreNeuenNamen) {
    // Relatives: the spelling with the byte 0x9D. Patients: the umlaut
    // spelling in upper case beside a damaged one. Visits: the new name is
    // there already, so its rule renames nothing, while the other rules of
    // the table still apply. Settings in system\.
    tabelle(daten("verwandt.dbf"), {xbase::numeric_field("PAT_NR", 6), xbase::numeric_field("VER_GR\x9D_E", 3)},
            {{{"pat_nr", 1}, {"ver_gr\x9D_e", 182}}});
    // Two spellings lead to names without umlauts: the byte 0xD6 (Ö) becomes O, and the underscore
    // standing in GEB_L_NGE becomes A. The values must come through unchanged.
    tabelle(daten("diabetik.dbf"),
            {xbase::logical_field("Z\xD6LIAKIE"), xbase::numeric_field("GEB_L_NGE", 4, 1)},
            {{{"Z\xD6LIAKIE", true}, {"geb_l_nge", 51.5}}});
    // The literals are split after \xDC and \xDF because the C or E that follows is a hex digit
    // and would be taken into the escape. Both spellings of NUCHTERN hold different texts, so that
    // a rename or copy over the existing field would show.
    tabelle(daten("verlauf.dbf"),
            {xbase::char_field("N\xDC" "CHTERN", 5), xbase::char_field("NUCHTERN", 5),
             xbase::char_field("F\xDC\xDF" "E_UNT", 1)},
            {{{"N\xDC" "CHTERN", "alt"}, {"nuchtern", "neu"}, {"F\xDC\xDF" "E_UNT", "j"}}});
    tabelle(daten("system/diction.dbf"), {xbase::char_field("SIGNATUR", 10), xbase::logical_field("STAT\xDC" "BER")},
            {{{"signatur", "KLINIK"}, {"STAT\xDC" "BER", true}}});
    auto& d = treiber();
    d.felderumbenennen();

    EXPECT_EQ(pythonLiest(daten("verwandt.dbf")), (std::vector<std::string>{"pat_nr=1|ver_grose=182"}));
    EXPECT_EQ(pythonLiest(daten("diabetik.dbf")), (std::vector<std::string>{"zoliakie=True|geb_lange=51.5"}));
    EXPECT_EQ(feldnamen(daten("verlauf.dbf")),
              (std::vector<std::string>{"N\xDC" "CHTERN", "NUCHTERN", "FUSE_UNT"}));
    EXPECT_EQ(xbase::Table::open(daten("verlauf.dbf")).record(1).text("nuchtern"), "neu");
    EXPECT_EQ(feldnamen(daten("system/diction.dbf")), (std::vector<std::string>{"SIGNATUR", "STATUBER"}));
    // A second run finds nothing left to rename.
    d.felderumbenennen();
    EXPECT_EQ(pythonLiest(daten("verwandt.dbf")), (std::vector<std::string>{"pat_nr=1|ver_grose=182"}));
}

TEST_F(Umbenennen, EinIndexBleibtRichtigAuchMitEinemTagAufDemUmbenanntenFeld) {
    // Patient 2 is written before patient 1, so index order and record order differ and a lost or
    // unsorted index cannot pass unnoticed. The TYP tag is built on the very field that gets
    // renamed, the AUF_DAT tag is not.
    tabelle(daten("stat3.dbf"),
            {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT"), xbase::char_field("TYP_SP_T", 3)},
            {{{"pat_nr", 2}, {"typ_sp_t", "NPH"}}, {{"pat_nr", 1}, {"typ_sp_t", "KIA"}}});
    {
        auto t = xbase::Table::open(daten("stat3.dbf"), {.mode = xbase::OpenMode::Exclusive});
        t.set_tags({xbase::TagDef{"AUF_DAT", "str(pat_nr,6)+dtos(auf_dat)", "", false, false, false},
                    xbase::TagDef{"TYP", "typ_sp_t", "", false, false, false}});
    }
    treiber().felderumbenennen();
    EXPECT_EQ(feldnamen(daten("stat3.dbf")), (std::vector<std::string>{"PAT_NR", "AUF_DAT", "TYP_SPAT"}));
    EXPECT_EQ(pruefe(daten("stat3.dbf")), "");
    auto t = xbase::Table::open(daten("stat3.dbf"));
    // With both dates empty the patient number decides, so record 2 (patient 1) comes first.
    EXPECT_EQ(t.order("auf_dat").recnos(), (std::vector<uint32_t>{2, 1}));
}

TEST_F(Umbenennen, DieAnredeDesArztesWirdZumTitel) {
    tabelle(daten("nox_arzt.dbf"), {xbase::numeric_field("A_ID", 6), xbase::char_field("A_ANREDE", 20)},
            {{{"a_id", 4}, {"a_anrede", "Dr. med."}}});
    treiber().renameanrede();
    EXPECT_EQ(pythonLiest(daten("nox_arzt.dbf")), (std::vector<std::string>{"a_id=4|a_titel=Dr. med."}));
    // The old field is gone by now; the step has to accept that and leave the table as it is.
    treiber().renameanrede();
    EXPECT_EQ(feldnamen(daten("nox_arzt.dbf")), (std::vector<std::string>{"A_ID", "A_TITEL"}));
}

TEST_F(Umbenennen, OhneArzttabelleScheitertDerSchritt) {
    // Unlike a field already renamed, a missing nox_arzt.dbf is an error that must reach the
    // caller; the type of the exception is left open.
    EXPECT_ANY_THROW(treiber().renameanrede());
}

class Packen : public Treiberfall {};

TEST_F(Packen, GeloeschteSaetzeGehenUndZuGrosseZahlenWerdenNull) {
    // The kept numbers, rounded to whole ones, take at most ten characters with their sign:
    // 9999999999.4 gives ten digits, -999999999.4 a minus and nine. -999999999.5 rounds to
    // -1000000000, eleven characters, and becomes 0. Record 2 goes because of its deletion mark,
    // whatever its number.
    tabelle(daten("werte.dbf"),
            {xbase::numeric_field("NR", 4), xbase::numeric_field("GROSS", 15, 1), xbase::numeric_field("KLEIN", 6),
             xbase::memo_field("NOTIZ")},
            {{{"nr", 1}, {"gross", 9999999999.4}, {"klein", 5}, {"notiz", "bleibt"}},
             {{"nr", 2}, {"gross", 9999999999.5}, {"notiz", "weg"}, {"_geloescht", true}},
             {{"nr", 3}, {"gross", 12345678901.0}},
             {{"nr", 4}, {"gross", -999999999.4}},
             {{"nr", 5}, {"gross", -999999999.5}, {"notiz", "auch"}}});
    {
        auto t = xbase::Table::open(daten("werte.dbf"), {.mode = xbase::OpenMode::Exclusive});
        t.set_tags({xbase::TagDef{"NR", "nr", "", false, false, false}});
    }
    treiber().packdbf();
    EXPECT_EQ(pythonLiest(daten("werte.dbf")),
              (std::vector<std::string>{"nr=1|gross=9999999999.4|klein=5|notiz=bleibt",
                                        "nr=3|gross=0|klein=|notiz=", "nr=4|gross=-999999999.4|klein=|notiz=",
                                        "nr=5|gross=0|klein=|notiz=auch"}));
    EXPECT_EQ(pruefe(daten("werte.dbf")), "");
    // Packing moves the records up, so NR 3, 4 and 5 are now records 2, 3 and 4. An index not
    // rebuilt would still point to the old positions, among them a record 5 that is gone.
    EXPECT_EQ(xbase::Table::open(daten("werte.dbf")).order("nr").recnos(), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(Packen, EineGehalteneTabelleWirdUebergangenUndDieNaechsteGepackt) {
    // Each table holds one live and one deleted record, so a count of 2 means untouched and 1
    // means packed.
    for (const char* name : {"a.dbf", "b.dbf", "foxuser.dbf"})
        tabelle(daten(name), {xbase::numeric_field("NR", 4)},
                {{{"nr", 1}}, {{"nr", 2}, {"_geloescht", true}}});
    // An ordinary open handle is enough to keep the pack away from a.dbf. The run must go on to
    // b.dbf and not stop with an error.
    auto gehalten = xbase::Table::open(daten("a.dbf"));
    treiber().packdbf();
    EXPECT_EQ(gehalten.record_count(), 2u);
    gehalten.close();
    // Opened afresh after the close, so the count comes from the file and not from the handle held
    // during the pack.
    EXPECT_EQ(xbase::Table::open(daten("a.dbf")).record_count(), 2u);
    EXPECT_EQ(xbase::Table::open(daten("b.dbf")).record_count(), 1u);
    // Nobody holds foxuser.dbf and its content equals that of b.dbf; it is left out for its name
    // alone.
    EXPECT_EQ(xbase::Table::open(daten("foxuser.dbf")).record_count(), 2u);
}

}  // namespace
}  // namespace migration
