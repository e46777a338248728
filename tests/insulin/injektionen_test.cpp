// berechneinjektionen and the module anzinj: the daily injection count of
// each visit side from the first therapy table that counts more than 0.
#include "insulin/insulin_fixture.h"
#include "prozeduren/anzinj.h"

namespace insulintest {
namespace {

using xbase::Date;

const Date tag = Date::from_ymd(2023, 9, 5);

struct Fall {
    const char* was;
    int pat_nr;
    Zeile besuch;
    const char* anz_injb;
    const char* anz_inje;
};

// For patient 4 the 08:05 injection joins the one at 08:00, so side b gives 2. Side e has gaps of
// 11 and 9 minutes and also gives 2, so one gap is bridged and the other is not. Patient 6 keeps
// empty counts, while patient 8, who has no data either, gets "0".
const std::vector<Fall> faelle = {
    {"intensified: four slots above 0.4 units; one of 0.4 in all gives nothing", 1, {{"art", "A"}}, "4", "0"},
    {"pump: a basal rate gives P, after an intensified row that gave 0", 2, {{"art", "S"}}, "P", "0"},
    {"intensified row counts before the premix row; the premix only when it gives 0", 3, {{"art", "T"}}, "3", "1"},
    {"free schema: 08:00, 08:05, 12:00 and 08:00, 08:11, 08:20", 4, {{"art", "A"}}, "2", "2"},
    {"free schema 0.4 units then 6 units 5 minutes later: the visit's own doses decide", 5,
     {{"art", "A"}, {"k_a_s2", 8}}, "1", "0"},
    {"a deleted injection does not count", 9, {{"art", "a"}}, "1", "0"},
    {"kind I is never counted", 6, {{"art", "I"}}, "", ""},
    {"a count filled before stays", 7, {{"art", "A"}, {"anz_injb", "5"}}, "5", "0"},
    {"no therapy data at all", 8, {{"art", "S"}}, "0", "0"},
};

class Injektionen : public Insulinfall {
protected:
    Injektionen() {
        // Units of a slot are ebe times dbe plus verz. Patient 1 has 2*3=6, 1*4=4, 1*2=2 and 10
        // units, which makes four injections; zm1 gives 0.2*1+0.2=0.4 and is not counted. Patient
        // 2 reaches only 0.1 on side b, so the search goes on to the pump table.
        ict({besuch(1, tag, {{"ebe_frb", 2}, {"dbe_frb", 3}, {"ebe_mib", 1}, {"dbe_mib", 4}, {"ebe_abb", 1},
                             {"dbe_abb", 2}, {"verz_spb", 10}, {"ebe_zm1b", 0.2}, {"dbe_zm1b", 1}, {"verz_zm1b", 0.2}}),
             besuch(2, tag, {{"ebe_frb", 0.1}, {"dbe_frb", 1}}),
             besuch(3, tag, {{"ebe_fre", 1}, {"dbe_fre", 2}})});
        pumpe({besuch(2, tag, {{"basal_b", 20}})});
        // Side b of patient 3 has no intensified doses and takes the three premix doses. Side e
        // would count 2 here, but its intensified row gives 1*2=2 units in one slot, and that
        // count of 1 comes first.
        mischins({besuch(3, tag, {{"bimorgens", 10}, {"bimittags", 5}, {"biabends", 6}, {"eimorgens", 10},
                                  {"eiabends", 8}})});
        // The deleted 08:00 row of patient 9 must not take part in joining either: the live row
        // five minutes later still counts as 1.
        freiins({injektion(4, tag, "b", 8, 0, {{"edos", 4}}), injektion(4, tag, "b", 12, 0, {{"edos", 4}}),
                 injektion(4, tag, "b", 8, 5, {{"edos", 4}}), injektion(4, tag, "e", 8, 0, {{"verz", 4}}),
                 injektion(4, tag, "e", 8, 11, {{"edos", 4}}), injektion(4, tag, "e", 8, 20, {{"edos", 4}}),
                 injektion(5, tag, "b", 8, 0, {{"edos", 0.4}}), injektion(5, tag, "b", 8, 5, {{"edos", 6}}),
                 injektion(9, tag, "b", 8, 0, {{"edos", 4}, {"_geloescht", true}}),
                 injektion(9, tag, "b", 8, 5, {{"edos", 4}})});
    }
};

TEST_F(Injektionen, JedeLeereAnzahlWirdAusDerErstenZaehlendenTabelleGefuellt) {
    std::vector<Zeile> besuche_;
    for (const Fall& f : faelle) besuche_.push_back(besuch(f.pat_nr, tag, f.besuch));
    verlauf(besuche_);
    treiber().berechneinjektionen();
    const auto nachher = besuche();
    for (size_t i = 0; i < faelle.size(); ++i)
        EXPECT_EQ(abweichungen(nachher[i], {{"anz_injb", faelle[i].anz_injb}, {"anz_inje", faelle[i].anz_inje}}), "")
            << faelle[i].was;
    // The counts are no longer empty now, "0" and "P" included, so a second run has nothing to
    // fill.
    treiber().berechneinjektionen();
    EXPECT_EQ(besuche(), nachher);
}

TEST_F(Injektionen, DasModulZaehltAuchDieLetzteFruehereVisiteUndHatEineNumerischePumpe) {
    // A day without a visit of its own: the patient's visit before it gives
    // the doses of the therapy before (side b), for both sides.
    verlauf({besuch(11, tag, {{"art", "A"}, {"k_a_s2", 4}, {"k_a_s3", 4}, {"emth_s_mo", 6}})});
    // The pump row lies on the visit day itself. It therefore decides the call for that day, but
    // not the call for three days later.
    pumpe({besuch(11, tag, {{"basal_e", 12}})});
    const std::string dir = treiber().holeVerzeichnisBearbeitungDatenFuerDLL();
    // The visit holds two doses for side b (4 and 4) and one for side e (6). The result 2 for side
    // e shows that the doses of side b were counted.
    EXPECT_EQ(anzinj(dir, 11, tag.plus_days(3), xbase::Value(-5), "e"), xbase::Value(2));
    EXPECT_EQ(anzinj(dir, 11, tag, xbase::Value(-5), "e"), xbase::Value("P"));
    // A side letter other than b or e, here a capital N, gives -1 and not the value passed in.
    EXPECT_EQ(anzinj(dir, 11, tag, xbase::Value(-5), "N"), xbase::Value(-1));
    EXPECT_EQ(anzinj(dir, 11, tag, xbase::Value(-5), "b"), xbase::Value(2));
    // Patient 12 has no rows in the tables, so the value passed in comes back unchanged.
    EXPECT_EQ(anzinj(dir, 12, tag, xbase::Value(-5), "b"), xbase::Value(-5));
}

}  // namespace
}  // namespace insulintest
