// The unit lookup that the value steps share: the period a definition
// governs, the unit in force on a date read once from einheitdef, and the
// field of the urine albumin table a unit calls for.
#include <gtest/gtest.h>

#include "klinisch/umgebung.h"
#include "xbase/scratch_table.h"
#include "xbase/table.h"

namespace klinisch {
namespace {

using xbase::Date;

Date d(int y, int m, int t) { return Date::from_ymd(y, m, t); }

TEST(Einheitenzeitraum, EinTagGehoertZurAelterenDefinition) {
    testsupport::TempDir dir;
    xbase::ScratchTable tabelle(dir / "einheitdef.dbf", {.fields = einheitdefFelder()});
    xbase::Table& t = tabelle.table();
    t.append({{"DATUM", d(1901, 1, 1)}, {"PARAM", "bz"}, {"EINHEIT", "mg/dl"}});
    t.append({{"DATUM", d(2010, 5, 1)}, {"PARAM", " BZ "}, {"EINHEIT", "mmol/l"}});
    t.append({{"DATUM", d(2015, 1, 1)}, {"PARAM", "bz"}, {"EINHEIT", "mg/dl"}});
    auto geloescht = t.append({{"DATUM", d(2012, 1, 1)}, {"PARAM", "bz"}, {"EINHEIT", "geloescht"}});
    geloescht.remove();
    t.append({{"DATUM", d(2010, 5, 1)}, {"PARAM", "bz"}, {"EINHEIT", "zweite"}});   // same date: the first counts
    const einheiten::Einheitendefinitionen defs(t);

    struct Fall {
        Date datum;
        std::string einheit;
    };
    const Fall faelle[] = {
        {d(1901, 1, 1), ""},          // on the oldest date: none governs it
        {d(1900, 6, 1), ""},          // before it
        {d(1901, 1, 2), "mg/dl"},     // the day after the oldest
        {d(2010, 4, 30), "mg/dl"},    // the day before a change
        {d(2010, 5, 1), "mg/dl"},     // the day of the change: the older definition
        {d(2010, 5, 2), "mmol/l"},    // the day after it: the new one
        {d(2012, 1, 1), "mmol/l"},    // a deleted definition counts for nothing
        {d(2015, 1, 2), "mg/dl"},     // the newest has an open end
        {d(2099, 1, 1), "mg/dl"},
    };
    for (const Fall& f : faelle) EXPECT_EQ(defs.einheit("bz", f.datum), f.einheit) << f.datum.dtos();
    EXPECT_EQ(defs.einheit("Bz ", d(2011, 1, 1)), "mmol/l") << "the key in any case, blanks around ignored";
    EXPECT_EQ(defs.einheit("uz", d(2011, 1, 1)), "");
    ASSERT_EQ(defs.von("bz").size(), 3u);
    EXPECT_EQ(defs.von("bz")[0].datum, d(2015, 1, 1)) << "newest first";
    EXPECT_FALSE(defs.von("bz")[0].zeitraum.bis);
    EXPECT_EQ(*defs.von("bz")[1].zeitraum.bis, d(2015, 1, 1));

    const einheiten::Zeitraum z = dbupdate::holeZeitraumEinheitendefinition(d(2010, 5, 1), d(2015, 1, 1));
    EXPECT_FALSE(z.enthaelt(d(2010, 5, 1)));
    EXPECT_TRUE(z.enthaelt(d(2010, 5, 2)));
    EXPECT_TRUE(z.enthaelt(d(2015, 1, 1)));
    EXPECT_FALSE(z.enthaelt(d(2015, 1, 2)));
    EXPECT_TRUE(dbupdate::holeZeitraumEinheitendefinition(d(2010, 5, 1)).enthaelt(d(2099, 1, 1)));
}

TEST(Einheitenzeitraum, ZielfeldDesUrinalbuminsNachDerEinheit) {
    const std::pair<const char*, const char*> faelle[] = {
        {"mg/dl", "ua_konz"},       {"mg/l", "ua_konz"},        {" MG/L ", "ua_konz"},
        {"mg/24h", "ua_samm"},      {"\xB5g/min", "ua_samm"},   {"g/molKrea", "ua_acr"},
        {"mg/gKrea", "ua_acr"},     {"mg/mmolKrea", "ua_acr"},  {"mmol/l", "ua_samm"},
        {"", "ua_samm"},            {"mg/mmolkre", "ua_samm"},  // the old spelling is renamed by the merge
    };
    for (const auto& [einheit, feld] : faelle) EXPECT_EQ(dbupdate::holeFeldUalbumin(einheit), feld) << einheit;
}

class Einheitensuche : public Fall {};

TEST_F(Einheitensuche, DieTabelleWirdEinmalGelesenUndNachEinerAenderungNeu) {
    einheitdef(daten("system/einheitdef.dbf"), {{d(1901, 1, 1), "bz", "mg/dl"}, {d(2010, 5, 1), "bz", "mmol/l"}});
    EXPECT_EQ(treiber().holeeinheit("bz", d(2010, 5, 1)), "mg/dl");
    EXPECT_EQ(treiber().holeeinheit("bz"), "mmol/l") << "without a date: the unit in force today";
    const auto* gelesen = &treiber().einheitendefinitionen();
    EXPECT_EQ(&treiber().einheitendefinitionen(), gelesen) << "not read again while the table is unchanged";

    {
        auto t = xbase::Table::open(daten("system/einheitdef.dbf"));
        t.append({{"DATUM", d(2020, 1, 1)}, {"PARAM", "bz"}, {"EINHEIT", "mg/dl"}});
    }
    EXPECT_EQ(treiber().holeeinheit("bz"), "mg/dl") << "a table written since is read again";
    fs::remove(daten("system/einheitdef.dbf"));
    EXPECT_EQ(treiber().holeeinheit("bz"), "") << "a data directory without definitions has none";
}

}  // namespace
}  // namespace klinisch
