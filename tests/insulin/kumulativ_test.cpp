// updateinsulinkumulativ: the summary of a visit side from the row of its
// therapy-kind table, one visit per case, all converted in one run.
#include "insulin/insulin_fixture.h"

namespace insulintest {
namespace {

using xbase::Date;

// Visits and therapy rows carry the same day because a visit finds its row by patient number and
// date.
const Date tag = Date::from_ymd(2023, 4, 17);

struct Fall {
    const char* was;
    int pat_nr;
    Zeile besuch;     // further fields of the visit
    Satz erwartet;    // fields of the visit afterwards
};

class Kumulativ : public Insulinfall {
protected:
    Kumulativ() {
        // A share of 100 leaves nothing for the long-acting part: 10 units of key 1 give 10 and 0,
        // with "---" as the long-acting type. Keys 7 and 9, used in the rows below, are left out
        // on purpose.
        insmisch({{{"key", 1}, {"name", "Normal"}, {"altanteil", 100}, {"kurzart", "N"}, {"langart", "X"}},
                  {{"key", 3}, {"name", "Mix 30/70"}, {"altanteil", 30}, {"kurzart", "K30"}, {"langart", "V70"}}});
        // The morning gives 20*0.3=6 and 14 units. Noon has a known premix but 0 units, and the
        // evening has 8 units of the unlisted key 7; both end as 0 with the type "---".
        mischins({besuch(1, tag, {{"bimorgens", 20}, {"bmmorgens", 3}, {"bimittags", 0}, {"bmmittags", 3},
                                  {"biabends", 8}, {"bmabends", 7}, {"b_be07", 2}, {"b_ges_kal", 1200},
                                  {"bkorrfakt", 40}, {"bish_pen", "j"}, {"smrtpn_b", "S"}, {"ins_abw", "x"},
                                  {"eimorgens", 10}, {"emmorgens", 1}, {"eimittags", 4}, {"emmittags", 9}}),
                  // Visits whose code or summary keeps them from the conversion.
                  besuch(20, tag, {{"bimorgens", 10}, {"bmmorgens", 3}}), besuch(21, tag, {{"bimorgens", 10}, {"bmmorgens", 3}}),
                  besuch(22, tag, {{"bimorgens", 10}, {"bmmorgens", 3}}), besuch(23, tag, {{"bimorgens", 10}, {"bmmorgens", 3}}),
                  besuch(24, tag, {{"bimorgens", 10}, {"bmmorgens", 3}}),
                  besuch(26, tag, {{"bimorgens", 10}, {"bmmorgens", 3}, {"_geloescht", true}})});
        // Short-acting units are ebe times dbe, added up per visit slot: morning 2*3+1*1=7, noon
        // 1.5*4=6, dinner 2*3=6, late 1*1=1. For verz the morning takes 10 from fr and 2 from zm2,
        // and noon takes 4 from zm3. The factor is the mean of 30 and 45, since the 0 at noon is
        // left out; 37.5 is stored as 37. Noon has long-acting units but no type, so typk_mitt
        // stays empty and does not become "---".
        ict({besuch(2, tag, {{"dbe_frb", 3}, {"dbe_zm1b", 1}, {"dbe_mib", 4}, {"dbe_abb", 3}, {"dbe_spb", 1},
                             {"ebe_frb", 2}, {"ebe_zm1b", 1}, {"ebe_mib", 1.5}, {"ebe_abb", 2}, {"ebe_spb", 1},
                             {"kfa_frb", 30}, {"kfa_mib", 0}, {"kfa_abb", 45}, {"verz_frb", 10}, {"verz_zm2b", 2},
                             {"verz_zm3b", 4}, {"verz_spb", 12}, {"typa_frb", "H"}, {"typa_zm1b", "A"},
                             {"typa_mib", "H"}, {"typa_abb", "L"}, {"typa_spb", "H"}, {"typk_frb", "N"},
                             {"typk_spb", "G"}, {"gkal_b", 1500}, {"praep_b", "Insulin X"}, {"bish_pen", "j"},
                             {"ins_abw", "a"}}),
             besuch(3, tag, {{"ebe_fre", 1}, {"dbe_fre", 2}, {"typa_fre", "H"}, {"emth_pen", "j"}})});
        // For patient 4 the basal rate of 22 takes the late field, so the late meal dose moves to
        // the evening: 1*4+2*1=6. The morning is 1*5=5, and the carbohydrates add up to 5+4+1=10.
        pumpe({besuch(3, tag, {{"basal_b", 20}, {"typa_bis", "L"}, {"dosausl", "d"}}),
               besuch(4, tag, {{"basal_e", 22}, {"typa_em", "A"}, {"ebe_abe", 1}, {"dbe_abe", 4}, {"ebe_spe", 2},
                               {"dbe_spe", 1}, {"ebe_fre", 1}, {"dbe_fre", 5}, {"dosausl", "d"}, {"gkal_e", 900},
                               {"praep_e", "Pumpe"}})});
        // 04:59 still belongs to the late slot and 05:00 begins the morning. The second row has
        // both ebe times dbe (2*3=6) and an edos of 5, and the product wins. The first two rows
        // lie one minute apart and still count as two, so anz_injb is 3 here. The deleted noon row
        // adds neither a dose nor a count.
        freiins({injektion(5, tag, "b", 4, 59, {{"edos", 4}, {"typa", "K1"}}),
                 injektion(5, tag, "b", 5, 0, {{"ebe", 2}, {"dbe", 3}, {"edos", 5}, {"typa", "K2"}}),
                 injektion(5, tag, "b", 20, 0, {{"verz", 10}, {"typk", "V1"}}),
                 injektion(5, tag, "b", 12, 0, {{"edos", 8}, {"typa", "K3"}, {"_geloescht", true}})});
        // b_pumpe drives two fields of the visit: pumpe becomes "j" and bish_pen changes from "j"
        // to "n". The daily doses 8 and 20 go into the morning slot, and the other slots are not
        // written at all, not even with 0.
        minimalins({besuch(6, tag, {{"b_ges_be", 10}, {"b_ges_kal", 1800}, {"b_ges_alt", 8}, {"b_ges_verz", 20},
                                    {"b_typ_alt", "H"}, {"b_typ_verz", "N"}, {"b_praep", "Min"}, {"b_pumpe", true},
                                    {"e_ges_alt", 6}, {"e_typ_alt", "A"}, {"e_praep", "MinE"}, {"ins_abw", "m"},
                                    {"dosausl", "q"}})});
    }
};

// Patients 20 to 24 and 26 have a premix row of 10 units, so a conversion that should not happen
// would show up as k_a_s2 of 3. For patient 24 a single filled field, b_be12, is enough to make
// the side count as filled. In the pump cases only side b sets the flag pumpe; a recommended pump
// leaves it empty. A free-schema side without rows is written with zeros and "---", whereas a
// missing row in the other kind tables leaves the side untouched.
const std::vector<Fall> faelle = {
    {"premix: 30 % of 20 units, 0 units, an unknown premix; key 1 names no preparation", 1,
     {{"art_bis", "2"}, {"art_emp", "2"}},
     {{"k_a_s2", "6"}, {"k_a_l2", "14"}, {"altk_morg", "K30"}, {"typk_morg", "V70"},
      {"k_a_s3", "0"}, {"k_a_l3", "0"}, {"altk_mitt", "---"}, {"typk_mitt", "---"},
      {"k_a_s4", "0"}, {"k_a_l4", "0"}, {"altk_abend", "---"}, {"typk_abend", "---"},
      {"b_be07", "2"}, {"b_ges_kal", "1200"}, {"k_a_kfa", "40"}, {"bish_pen", "j"}, {"smrtpn_b", "S"},
      {"ins_abw", "x"}, {"praep", "Mix 30/70"},
      {"emth_s_mo", "10"}, {"emth_l_mo", "0"}, {"alte_morg", "N"}, {"type_morg", "---"},
      {"emth_s_mi", "0"}, {"alte_mitt", "---"}, {"e_praep", ""}}},
    {"intensified: slots summed into the four visit slots, mean of the positive factors", 2,
     {{"art_bis", "3"}},
     {{"b_be07", "3"}, {"b_be09", "1"}, {"b_be10", "0"}, {"b_be12", "4"}, {"b_be15", "0"}, {"b_be18", "3"},
      {"b_be20", "1"}, {"b_ges_be", "12"}, {"k_a_kfa", "37"}, {"k_a_l2", "12"}, {"k_a_l3", "4"}, {"k_a_l4", "0"},
      {"k_a_l5", "12"}, {"k_a_s2", "7"}, {"k_a_s3", "6"}, {"k_a_s4", "6"}, {"k_a_s5", "1"},
      {"altk_morg", "H"}, {"altk_mitt", "H"}, {"altk_abend", "L"}, {"altk_spat", "H"},
      {"typk_morg", "N"}, {"typk_mitt", ""}, {"typk_spat", "G"}, {"pumpe", "n"}, {"bish_pen", "j"},
      {"b_ges_kal", "1500"}, {"praep", "Insulin X"}, {"ins_abw", "a"}}},
    {"pump before, intensified recommended: the pump flag of side b stays", 3,
     {{"art_bis", "4"}, {"art_emp", "3"}},
     {{"pumpe", "j"}, {"k_a_s5", "20"}, {"k_a_l2", "0"}, {"k_a_l5", "0"}, {"typk_morg", "NPH"},
      {"typk_spat", "NPH"}, {"altk_morg", "L"}, {"altk_spat", "L"}, {"dosausl", "d"}, {"k_a_kfa", "0"},
      {"emth_s_mo", "2"}, {"alte_morg", "H"}, {"emth_pen", "j"}}},
    {"pump recommended: basal into the late field, dinner and late into the evening", 4,
     {{"art_emp", "4"}, {"emth_pen", "j"}},
     {{"emth_s_sp", "22"}, {"emth_s_ab", "6"}, {"emth_s_mo", "5"}, {"emth_s_mi", "0"}, {"emth_l_mo", "0"},
      {"emth_l_sp", "0"}, {"type_morg", "NPH"}, {"type_spat", "NPH"}, {"alte_morg", "A"}, {"alte_spat", "A"},
      {"emth_pen", "n"}, {"dosausl", "d"}, {"e_ges_be", "10"}, {"e_be18", "4"}, {"e_be20", "1"},
      {"e_ges_kal", "900"}, {"e_praep", "Pumpe"}, {"pumpe", ""}}},
    {"free schema: 04:59 and 20:00 late, 05:00 morning; edos only without ebe; a side without rows", 5,
     {{"art_bis", "5"}, {"art_emp", "5"}},
     {{"k_a_s5", "4"}, {"k_a_l5", "10"}, {"altk_spat", "K1"}, {"typk_spat", "V1"}, {"k_a_s2", "6"},
      {"altk_morg", "K2"}, {"typk_morg", "---"}, {"k_a_s3", "0"}, {"altk_mitt", "---"}, {"anz_injb", "3"},
      {"emth_s_mo", "0"}, {"emth_l_sp", "0"}, {"alte_morg", "---"}, {"type_spat", "---"}, {"anz_inje", "0"}}},
    {"minimal documentation: the daily dose in the morning slot", 6,
     {{"art_bis", "6"}, {"art_emp", "6"}, {"bish_pen", "j"}},
     {{"b_ges_be", "10"}, {"b_ges_kal", "1800"}, {"k_a_s2", "8"}, {"k_a_l2", "20"}, {"altk_morg", "H"},
      {"typk_morg", "N"}, {"praep", "Min"}, {"bish_pen", "n"}, {"pumpe", "j"}, {"dosausl", "q"}, {"ins_abw", "m"},
      {"k_a_s3", ""}, {"emth_s_mo", "6"}, {"alte_morg", "A"}, {"e_praep", "MinE"}, {"emth_pen", "n"}}},
    {"kind 0", 20, {{"art_bis", "0"}}, {{"k_a_s2", ""}, {"praep", ""}}},
    {"kind 1", 21, {{"art_bis", "1"}}, {{"k_a_s2", ""}, {"praep", ""}}},
    {"kind 9", 22, {{"art_bis", "9"}}, {{"k_a_s2", ""}, {"praep", ""}}},
    {"no kind", 23, {{"art_bis", ""}}, {{"k_a_s2", ""}, {"praep", ""}}},
    {"a summary already filled", 24, {{"art_bis", "2"}, {"b_be12", 1}}, {{"k_a_s2", ""}, {"b_be12", "1"}, {"praep", ""}}},
    {"no row in the kind table", 25, {{"art_bis", "3"}, {"art_emp", "6"}}, {{"k_a_s2", ""}, {"emth_s_mo", ""}}},
    {"only a deleted row in the kind table", 26, {{"art_bis", "2"}}, {{"k_a_s2", ""}, {"altk_morg", ""}}},
};

TEST_F(Kumulativ, JedeSeiteBekommtDieZusammenfassungIhrerTherapieart) {
    std::vector<Zeile> besuche_;
    for (const Fall& f : faelle) besuche_.push_back(besuch(f.pat_nr, tag, f.besuch));
    verlauf(besuche_);
    // A single run converts every case, so a value carried over from one visit to the next would
    // show up in the following case.
    treiber().updateinsulinkumulativ();
    const auto nachher = besuche();
    // The loop below reads nachher by the index of the case. ASSERT ends the test when the sizes
    // differ, where EXPECT would go on and could read past the end.
    ASSERT_EQ(nachher.size(), faelle.size());
    for (size_t i = 0; i < faelle.size(); ++i)
        EXPECT_EQ(abweichungen(nachher[i], faelle[i].erwartet), "") << faelle[i].was;

    // A second run finds every converted side filled (or converts it to the same values).
    treiber().updateinsulinkumulativ();
    EXPECT_EQ(besuche(), nachher);
}

}  // namespace
}  // namespace insulintest
