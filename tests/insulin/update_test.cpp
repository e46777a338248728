// The insulin therapy steps in a whole run of noxupdate on a small
// installation: visits of an older release with therapy rows of every
// kind, checked through the independent engine; a second run changes
// nothing; a transfer set with unconverted visits is converted too.
#include "insulin/insulin_fixture.h"
#include "support/installation.h"

namespace insulintest {
namespace {

using xbase::Date;

const Date tag = Date::from_ymd(2021, 6, 14);
const char* const therapietabellen[] = {"verlauf", "mischins", "ict", "pumpe", "freiins", "minimalins"};

// Visit fields of an older release: the newer no-insulin flag is missing.
std::vector<xbase::FieldDef> alteVerlaufFelder() {
    std::vector<xbase::FieldDef> felder;
    for (const auto& f : verlaufFelder())
        if (f.name != "noinsuline") felder.push_back(f);
    return felder;
}

// The old-form insulin data of one folder (a data directory or a transfer set).
void therapiedaten(const fs::path& d) {
    tabelle(d / "verlauf.dbf", alteVerlaufFelder(),
            {besuch(1, tag, {{"art", "A"}}),
             besuch(2, tag, {{"art", "A"}, {"art_bis", "2"}, {"art_emp", "5"}}),
             besuch(3, tag, {{"art", "S"}, {"art_bis", "4"}, {"art_emp", "6"}}),
             besuch(4, tag, {{"art", "A"}, {"art_bis", "3"}, {"k_a_s2", 9}, {"anz_injb", "1"}}),
             besuch(5, tag, {{"art", "A"}, {"art_bis", "9"}, {"art_emp", "9"}, {"noinsulin", true}}),
             besuch(6, tag, {{"art", "I"}})});
    tabelle(d / "ict.dbf", ictFelder(),
            {besuch(1, tag, {{"ebe_frb", 2}, {"dbe_frb", 3}, {"verz_spb", 10}, {"typa_frb", "KIA"}, {"typk_spb", "NPH"}}),
             besuch(4, tag, {{"ebe_frb", 1}, {"dbe_frb", 3}})});
    tabelle(d / "mischins.dbf", mischinsFelder(), {besuch(2, tag, {{"bimorgens", 20}, {"bmmorgens", 2}})});
    tabelle(d / "pumpe.dbf", pumpeFelder(),
            {besuch(3, tag, {{"basal_b", 18}, {"typa_bis", "KIA"}, {"ebe_abb", 1}, {"dbe_abb", 4}})});
    tabelle(d / "minimalins.dbf", minimalinsFelder(),
            {besuch(3, tag, {{"e_ges_alt", 6}, {"e_typ_alt", "NI"}, {"e_praep", "Minimal"}})});
    // The evening injection carries the placeholder visit date of older releases.
    Zeile abends = injektion(2, tag, "e", 18, 0, {{"edos", 2}, {"typa", "NI"}});
    abends[1].second = Date::from_ymd(1, 1, 1);
    tabelle(d / "freiins.dbf", freiinsFelder(),
            {injektion(2, tag, "e", 7, 30, {{"edos", 4}, {"typa", "KIA"}}),
             injektion(2, tag, "e", 21, 0, {{"verz", 12}, {"typk", "NPH"}}), abends});
}

// What the update makes of the visits of therapiedaten(), field by field.
const std::vector<Satz> erwartet = {
    {{"art_bis", "3"}, {"art_emp", "9"}, {"k_a_s2", "6"}, {"k_a_l5", "10"}, {"b_be07", "3"}, {"altk_morg", "KIA"},
     {"typk_spat", "NPH"}, {"anz_injb", "2"}, {"anz_inje", "0"}, {"pumpe", "n"}},
    {{"k_a_s2", "6"}, {"k_a_l2", "14"}, {"altk_morg", "NI"}, {"typk_morg", "NPH"}, {"praep", "Mischinsulin 30/70"},
     {"emth_s_mo", "4"}, {"alte_morg", "KIA"}, {"emth_s_ab", "2"}, {"alte_abend", "NI"}, {"emth_l_sp", "12"},
     {"type_spat", "NPH"}, {"anz_inje", "3"}, {"anz_injb", "1"}},
    {{"k_a_s5", "18"}, {"k_a_s4", "4"}, {"typk_morg", "NPH"}, {"altk_abend", "KIA"}, {"pumpe", "j"},
     {"anz_injb", "P"}, {"emth_s_mo", "6"}, {"alte_morg", "NI"}, {"e_praep", "Minimal"}, {"emth_pen", "n"}},
    {{"k_a_s2", "9"}, {"anz_injb", "1"}, {"altk_morg", ""}},
    {{"noinsulin", "True"}, {"noinsuline", "True"}, {"art_bis", "9"}},
    {{"art_bis", "9"}, {"art_emp", "9"}, {"anz_injb", ""}, {"wi_a_b", "---"}},
};

std::map<std::string, std::vector<Satz>> stand(const fs::path& d) {
    std::map<std::string, std::vector<Satz>> s;
    for (const char* t : therapietabellen) s[t] = fixture::lese(d / (std::string(t) + ".dbf"));
    return s;
}

TEST(InsulinUpdate, DieVisitenEinerAlterenVersionWerdenUmgewandelt) {
    fixture::Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    const fs::path d = inst / "daten/KLINIK";
    therapiedaten(d);

    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(inst.fehlertext(), "");
    const auto besuche = pythonSaetze(d / "verlauf.dbf");
    ASSERT_EQ(besuche.size(), erwartet.size());
    for (size_t i = 0; i < erwartet.size(); ++i) EXPECT_EQ(abweichungen(besuche[i], erwartet[i]), "") << "visit " << i + 1;
    // The placeholder date of the evening injection is the day of the injection.
    EXPECT_EQ(pythonSaetze(d / "freiins.dbf").at(2).at("datum"), "2021-06-14");

    const auto vorher = stand(d);
    r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(stand(d), vorher);
}

TEST(InsulinUpdate, EinTransfersatzWirdImTransferlaufUmgewandelt) {
    fixture::Installation inst;
    inst.datenverzeichnis("daten/PRAX", "PRAX");
    const std::string ordner = "daten/PRAX/patiententransfer/satz1";
    const fs::path set = inst / ordner;
    tabelle(set / "diabetik.dbf", {xbase::numeric_field("pat_nr", 6), xbase::char_field("name", 30)},
            {{{"pat_nr", 1}}, {{"pat_nr", 2}}, {{"pat_nr", 3}}, {{"pat_nr", 4}}, {{"pat_nr", 5}}, {{"pat_nr", 6}}});
    therapiedaten(set);
    tabelle(set / "diction.dbf", {xbase::char_field("signatur", 20)}, {{{"signatur", "PRAX"}}});
    tabelle(set / "nox_arzt.dbf", {xbase::numeric_field("a_id", 6), xbase::char_field("a_anrede", 20)}, {});

    auto r = inst.starte({"patiententransfer", fixture::windows(ordner), "de-DE"});
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    const auto besuche = pythonSaetze(set / "verlauf.dbf");
    ASSERT_EQ(besuche.size(), erwartet.size());
    for (size_t i = 0; i < erwartet.size(); ++i) EXPECT_EQ(abweichungen(besuche[i], erwartet[i]), "") << "visit " << i + 1;
}

}  // namespace
}  // namespace insulintest
