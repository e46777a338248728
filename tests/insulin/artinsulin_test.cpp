// update_artinsulin with the therapy data check: a side without a usable
// kind code gets the code of the first table that holds data for it.
#include "insulin/insulin_fixture.h"

namespace insulintest {
namespace {

using xbase::Date;

const Date tag = Date::from_ymd(2022, 11, 30);

struct Fall {
    const char* was;
    int pat_nr;
    Zeile besuch;
    const char* art_bis;
    const char* art_emp;
};

// The patient number ties a case to the rows the constructor below writes. The position ties it to
// the result, because the visits are written in this order and read back in physical order.
const std::vector<Fall> faelle = {
    {"premix and intensified rows: the order decides; nothing for side e", 1, {}, "2", "9"},
    {"code 0 with a count and no data stays 0; code 0 without a count is not examined", 2,
     {{"art_bis", "0"}, {"art_emp", "0"}, {"anz_inje", "2"}}, "0", "0"},
    {"only the visit's own summary", 3, {{"k_a_s2", 5}}, "1", "9"},
    {"free-schema injections of side e only", 4, {}, "9", "5"},
    {"\"---\" is data for a text row", 5, {}, "6", "9"},
    {"rows of the defaults do not count, a side without check rows finds nothing", 6, {{"praep", "X"}}, "9", "9"},
    {"a code given stays", 7, {{"art_bis", "3"}, {"art_emp", "1"}}, "3", "1"},
    {"a deleted row holds no data", 8, {}, "9", "9"},
    {"data only in fields the check does not name", 9, {}, "9", "9"},
};

class Therapieart : public Insulinfall {
protected:
    Therapieart() {
        // Patient 9 fills gkal_b with 1500 and still expects 9, so the row with type letter x
        // finds nothing. The pump table has a row for side bis only, which is why the basal_e of
        // patient 6 gives side e no code.
        checkthe({{"mischins", "bimorgens", "n", "bis", false}, {"mischins", "eimorgens", "N", "empf", false},
                  {"ict", "ebe_frb", "n", "bis", false}, {"ict", "ebe_fre", "n", "empf", false},
                  {"pumpe", "basal_b", "n", "bis", false}, {"freiins", "edos", "n", "bis", false},
                  {"freiins", "edos", "n", "empf", false}, {"minimalins", "b_praep", "c", "bis", false},
                  {"minimalins", "e_praep", "c", "empf", false}, {"verlauf", "k_a_s2", "n", "bis", false},
                  {"VERLAUF", "emth_s_mo", "n", "EMPF", false}, {"verlauf", "praep", "c", "bis", true},
                  {"ict", "gkal_b", "x", "bis", false}});
        // Patient 7 has premix data that would give code 2, so the expected 3 shows that a given
        // code wins over the data.
        mischins({besuch(1, tag, {{"bimorgens", 10}}), besuch(2, tag, {{"bimorgens", 10}}),
                  besuch(7, tag, {{"bimorgens", 10}}), besuch(8, tag, {{"bimorgens", 10}, {"_geloescht", true}})});
        ict({besuch(1, tag, {{"ebe_frb", 2}}), besuch(9, tag, {{"verz_frb", 10}, {"gkal_b", 1500}})});
        pumpe({besuch(6, tag, {{"basal_e", 20}})});
        // Both sides of patient 4 have an injection, but side b fills only verz. The check names
        // edos, so side b ends at 9 and side e at 5.
        freiins({injektion(4, tag, "e", 8, 0, {{"edos", 4}}), injektion(4, tag, "b", 8, 0, {{"verz", 4}})});
        minimalins({besuch(5, tag, {{"b_praep", "---"}})});
    }
};

TEST_F(Therapieart, DieErsteTabelleMitDatenGibtDenCode) {
    std::vector<Zeile> besuche_;
    for (const Fall& f : faelle) besuche_.push_back(besuch(f.pat_nr, tag, f.besuch));
    verlauf(besuche_);
    treiber().update_artinsulin();
    const auto nachher = besuche();
    for (size_t i = 0; i < faelle.size(); ++i)
        EXPECT_EQ(abweichungen(nachher[i], {{"art_bis", faelle[i].art_bis}, {"art_emp", faelle[i].art_emp}}), "")
            << faelle[i].was;
    // The codes written by the first run, 9 included, must come out of a second run unchanged.
    treiber().update_artinsulin();
    EXPECT_EQ(besuche(), nachher);
}

TEST_F(Therapieart, EineFehlendeTabelleDerPruefungIstEinFehler) {
    // This replaces the constructor's check rows. Patient 1 still has 10 units in mischins, so the
    // false below comes from the lack of check rows for that table and not from a lack of data.
    checkthe({{"fehlt", "feld", "n", "bis", false}});
    verlauf({besuch(1, tag)});
    auto pruefung = treiber().datenserver().therapiepruefung();
    EXPECT_FALSE(pruefung.checktherapie("mischins", "bis", 1, tag));
    EXPECT_ANY_THROW(pruefung.checktherapie("fehlt", "bis", 1, tag));
}

}  // namespace
}  // namespace insulintest
