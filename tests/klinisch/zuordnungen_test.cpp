// The unit-dependent rules of the laboratory mapping and graph profile
// merges: urine albumin's laboratory identifier given to the field its
// unit calls for, the segment positions moved once (journal entry written
// with the merged table in place), the urine albumin curve key by unit.
#include <gtest/gtest.h>

#include "klinisch/umgebung.h"
#include "xbase/table.h"

namespace klinisch {
namespace {

using namespace xbase;

Date d(int y, int m, int t) { return Date::from_ymd(y, m, t); }

const std::vector<FieldDef> hl7Felder = {char_field("NOX_IDENT", 10), char_field("LAB_IDENT", 20),
                                         char_field("KENNART", 5)};

// Runs single table merges on a small mapping table: a test writes the delivered and the clinic's
// version, starts the merge through systemtabellen and compares the clinic's table afterwards. The
// delivered mapping rows stay the same, so only the clinic's rows and the unit in force vary.
class Zuordnungen : public Fall {
protected:
    void hl7ident(const std::vector<Zeile>& klinik) {
        // The last four rows cover the cases of the position shift: pat_nr has a position above 0
        // under PV1, fallnr stands at 0, station holds no number and bz belongs to OBX. Of these,
        // only pat_nr may change.
        fixture::tabelle(sysextra("hl7ident.dbf"), hl7Felder,
                         {{{"NOX_IDENT", "urin_album"}, {"LAB_IDENT", "UALB"}},
                          {{"NOX_IDENT", "ua_konz"}},
                          {{"NOX_IDENT", "ua_samm"}},
                          {{"NOX_IDENT", "ua_acr"}},
                          {{"NOX_IDENT", "pat_nr"}, {"LAB_IDENT", "3"}, {"KENNART", "PV1"}},
                          {{"NOX_IDENT", "fallnr"}, {"LAB_IDENT", "0"}, {"KENNART", " pv1"}},
                          {{"NOX_IDENT", "station"}, {"LAB_IDENT", "x"}, {"KENNART", "pv1"}},
                          {{"NOX_IDENT", "bz"}, {"LAB_IDENT", "7"}, {"KENNART", "obx"}}});
        fixture::tabelle(daten("system/hl7ident.dbf"), hl7Felder, klinik);
    }
    // Joins field and identifier in record order, so comparing the list checks the merged values
    // and the row order together; a blank identifier gives "ua_konz=".
    std::vector<std::string> labIdent() {
        std::vector<std::string> z;
        for (const Satz& s : fixture::lese(daten("system/hl7ident.dbf"))) z.push_back(s.at("nox_ident") + "=" + s.at("lab_ident"));
        return z;
    }
};

TEST_F(Zuordnungen, UrinalbuminKennungFuerDasFeldSeinerEinheitUndSegmentpositionenEinmal) {
    // The later entry is the one in force. Its leading blank and capitals must not keep the merge
    // from recognising the unit and choosing ua_acr.
    einheitdef(daten("system/einheitdef.dbf"),
               {{d(1901, 1, 1), "urin_album", "mg/l"}, {d(2010, 5, 1), "urin_album", " MG/MMOLKREA"}});
    hl7ident({{{"NOX_IDENT", "urin_album"}, {"LAB_IDENT", "UALB-K"}}});
    treiber().systemtabellen("hl7ident");
    // The clinic's UALB-K wins over the delivered UALB and is copied to ua_acr, not moved:
    // urin_album keeps it. Position 3 of pat_nr becomes 4.
    const std::vector<std::string> erwartet = {"urin_album=UALB-K", "ua_konz=",  "ua_samm=",  "ua_acr=UALB-K",
                                               "pat_nr=4",          "fallnr=0",  "station=x", "bz=7"};
    EXPECT_EQ(labIdent(), erwartet) << "the unit in force today decides; segment rows above 0 move by one";
    EXPECT_EQ(journal(), std::vector<std::string>{"bezhl7pv1"});

    // A repeated shift would show here as pat_nr=5.
    treiber().systemtabellen("hl7ident");
    EXPECT_EQ(labIdent(), erwartet) << "a second merge moves nothing again";
    EXPECT_EQ(journal(), std::vector<std::string>{"bezhl7pv1"});
}

TEST_F(Zuordnungen, EineBestehendeZuordnungBleibt) {
    einheitdef(daten("system/einheitdef.dbf"), {{d(1901, 1, 1), "urin_album", "mg/l"}});
    hl7ident({{{"NOX_IDENT", "urin_album"}, {"LAB_IDENT", "UALB-K"}}, {{"NOX_IDENT", "ua_samm"}, {"LAB_IDENT", "SAMM"}}});
    treiber().systemtabellen("hl7ident");
    // The indexes follow the delivered order: the clinic's table lists ua_samm second, the merged
    // one holds it third, after ua_konz.
    EXPECT_EQ(labIdent()[1], "ua_konz=") << "a target mapped already: nothing is given";
    EXPECT_EQ(labIdent()[2], "ua_samm=SAMM");
}

TEST_F(Zuordnungen, KurvenschluesselDesUrinalbuminsNachDerEinheit) {
    // Expected key per unit: 28 for mass per volume, 29 for amounts per time and for mmol/l, 30
    // for ratios to creatinine. \xB5 is the micro sign in code page 1252.
    const std::pair<const char*, double> faelle[] = {
        {"mg/dl", 28}, {"mg/l", 28}, {"mg/24h", 29}, {"\xB5g/min", 29}, {"mmol/l", 29},
        {"g/molKrea", 30}, {"mg/gKrea", 30}, {"mg/mmolKrea", 30}};
    const std::vector<FieldDef> felder = {numeric_field("GP_ID", 4), numeric_field("SCHLUESSEL", 4),
                                          char_field("FELDNAME", 10)};
    // Delivered without rows, so both records checked below come from the clinic's table.
    fixture::tabelle(sysextra("gr_profile_graf.dbf"), felder);
    for (const auto& [einheit, schluessel] : faelle) {
        einheitdef(daten("system/einheitdef.dbf"), {{d(1901, 1, 1), "urin_album", einheit}});
        // Written anew for each unit, because the pass before has already replaced the 27. The bz
        // row is the control: its key 5 must survive.
        fixture::tabelle(daten("system/gr_profile_graf.dbf"), felder,
                         {{{"GP_ID", 1}, {"SCHLUESSEL", 27}, {"FELDNAME", "urin_album"}},
                          {{"GP_ID", 2}, {"SCHLUESSEL", 5}, {"FELDNAME", "bz"}}});
        treiber().systemtabellen("gr_profile_graf");
        const auto s = fixture::lese(daten("system/gr_profile_graf.dbf"));
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(std::stod(s[0].at("schluessel")), schluessel) << einheit;
        EXPECT_EQ(s[1].at("schluessel"), "5");
    }
}

}  // namespace
}  // namespace klinisch
