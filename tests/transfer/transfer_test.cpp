// The transfer mode end to end: noxupdate patiententransfer on a set below
// a data directory's patiententransfer\ folder of a small installation.
#include <gtest/gtest.h>

#include <algorithm>

#include "transfer/transfer_set.h"
#include "xbase/index.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;
using transfer::Set;
using xbase::Table;

const std::string satz = "daten/PRAX/patiententransfer/satz1";

// An installation with the data directory PRAX and a transfer set in it.
struct Aufbau {
    Installation inst;
    fs::path set;
    explicit Aufbau(const Set& s, const std::string& ordner = satz, const std::string& lokal = "PRAX") : set(inst / ordner) {
        transfer::mitExternenKennungen(inst);
        inst.datenverzeichnis("daten/" + lokal, lokal);
        transfer::schreibe(inst, ordner, s);
    }
};

TEST(Transfer, PatientsGetNewNumbersEverywhere) {
    Aufbau a({.patienten = {5, 7, 12}, .signatur = "PRAX"});
    auto r = transfer::starte(a.inst, satz);
    ASSERT_EQ(r.exit_code, 0) << r.err << a.inst.fehlertext();
    EXPECT_EQ(a.inst.fehlertext(), "");
    const std::vector<int64_t> neu = {999999, 999998, 999997};
    EXPECT_EQ(transfer::zahlen(a.set / "diabetik.dbf", "pat_nr"), neu);
    EXPECT_EQ(transfer::texte(a.set / "diabetik.dbf", "name"),
              (std::vector<std::string>{"Name5", "Name7", "Name12"}));
    for (const char* t : {"verlauf.dbf", "stat3.dbf", "nox_arzt_stamm.dbf", "cgmszuord.dbf"})
        EXPECT_EQ(transfer::zahlen(a.set / t, "pat_nr"), neu) << t;
    EXPECT_EQ(transfer::texte(a.set / "cgmszuord.dbf", "dateiname"),
              (std::vector<std::string>{"_s5", "_s7", "_s12"}));
    // Sensor tables are found through cgmszuord under their old names.
    EXPECT_EQ(transfer::zahlen(a.set / "cgms/_s5.dbf", "pat_nr"), (std::vector<int64_t>{999999, 999999}));
    EXPECT_EQ(transfer::zahlen(a.set / "cgms/_s12.dbf", "pat_nr"), (std::vector<int64_t>{999997, 999997}));
    // Relatives: the patient column everywhere, verw_nr only for internal relatives.
    EXPECT_EQ(transfer::zahlen(a.set / "diab_verw.dbf", "pat_nr"),
              (std::vector<int64_t>{999999, 999998, 999997, 999999}));
    EXPECT_EQ(transfer::zahlen(a.set / "diab_verw.dbf", "verw_nr"), (std::vector<int64_t>{3, 3, 3, 999998}));
    // The receiving database's data directory is not touched.
    EXPECT_EQ(transfer::zahlen(a.inst / "daten/PRAX/diabetik.dbf", "pat_nr"), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(a.inst.vorlagenkopien().empty());
}

TEST(Transfer, SystemFolderStartsFromTheDeliveredTables) {
    Aufbau a({.signatur = "PRAX"});
    using namespace xbase;
    // The set's own journal, counter and an older delivered table with an
    // index of other tags: all replaced by the release's.
    fixture::tabelle(a.set / "System/update_schritte.dbf", {char_field("BEZ", 25)}, {{{"BEZ", "eintrag_des_satzes"}}});
    fixture::tabelle(a.set / "System/maxpat.dbf", {numeric_field("MAXPAT", 8)}, {{{"MAXPAT", 500}}});
    {
        Table alt = Table::create(a.set / "System/insmisch.dbf",
                                  {.fields = {numeric_field("KEY", 3), char_field("NAME", 30)}});
        alt.append({{"KEY", 1}, {"NAME", "alt"}});
        alt.set_tags({TagDef{.name = "NAME", .expression = "name", .for_expression = ""}});
    }
    // Unit definitions at the top level go into System as well.
    fixture::tabelle(a.set / "einheitdef.dbf",
                     {date_field("DATUM"), char_field("PARAM", 10), char_field("EINHEIT", 10), char_field("STELLEN", 8),
                      numeric_field("UG", 8, 2), numeric_field("OG", 8, 2)},
                     {{{"DATUM", Date::from_ymd(2019, 1, 1)}, {"PARAM", "bz"}, {"EINHEIT", "mg/dl"}}});
    auto r = transfer::starte(a.inst, satz);
    ASSERT_EQ(r.exit_code, 0) << r.err << a.inst.fehlertext();

    // The journal starts from the delivered one (the set's own entry is
    // gone); the run's one-time conversions follow it.
    const auto journal = transfer::texte(a.set / "System/update_schritte.dbf", "bez");
    const auto geliefertesJournal = transfer::texte(a.inst / "Update/sysextra/update_schritte.dbf", "bez");
    ASSERT_GE(journal.size(), geliefertesJournal.size());
    EXPECT_TRUE(std::equal(geliefertesJournal.begin(), geliefertesJournal.end(), journal.begin()));
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "eintrag_des_satzes"), 0);
    EXPECT_EQ(transfer::zahlen(a.set / "System/maxpat.dbf", "maxpat"),
              transfer::zahlen(a.inst / "Update/sysextra/maxpat.dbf", "maxpat"));
    Table insmisch = Table::open(a.set / "System/insmisch.dbf");
    Table geliefert = Table::open(a.inst / "Update/daten/system/insmisch.dbf");
    EXPECT_EQ(insmisch.fields(), geliefert.fields());
    ASSERT_EQ(insmisch.tags().size(), geliefert.tags().size());
    for (size_t i = 0; i < insmisch.tags().size(); ++i)
        EXPECT_EQ(insmisch.tags()[i].def.name, geliefert.tags()[i].def.name);
    EXPECT_EQ(insmisch.record_count(), geliefert.record_count());
    for (const char* t : {"indices.dbf", "checkthe.dbf", "einheitparms.dbf", "insultyp.dbf"})
        EXPECT_TRUE(fs::exists(a.set / "System" / t)) << t;
    // The settings table moved into System (the top-level copy is a
    // misplaced table and goes); the unit table was copied.
    EXPECT_FALSE(fs::exists(a.set / "diction.dbf"));
    EXPECT_EQ(transfer::texte(a.set / "System/diction.dbf", "signatur"), (std::vector<std::string>{"PRAX"}));
    // ... and was merged with the delivered one: it has the release's fields now.
    EXPECT_TRUE(Table::open(a.set / "System/diction.dbf").has_field("klinname"));
    EXPECT_EQ(transfer::texte(a.set / "System/einheitdef.dbf", "einheit").front(), "mg/dl");
}

// The matching fields are added once, after the release's fields; a second
// run on the updated set gives the same numbers and the same structure.
TEST(Transfer, MatchingFieldsAddedOnceAndASecondRunChangesNoNumber) {
    Aufbau a({.patienten = {5, 7, 12}, .signatur = "PRAX"});
    ASSERT_EQ(transfer::starte(a.inst, satz).exit_code, 0) << a.inst.fehlertext();
    auto felder = [&] { return Table::open(a.set / "diabetik.dbf").fields(); };
    const auto nachErstemLauf = felder();
    ASSERT_GE(nachErstemLauf.size(), 5u);
    const std::vector<xbase::FieldDef> abgleich(nachErstemLauf.end() - 5, nachErstemLauf.end());
    const std::vector<std::pair<std::string, char>> erwartet = {
        {"ZUGEORD", 'L'}, {"NEUPAT", 'N'}, {"ZUGEORDART", 'C'}, {"IMP_ADT", 'L'}, {"IMP_ORU", 'L'}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(xbase::same_name(abgleich[i].name, erwartet[i].first)) << abgleich[i].name;
        EXPECT_EQ(abgleich[i].type, erwartet[i].second) << abgleich[i].name;
    }
    EXPECT_EQ(abgleich[1].length, 6);
    EXPECT_EQ(abgleich[2].length, 10);
    EXPECT_EQ(transfer::texte(a.set / "diabetik.dbf", "zugeordart"), (std::vector<std::string>{"0", "0", "0"}));

    auto r = transfer::starte(a.inst, satz);
    ASSERT_EQ(r.exit_code, 0) << r.err << a.inst.fehlertext();
    EXPECT_EQ(felder(), nachErstemLauf);
    const std::vector<int64_t> neu = {999999, 999998, 999997};
    EXPECT_EQ(transfer::zahlen(a.set / "diabetik.dbf", "pat_nr"), neu);
    EXPECT_EQ(transfer::zahlen(a.set / "verlauf.dbf", "pat_nr"), neu);
    EXPECT_EQ(transfer::zahlen(a.set / "cgms/_s7.dbf", "pat_nr"), (std::vector<int64_t>{999998, 999998}));
    EXPECT_EQ(transfer::zahlen(a.set / "diab_verw.dbf", "verw_nr"), (std::vector<int64_t>{3, 3, 3, 999998}));
}

// Another engine reads the renumbered tables, the widened relatives table
// and the patient table with its matching fields.
TEST(Transfer, IndependentEngineReadsTheRenumberedSet) {
    Aufbau a({.patienten = {5, 7, 12}, .signatur = "PRAX"});
    ASSERT_EQ(transfer::starte(a.inst, satz).exit_code, 0) << a.inst.fehlertext();
    const char* script =
        "import dbf, sys\n"
        "for name in ('diabetik', 'diab_verw', 'verlauf'):\n"
        "    t = dbf.Table(sys.argv[1] + '/' + name + '.dbf'); t.open()\n"
        "    spec = [f for f in t.structure() if f.startswith('pat_nr') or f.startswith('zugeordart')]\n"
        "    print(name, ' '.join(spec), ' '.join(str(int(r.pat_nr)) for r in t))\n";
    auto r = testsupport::python(script, {a.set.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "diabetik pat_nr N(6,0) zugeordart C(10) 999999 999998 999997\n"
              "diab_verw pat_nr N(6,0) 999999 999998 999997 999999\n"
              "verlauf pat_nr N(6,0) 999999 999998 999997\n");
}

}  // namespace
