// updateinsulinverlauf, updateinsulinfrei, keineinsulinempfehlung and the
// choice of the insulin type that stands for a visit slot.
#include "insulin/insulin_fixture.h"
#include "klassen/updatedb/insulin/insulintypen.h"
#include "xbase/table.h"

namespace insulintest {
namespace {

using xbase::Date;
using xbase::DateTime;

const Date tag = Date::from_ymd(2024, 1, 22);

struct Fall {
    const char* was;
    int pat_nr;
    Zeile besuch;
    Satz erwartet;
};

// The expected values name only the fields a case is about; others are not compared. Several
// visits start with wrong or old values on purpose, such as 99 and "7" for patient 1, so a field
// that was computed again can be told from one that was kept. For patient 2 only side e has an
// injection: side b keeps 7 and "2" while side e gets 3 and "1".
const std::vector<Fall> faelle = {
    {"a free-schema side is computed again, also after an edit by hand", 1,
     {{"art_bis", "5"}, {"k_a_s2", 99}, {"anz_injb", "7"}, {"altk_morg", "Z"}},
     {{"k_a_s2", "4"}, {"anz_injb", "1"}, {"altk_morg", "H"}, {"k_a_l5", "0"}, {"typk_spat", "---"}}},
    {"a free-schema side without injections keeps what it holds", 2,
     {{"art_bis", "5"}, {"art_emp", "5"}, {"k_a_s2", 7}, {"anz_injb", "2"}},
     {{"k_a_s2", "7"}, {"anz_injb", "2"}, {"emth_s_mo", "3"}, {"anz_inje", "1"}}},
    {"premix shares and types again; no factor, pen or preparation", 3,
     {{"art_bis", "2"}, {"art_emp", "2"}, {"k_a_s2", 1}, {"k_a_l2", 1}, {"praep", "Alt"}},
     {{"k_a_s2", "6"}, {"k_a_l2", "14"}, {"altk_morg", "K30"}, {"typk_morg", "V70"}, {"k_a_s3", "0"},
      {"altk_mitt", "---"}, {"praep", "Alt"}, {"k_a_kfa", ""}, {"bish_pen", ""}, {"smrtpn_b", "S"},
      {"ins_abw", "x"}, {"emth_s_mo", "3"}, {"emth_l_mo", "7"}, {"smrtpn_e", "T"}, {"e_praep", ""}}},
    {"a premix visit without a premix row is left as it is", 4, {{"art_bis", "2"}, {"k_a_s2", 5}},
     {{"k_a_s2", "5"}, {"altk_morg", ""}}},
    {"intensified: morning and noon types; evening and late untouched", 5,
     {{"art_bis", "3"}, {"altk_abend", "X"}},
     {{"altk_morg", "A1"}, {"altk_mitt", "---"}, {"typk_morg", "N"}, {"typk_mitt", "---"}, {"altk_abend", "X"}}},
    {"an intensified visit without an intensified row is left as it is", 6, {{"art_bis", "3"}, {"altk_morg", "Q"}},
     {{"altk_morg", "Q"}}},
    {"the type of a zero additional dose becomes ---", 7,
     {{"wi_d_b", 0}, {"wi_a_b", "H"}, {"wi_d_e", 2}, {"wi_a_e", "L"}},
     {{"wi_a_b", "---"}, {"wi_a_e", "L"}}},
};

class Insulinverlauf : public Insulinfall {
protected:
    Insulinverlauf() {
        // The share of 30 splits the 20 units of patient 3 into 20*0.3=6 short-acting and 14
        // long-acting ones, and the 10 units of side e into 3 and 7.
        insmisch({{{"key", 3}, {"name", "Mix 30/70"}, {"altanteil", 30}, {"kurzart", "K30"}, {"langart", "V70"}}});
        insultyp({{{"art", "klares"}, {"key", "A1"}, {"analog", true}}, {{"art", "klares"}, {"key", "H"}, {"analog", false}}});
        freiins({injektion(1, tag, "b", 7, 30, {{"edos", 4}, {"typa", "H"}}),
                 injektion(2, tag, "e", 7, 30, {{"edos", 3}, {"typa", "H"}})});
        // The factor 40 and the pen flag "j" are filled here so that the empty k_a_kfa and
        // bish_pen expected above show that this step does not copy them. The smrtpn fields and
        // ins_abw are taken over.
        mischins({besuch(3, tag, {{"bimorgens", 20}, {"bmmorgens", 3}, {"bkorrfakt", 40}, {"bish_pen", "j"},
                                  {"smrtpn_b", "S"}, {"smrtpn_e", "T"}, {"ins_abw", "x"}, {"eimorgens", 10},
                                  {"emmorgens", 3}})});
        // The morning types are looked for in fr, zm1 and zm2: "---" is passed over and A1 is
        // taken before H. ebe_frb has no dbe_frb beside it, yet a type is expected. At noon
        // verz_mib holds 5 units but its types are "---", so the result is "---" too. The "Y" for
        // dinner must not replace the "X" of the visit.
        ict({besuch(5, tag, {{"ebe_frb", 2}, {"typa_frb", "---"}, {"typa_zm1b", "A1"}, {"typa_zm2b", "H"},
                             {"verz_frb", 10}, {"typk_frb", "N"}, {"typk_zm2b", "---"}, {"verz_mib", 5},
                             {"typk_mib", "---"}, {"typk_zm3b", "---"}, {"typa_abb", "Y"}})});
    }
};

TEST_F(Insulinverlauf, DieZusammenfassungFolgtDenTherapietabellenBeiJedemLauf) {
    std::vector<Zeile> besuche_;
    for (const Fall& f : faelle) besuche_.push_back(besuch(f.pat_nr, tag, f.besuch));
    verlauf(besuche_);
    treiber().updateinsulinverlauf();
    const auto nachher = besuche();
    for (size_t i = 0; i < faelle.size(); ++i)
        EXPECT_EQ(abweichungen(nachher[i], faelle[i].erwartet), "") << faelle[i].was;
    // The summary is computed anew from the therapy tables and not added to what the visit holds,
    // so a second run has to give the same records.
    treiber().updateinsulinverlauf();
    EXPECT_EQ(besuche(), nachher);
}

TEST_F(Insulinverlauf, DerTypEinesVisitenslotsBevorzugtAnaloga) {
    // The category is written with blanks and a capital letter here, and A must still be
    // recognised as a short-acting analogue. \xF6 is the byte for the o-umlaut in code page 1252;
    // the escape ends before the g, which is not a hexadecimal digit.
    insultyp({{{"art", " Klares "}, {"key", "A"}, {"analog", true}},
              {{"art", "verz\xF6gertes"}, {"key", "G"}, {"analog", true}},
              {{"art", "klares"}, {"key", "B"}, {"analog", false}}});
    // Within this test the variable hides the function of the same name, so tables have to be
    // written through the fixture's methods.
    auto tabelle = xbase::Table::open(daten("system/insultyp.dbf"));
    const insulintypen typen(tabelle);
    struct Typfall {
        const char* kategorie;
        double summe;
        std::vector<std::string> typen;
        const char* ergebnis;
    };
    // A sum of 0 gives "---" whatever the types are. With a sum above 0, an analogue of the asked
    // category wins even when it stands last; otherwise the first type that is neither blank nor
    // "---" is taken.
    const Typfall typfaelle[] = {
        {kategorieKurz, 2, {"---", "B", "A"}, "A"},   // the analogue among the snack slots
        {kategorieKurz, 2, {"---", "B", "C"}, "B"},   // no analogue: the first filled type
        {kategorieKurz, 2, {"---", " ", "---"}, "---"},
        {kategorieKurz, 2, {"", "", ""}, ""},         // nothing filled: the first type as it is
        {kategorieKurz, 0, {"A", "B"}, "---"},
        {kategorieLang, 1, {"N", "G"}, "G"},          // the long-acting category in code page 1252
        {kategorieLang, 1, {"N", "A"}, "N"},          // an analogue of the other category
    };
    // The failure message prints the first two types, so each case must list at least two.
    for (const Typfall& f : typfaelle)
        EXPECT_EQ(typen.holeinsulintyp(f.kategorie, f.summe, f.typen), f.ergebnis)
            << f.typen[0] << "|" << f.typen[1] << " " << f.summe;
}

TEST_F(Insulinverlauf, InjektionenMitPlatzhalterdatumBekommenDenTagDerInjektion) {
    const Date platzhalter = Date::from_ymd(1, 1, 1);
    // The rows are written by hand because injektion() would set datum to the day of auf_dat. Only
    // the placeholder, 1 January of year 1, is replaced: the second row keeps its empty date and
    // the third its real one.
    freiins({{{"pat_nr", 1}, {"datum", platzhalter}, {"auf_dat", DateTime::from(Date::from_ymd(2021, 3, 4), 8, 15)}},
             {{"pat_nr", 1}, {"auf_dat", DateTime::from(Date::from_ymd(2021, 3, 5), 9, 0)}},
             {{"pat_nr", 2}, {"datum", tag}, {"auf_dat", DateTime::from(tag, 9, 0)}}});
    treiber().updateinsulinfrei();
    const auto zeilen = fixture::lese(daten("freiins.dbf"));
    EXPECT_EQ(zeilen[0].at("datum"), "20210304");
    EXPECT_EQ(zeilen[1].at("datum"), "");
    EXPECT_EQ(zeilen[2].at("datum"), "20240122");
}

TEST_F(Insulinverlauf, DasAlteKeinInsulinKennzeichenWirdEinmalUebernommen) {
    verlauf({besuch(1, tag, {{"noinsulin", true}}), besuch(2, tag, {{"noinsulin", false}})});
    treiber().keineinsulinempfehlung();
    // Logical fields read back as "T" when set and as an empty text when never written. The visit
    // without the old flag therefore gets no value at all, not a false one.
    EXPECT_EQ(besuche()[0].at("noinsuline"), "T");
    EXPECT_EQ(besuche()[1].at("noinsuline"), "");
    EXPECT_EQ(treiber().datenserver().fetch_registry("noinsuline"), "1");
    // Done once: a visit flagged later keeps its newer flag as it is.
    verlauf({besuch(3, tag, {{"noinsulin", true}})});
    // Writing the visit table anew leaves the registry alone, so the entry "1" from the first run
    // is still there and stops this one.
    treiber().keineinsulinempfehlung();
    EXPECT_EQ(besuche()[0].at("noinsuline"), "");
}

TEST_F(Insulinverlauf, OhneDieKennzeichenBleibtDieUebernahmeOffen) {
    // This visit table has the old flag but not the field noinsuline it would be copied to.
    tabelle(daten("verlauf.dbf"), {xbase::numeric_field("pat_nr", 6), xbase::logical_field("noinsulin")},
            {{{"pat_nr", 1}, {"noinsulin", true}}});
    EXPECT_NO_THROW(treiber().keineinsulinempfehlung());
    // The step must not be marked as done when it could not copy anything. If the entry were set
    // here, the run on the complete table below would skip the flag of patient 1.
    EXPECT_EQ(treiber().datenserver().fetch_registry("noinsuline"), "");
    verlauf({besuch(1, tag, {{"noinsulin", true}})});
    treiber().keineinsulinempfehlung();
    EXPECT_EQ(besuche()[0].at("noinsuline"), "T");
}

}  // namespace
}  // namespace insulintest
