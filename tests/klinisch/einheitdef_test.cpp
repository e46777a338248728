// The unit definitions as the merge of einheitdef and the repair steps leave
// them: a legacy wide unit table converted, units in today's spelling, the
// release's defaults added once, every parameter on every definition date,
// duplicate legacy dates removed, cholesterol fractions following total
// cholesterol, the thrombocyte mask widened once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "klinisch/umgebung.h"
#include "xbase/table.h"

namespace klinisch {
namespace {

using namespace xbase;

// Each test writes small tables into the delivery and data directories, runs one or two repair
// steps through treiber(), and reads the result back from disk as text. The delivered set lies
// under sysextra and the clinic's own under daten; systemtabellen("einheitdef") brings the two
// together, so both must be written before it is called. Where a legacy einheit table is to be
// converted, korrigieredoppelteeinheiten runs first. Tests of the merge run it a second time to
// show that a finished table stays as it is, while the thrombocyte step is held to one run by its
// journal entry.
Date d(int y, int m, int t) { return Date::from_ymd(y, m, t); }

// The helpers open the table anew on each call and keep no copy, so a test sees what the last step
// stored. A result taken before a further step has to be saved in a variable, as erst is.
class Einheitdef : public Fall {
protected:
    // The release's defaults, dated 1901-01-01.
    void auslieferung() {
        // No row gives a signature. The merge fills it in: bz of 1901-01-01 reads back as
        // "mg/dl|999|KLINIK" outside a transfer.
        einheitdef(sysextra("einheitdef.dbf"), {{d(1901, 1, 1), "bz", "mg/dl", "999"},
                                                {d(1901, 1, 1), "uz", "mg/dl", "999"},
                                                {d(1901, 1, 1), "be", "BE12", ""},
                                                {d(1901, 1, 1), "thrombo", "10^9/l", "999.9"},
                                                {d(1901, 1, 1), "chol", "mg/dl", "999"}});
    }
    // One text per row in table order, with a trailing blank where the signature is empty, as in
    // "20050101 chol mmol/l 99.9 ". Comparing the whole list therefore also checks the order and
    // that no row was added.
    std::vector<std::string> zeilen() { return definitionen(daten("system/einheitdef.dbf")); }
    // The first row of a parameter and date as "einheit stellen signatur".
    std::string zeile(const Date& datum, const std::string& param) {
        // The parameter is compared exactly, so CHOL_HDL is not found as chol_hdl. A second row of
        // the same parameter and date goes unnoticed here; belegung is the check for that.
        for (const Satz& s : fixture::lese(daten("system/einheitdef.dbf")))
            if (s.at("datum") == datum.dtos() && s.at("param") == param)
                return s.at("einheit") + "|" + s.at("stellen") + "|" + s.at("signatur");
        // This text has no bar and so equals no expected "unit|mask|signature": a missing row
        // fails the comparison instead of passing as an empty definition.
        return "(none)";
    }
    // How many rows each parameter has on each date.
    std::map<std::string, std::map<std::string, int>> belegung() {
        // Outer key is the parameter as spelled in the table, inner key the date as yyyymmdd.
        std::map<std::string, std::map<std::string, int>> n;
        // operator[] starts a new count at 0, so a single row gives 1 and a doubled definition 2.
        // A date without a row has no entry at all, which is why the tests compare the size of the
        // inner map as well.
        for (const Satz& s : fixture::lese(daten("system/einheitdef.dbf"))) ++n[s.at("param")][s.at("datum")];
        return n;
    }
};

// One row per date: a column holds the unit of a parameter, and the prefixes P, U and G mark its
// mask, lower and upper limit. A DBF field name has at most ten characters, so the prefix pushes
// the last letter out: the mask of AK_INSULIN is PAK_INSULI, that of SPORT_WOCH is PSPORT_WOC. LDL
// has limits here but no unit column; its unit and mask are expected from CHOL and PCHOL.
const std::vector<FieldDef> einheitAlt = {
    date_field("DATUM"),        char_field("TIME", 8),         char_field("SIGNATUR", 10),
    char_field("BZ", 15),       char_field("PBZ", 8),          numeric_field("UBZ", 6, 1),
    numeric_field("GBZ", 6, 1), char_field("BE", 15),          char_field("CHOL", 15),
    char_field("PCHOL", 8),     numeric_field("UCHOL_LDL", 6), numeric_field("GCHOL_LDL", 6),
    char_field("HBA1C", 15),    char_field("PHBA1C", 8),       numeric_field("UHBA1C", 6, 1),
    numeric_field("GHBA1C", 6, 1), char_field("AK_INSULIN", 15), char_field("PAK_INSULI", 8),
    char_field("SPORT_WOCH", 15), char_field("PSPORT_WOC", 8), numeric_field("USPORT_WOC", 6)};

TEST_F(Einheitdef, AusDerAltenEinheitentabelleWirdEineVollstaendigeDefinition) {
    auslieferung();
    // The dates stand out of order, 2010 before 2005 and 2008, so finding the nearest date cannot
    // lean on the row order. Just the row of 2005 has an HBA1C unit, which makes it the source for
    // the other dates.
    fixture::tabelle(daten("system/einheit.dbf"), einheitAlt,
                     {{{"DATUM", d(2010, 5, 1)}, {"TIME", "09:00"}, {"SIGNATUR", "ALT"}, {"BZ", "mmol/l"},
                       {"PBZ", "99,9"}, {"BE", "BE"}, {"CHOL", "mmol/l"}},
                      {{"DATUM", d(2005, 1, 1)}, {"TIME", "08:00"}, {"SIGNATUR", "ALT"}, {"BZ", "mg/dl"},
                       {"PBZ", "999"}, {"UBZ", 20}, {"GBZ", 600}, {"BE", "KHE"}, {"CHOL", "mg/dl"},
                       {"PCHOL", "999"}, {"UCHOL_LDL", 10}, {"GCHOL_LDL", 400}, {"HBA1C", "MMOL/MOL"},
                       {"PHBA1C", "999"}, {"UHBA1C", 4}, {"GHBA1C", 200}, {"AK_INSULIN", "U/ml"},
                       {"PAK_INSULI", "99.9"}, {"SPORT_WOCH", "h"}, {"PSPORT_WOC", "99"}, {"USPORT_WOC", 1}},
                      // two rows of one date: the later time is kept
                      {{"DATUM", d(2008, 3, 1)}, {"TIME", "12:00"}, {"SIGNATUR", "ALT"}, {"BZ", "mmol/l"},
                       {"BE", "khe"}},
                      {{"DATUM", d(2008, 3, 1)}, {"TIME", "10:00"}, {"SIGNATUR", "ALT"}, {"BZ", "verworfen"}},
                      {{"TIME", "07:00"}, {"BZ", "undatiert"}}});
    // Must come before the merge: the conversion reads this table, and the 10:00 row of 2008-03-01
    // with "verworfen" would still be in it.
    treiber().korrigieredoppelteeinheiten();
    treiber().systemtabellen("einheitdef");

    // 40 legacy parameters and the one default the legacy table lacks
    // (thrombo), each on the three legacy dates and the defaults' date.
    const auto n = belegung();
    // A parameter missing from the result or spelled in two ways would change this number, since
    // belegung keys by the exact spelling.
    EXPECT_EQ(n.size(), 41u);
    for (const auto& [param, daten] : n) {
        // The four dates are 1901-01-01, 2005-01-01, 2008-03-01 and 2010-05-01; the undated legacy
        // row must not add a fifth.
        EXPECT_EQ(daten.size(), 4u) << param;
        for (const auto& [datum, anzahl] : daten) EXPECT_EQ(anzahl, 1) << param << " " << datum;
    }
    EXPECT_EQ(zeilen().size(), 41u * 4);

    // Key is "parameter yyyymmdd", value the text of zeile. For bz on 2010-05-01 the legacy unit
    // mmol/l and mask "99,9" become "mmol/l|99.9|ALT", with a decimal point. A row completed from
    // another date brings that row's signature along: thrombo of 2010 has KLINIK from the
    // defaults, hba1c of 1901 has ALT from 2005.
    const std::pair<std::string, std::string> erwartet[] = {
        {"bz 20050101", "mg/dl|999|ALT"},         {"bz 20100501", "mmol/l|99.9|ALT"},
        {"bz 20080301", "mmol/l|999|ALT"}   /* mask from the defaults */,           {"bz 19010101", "mg/dl|999|KLINIK"},
        {"be 20050101", "KE10||ALT"},             {"be 20100501", "BE12||ALT"},
        {"be 20080301", "khe||ALT"},              // the rename is case-sensitive
        {"chol_ldl 20050101", "mg/dl|999|ALT"},   {"tg 20100501", "mmol/l||ALT"},
        {"hba1c 20050101", "mmol/mol Hb|999|ALT"}, {"ak_insulin 20050101", "U/ml|99.9|ALT"},
        {"sport_woch 20050101", "h|99|ALT"},      // the mask through the stem of 9 characters
        {"thrombo 20100501", "10^9/l|999.9|KLINIK"},   // completed from the defaults' date
        {"hba1c 19010101", "mmol/mol Hb|999|ALT"},     // completed from the nearest later date
        {"urin_album 20050101", "||ALT"},         // a column the legacy table lacks: empty
    };
    for (const auto& [wo, was] : erwartet) {
        // "bz 20050101" splits at position 2 into bz and 20050101, giving from_ymd(2005, 1, 1).
        // std::stoi reads base ten unless told otherwise, so a part such as "08" would be 8 and
        // not a broken octal number.
        const auto leer = wo.find(' ');
        const std::string datum = wo.substr(leer + 1);
        const Date tag = Date::from_ymd(std::stoi(datum.substr(0, 4)), std::stoi(datum.substr(4, 2)),
                                        std::stoi(datum.substr(6, 2)));
        EXPECT_EQ(zeile(tag, wo.substr(0, leer)), was) << wo;
    }
    for (const Satz& s : fixture::lese(daten("system/einheitdef.dbf"))) {
        EXPECT_NE(s.at("einheit"), "undatiert") << "a legacy row without date is not converted";
        EXPECT_NE(s.at("einheit"), "verworfen") << "the earlier row of a doubled date is gone";
        // The legacy row of 2005 does hold UHBA1C 4, so the empty field shows that the limit is
        // dropped on conversion and not merely absent from the source.
        if (s.at("param") == "hba1c") EXPECT_EQ(s.at("ug"), "") << "hba1c takes no lower limit";
        // UBZ 20 becomes ug and GBZ 600 becomes og. std::stod compares the numbers, so the
        // decimals the field is stored with do not matter; an empty limit makes it throw, which
        // fails the test.
        if (s.at("param") == "bz" && s.at("datum") == "20050101") {
            EXPECT_EQ(std::stod(s.at("ug")), 20);
            EXPECT_EQ(std::stod(s.at("og")), 600);
        }
        // Taken from GCHOL_LDL, although unit and mask of the same row come from the columns of
        // total cholesterol.
        if (s.at("param") == "chol_ldl" && s.at("datum") == "20050101") EXPECT_EQ(std::stod(s.at("og")), 400);
    }
}

TEST_F(Einheitdef, DieVorgabenKommenNurEinmalUndJedesDatumWirdErgaenzt) {
    auslieferung();
    // The clinic's set has three parameters on the first date and one on the second. Five
    // parameters on two dates, ten rows in all, are expected afterwards.
    einheitdef(daten("system/einheitdef.dbf"), {{d(1901, 1, 1), "bz", "mg/dl", "999", "KLINIK"},
                                                {d(1901, 1, 1), "uz", "mg/dl", "999", "KLINIK"},
                                                {d(1901, 1, 1), "be", "BE12", "", "KLINIK"},
                                                {d(2010, 5, 1), "bz", "mmol/l", "99.9", "KLINIK"}});
    treiber().systemtabellen("einheitdef");
    const auto n = belegung();
    EXPECT_EQ(n.size(), 5u) << "thrombo and chol, delivered in this release, are added";
    // Comparing the whole inner map rules out a missing date, an extra date and a doubled row in
    // one step.
    for (const auto& [param, daten] : n)
        EXPECT_EQ(daten, (std::map<std::string, int>{{"19010101", 1}, {"20100501", 1}})) << param;
    EXPECT_EQ(zeile(d(2010, 5, 1), "uz"), "mg/dl|999|KLINIK") << "copied from the nearest earlier date";
    EXPECT_EQ(zeile(d(2010, 5, 1), "thrombo"), "10^9/l|999.9|KLINIK");
    EXPECT_EQ(zeile(d(2010, 5, 1), "bz"), "mmol/l|99.9|KLINIK");

    // Whole records are compared, not only unit and mask, so a second merge that changed a limit
    // or the row order would show too.
    const auto erst = fixture::lese(daten("system/einheitdef.dbf"));
    treiber().systemtabellen("einheitdef");
    EXPECT_EQ(fixture::lese(daten("system/einheitdef.dbf")), erst) << "a second merge changes nothing";
}

TEST_F(Einheitdef, EinheitenInHeutigerSchreibweise) {
    auslieferung();
    // Inside this test the name hides the fixture's base class Fall. danach is the expected
    // "unit|mask" without the signature, which is checked separately.
    struct Fall {
        Date datum;
        std::string param, einheit, stellen, danach;
    };
    // Each pair of date and parameter occurs once, because zeile returns the first match; a new
    // case needs a date its parameter does not use yet. The renames match exactly: KHE becomes
    // KE10 but khe stays, and ecc loses "ml/1.75m\xB2" but keeps the spelling with a blank before
    // the m. \xB2 is the single byte of a superscript two in Latin-1.
    const Fall faelle[] = {
        {d(2001, 1, 1), "be", "KHE", "", "KE10|"},
        {d(2002, 1, 1), "be", "KE", "", "KE10|"},
        {d(2003, 1, 1), "be", "khe", "", "khe|"},
        {d(2004, 1, 1), "be", "BE", "", "BE12|"},
        {d(2005, 1, 1), "be", "", "", "BE12|"},
        {d(2001, 1, 1), "urin_album", "MG/MMOLKRE", "9999", "mg/mmolKrea|9999"},
        {d(2001, 1, 1), "hba1c", "MMOL/MOL", "999", "mmol/mol Hb|999"},
        {d(2002, 1, 1), "hba1c", "%", "99.9", "%|99.9"},
        {d(2001, 1, 1), "gfr", "ml/min/1.73m\xB2", "999", "ml/min|999"},
        {d(2001, 1, 1), "ecc", "ml/1.75m\xB2", "999", "ml/min|999"},
        {d(2002, 1, 1), "ecc", "ml/min/1.73 m\xB2", "999", "ml/min/1.73 m\xB2|999"},
        {d(2001, 1, 1), "bz", "mg/dl", "999,9", "mg/dl|999.9"},
        {d(2002, 1, 1), "bz", "", "", "mg/dl|999"},   // empty unit and mask from the defaults
        {d(2002, 1, 1), "thrombo", "10^9/l", "", "10^9/l|999.9"},
    };
    std::vector<Def> zeilen = {{d(1901, 1, 1), "bz", "mg/dl", "999"}};
    for (const Fall& f : faelle) zeilen.push_back({f.datum, f.param, f.einheit, f.stellen});
    einheitdef(daten("system/einheitdef.dbf"), zeilen);
    treiber().systemtabellen("einheitdef");
    for (const Fall& f : faelle) {
        // The last bar parts the signature from the rest: "mg/dl|999.9|KLINIK" gives "mg/dl|999.9"
        // and "KLINIK". Without a bar, as in "(none)", rfind returns npos, both substr calls yield
        // the whole text, and the two checks fail without an exception.
        std::string ist = zeile(f.datum, f.param);
        EXPECT_EQ(ist.substr(0, ist.rfind('|')), f.danach) << f.param << " " << f.einheit;
        EXPECT_EQ(ist.substr(ist.rfind('|') + 1), "KLINIK") << "an empty signature is the clinic's";
    }
}

TEST_F(Einheitdef, AuchDieVorgabenInHeutigerSchreibweiseUndEinZweiterLaufAendertNichts) {
    // Here the delivered row itself has the old unit BE, and the clinic's set lacks both that
    // parameter and the date 1901-01-01. The rename has to reach rows the merge adds, on their own
    // date and on the copy for 2010-05-01.
    einheitdef(sysextra("einheitdef.dbf"), {{d(1901, 1, 1), "be", "BE", "99.9"}, {d(1901, 1, 1), "bz", "mg/dl", "999"}});
    einheitdef(daten("system/einheitdef.dbf"), {{d(2010, 5, 1), "bz", "mmol/l", "99.9", "KLINIK"}});
    treiber().systemtabellen("einheitdef");
    EXPECT_EQ(zeile(d(1901, 1, 1), "be"), "BE12|99.9|KLINIK");
    EXPECT_EQ(zeile(d(2010, 5, 1), "be"), "BE12|99.9|KLINIK");
    const auto erst = fixture::lese(daten("system/einheitdef.dbf"));
    // The delivered file still says BE while the clinic's row now says BE12. The second merge must
    // recognise the parameter as present despite the different unit, or it would add or alter a
    // row.
    treiber().systemtabellen("einheitdef");
    EXPECT_EQ(fixture::lese(daten("system/einheitdef.dbf")), erst);
}

TEST_F(Einheitdef, ImTransferBleibtDieSignaturLeer) {
    auslieferung();
    einheitdef(daten("system/einheitdef.dbf"), {{d(1901, 1, 1), "bz", "mg/dl", "999"},
                                                {d(2010, 5, 1), "bz", "mmol/l", "99.9", "FREMD"}});
    // Both fields have to be set before the merge. The row of bz without a signature then stays
    // without one, where the same merge outside a transfer writes KLINIK.
    treiber()._patiententransfer = true;
    treiber()._pfaddatenpatiententransfer = "daten\\KLINIK";
    treiber().systemtabellen("einheitdef");
    EXPECT_EQ(zeile(d(1901, 1, 1), "bz"), "mg/dl|999|");
    EXPECT_EQ(zeile(d(2010, 5, 1), "bz"), "mmol/l|99.9|FREMD");
    EXPECT_EQ(zeile(d(2010, 5, 1), "uz"), "mg/dl|999|KLINIK")
        << "the set is completed all the same; an added parameter has the set's own signature";
}

TEST_F(Einheitdef, DoppelteTageDerAltenTabellen) {
    // On 2005-01-01 the latest time is 12:00, so the 10:00 row goes and both 12:00 rows stay. On
    // 2007-01-01 the latest time is that of a deleted row; if it counted, the live 08:00 row would
    // be lost.
    fixture::tabelle(daten("system/einheit.dbf"), {date_field("DATUM"), char_field("TIME", 8), char_field("BZ", 10)},
                     {{{"DATUM", d(2005, 1, 1)}, {"TIME", "10:00"}, {"BZ", "frueh"}},
                      {{"DATUM", d(2005, 1, 1)}, {"TIME", "12:00"}, {"BZ", "spaet1"}},
                      {{"DATUM", d(2005, 1, 1)}, {"TIME", "12:00"}, {"BZ", "spaet2"}},
                      {{"DATUM", d(2006, 1, 1)}, {"TIME", "08:00"}, {"BZ", "einzeln"}},
                      {{"DATUM", d(2007, 1, 1)}, {"TIME", "09:00"}, {"BZ", "geloescht"}, {"_geloescht", true}},
                      {{"DATUM", d(2007, 1, 1)}, {"TIME", "08:00"}, {"BZ", "lebend"}}});
    // This table has no time column, so the order of the rows decides. The values 1 and 3 share a
    // date although another row stands between them, so comparing neighbours alone would not find
    // the pair.
    fixture::tabelle(daten("system/sdshba1c.dbf"), {date_field("DATUM"), numeric_field("WERT", 4)},
                     {{{"DATUM", d(2005, 1, 1)}, {"WERT", 1}},
                      {{"DATUM", d(2006, 1, 1)}, {"WERT", 2}},
                      {{"DATUM", d(2005, 1, 1)}, {"WERT", 3}},
                      {{"DATUM", d(1901, 1, 1)}, {"WERT", 4}},   // the release's reference rows
                      {{"DATUM", d(1901, 1, 1)}, {"WERT", 5}}});
    treiber().korrigieredoppelteeinheiten();
    std::vector<std::string> bz, wert;
    for (const Satz& s : fixture::lese(daten("system/einheit.dbf"))) bz.push_back(s.at("bz"));
    for (const Satz& s : fixture::lese(daten("system/sdshba1c.dbf"))) wert.push_back(s.at("wert"));
    EXPECT_EQ(bz, (std::vector<std::string>{"spaet1", "spaet2", "einzeln", "lebend"}))
        << "rows sharing the latest time stay; a deleted row does not count";
    EXPECT_EQ(wert, (std::vector<std::string>{"1", "2", "4", "5"}))
        << "the first row of a date stays; the delivered rows of the marker date all stay";
}

TEST_F(Einheitdef, OhneAlteEinheitentabelleEndetDieReparaturStill) {
    fixture::tabelle(daten("system/sdshba1c.dbf"), {date_field("DATUM"), numeric_field("WERT", 4)},
                     {{{"DATUM", d(2005, 1, 1)}, {"WERT", 1}}, {{"DATUM", d(2005, 1, 1)}, {"WERT", 3}}});
    EXPECT_NO_THROW(treiber().korrigieredoppelteeinheiten());
    // Both rows of the doubled date are still there: without einheit.dbf the step ends before it
    // reaches this table, whose doubles it removes in the test above.
    EXPECT_EQ(fixture::lese(daten("system/sdshba1c.dbf")).size(), 2u);
}

TEST_F(Einheitdef, CholesterinfraktionenFolgenDemGesamtcholesterin) {
    // The fractions take unit and mask from the chol row of their own date: on 2005-01-01 "mg/dl
    // 999" becomes "mmol/l 99.9". CHOL_HDL is matched in any case and keeps its spelling, and bz
    // is no fraction and stays.
    einheitdef(daten("system/einheitdef.dbf"), {{d(2005, 1, 1), "chol", "mmol/l", "99.9"},
                                                {d(2005, 1, 1), "chol_ldl", "mg/dl", "999"},
                                                {d(2005, 1, 1), "CHOL_HDL", "mg/dl", "999"},
                                                {d(2005, 1, 1), "tg", "mg/dl", "999"},
                                                {d(2005, 1, 1), "lpa", "mg/dl", "999"},
                                                {d(2005, 1, 1), "bz", "mg/dl", "999"},
                                                {d(2006, 1, 1), "chol_ldl", "mg/dl", "999"},   // no chol that day
                                                {d(2007, 1, 1), "chol", "mg/dl", "999"}});
    treiber().korrigiereeinheitencholesterin();
    EXPECT_EQ(zeilen(), (std::vector<std::string>{
                            "20050101 chol mmol/l 99.9 ", "20050101 chol_ldl mmol/l 99.9 ",
                            "20050101 CHOL_HDL mmol/l 99.9 ", "20050101 tg mmol/l 99.9 ",
                            "20050101 lpa mmol/l 99.9 ", "20050101 bz mg/dl 999 ", "20060101 chol_ldl mg/dl 999 ",
                            "20070101 chol mg/dl 999 "}))
        << "rows that do not exist are not created";
    // This step leaves no journal entry, unlike the thrombocyte one, so nothing recorded there
    // keeps it from running again.
    EXPECT_TRUE(journal().empty());
}

TEST_F(Einheitdef, ThrombozytenmaskeEinmalVerbreitert) {
    // Of the four rows just the first meets the condition: parameter thrombo, unit 10^9/l and mask
    // 99.9, which becomes 9999.9. The others have a wider mask already, another unit or another
    // parameter.
    einheitdef(daten("system/einheitdef.dbf"), {{d(2005, 1, 1), "thrombo", "10^9/l", "99.9"},
                                                {d(2006, 1, 1), "thrombo", "10^9/L ", "999.9"},
                                                {d(2007, 1, 1), "thrombo", "/nl", "99.9"},
                                                {d(2008, 1, 1), "bz", "10^9/l", "99.9"}});
    treiber().korrigiere_stellen_thrombo_einheitdef();
    EXPECT_EQ(zeilen(), (std::vector<std::string>{"20050101 thrombo 10^9/l 9999.9 ", "20060101 thrombo 10^9/L 999.9 ",
                                                  "20070101 thrombo /nl 99.9 ", "20080101 bz 10^9/l 99.9 "}));
    EXPECT_EQ(journal(), std::vector<std::string>{"stellen_thrombo"});

    {   // once done, a mask entered since stays as it is
        // The inner block ends the life of the table object before the step opens the same file.
        auto t = Table::open(daten("system/einheitdef.dbf"));
        t.append({{"DATUM", d(2009, 1, 1)}, {"PARAM", "thrombo"}, {"EINHEIT", "10^9/l"}, {"STELLEN", "99.9"}});
    }
    // The new row has the same parameter, unit and mask as the one widened in the first run. It
    // stays at 99.9 because the journal already holds stellen_thrombo, and no second entry is
    // written.
    treiber().korrigiere_stellen_thrombo_einheitdef();
    EXPECT_EQ(zeilen().back(), "20090101 thrombo 10^9/l 99.9 ");
    EXPECT_EQ(journal(), std::vector<std::string>{"stellen_thrombo"});
}

}  // namespace
}  // namespace klinisch
