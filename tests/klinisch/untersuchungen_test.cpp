// The examination tables brought to the current release: eye findings,
// pregnancies, training, dated examinations, findings codings, inclusion
// and co-care records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klinisch/tagtabellen.h"
#include "support/tabellen.h"
#include "support/treiber.h"

namespace {

using fixture::Satz;
using fixture::Zeile;
using klinik::C;
using klinik::D;
using klinik::L;
using klinik::N;
using klinik::mitSchluessel;
using xbase::Date;

Date tag(int y, int m, int d) { return Date::from_ymd(y, m, d); }
// 1 January of the year 1 stands for an unknown day. It is a real date, not an empty field, and
// reads back as "00010101".
const Date platzhalter = Date::from_ymd(1, 1, 1);

// One visit structure serves all tests here: the eye fields for the findings, manifest for the
// training dates, and art for the choice of a visit.
const std::vector<xbase::FieldDef> verlaufFelder =
    mitSchluessel({C("art", 1), C("signatur", 10), C("name", 30), C("vorname", 25), L("manifest"), D("aug_dat"),
                   D("blind_dat"), N("aug_dia_l", 2), N("aug_dia_r", 2)});

class Untersuchungen : public fixture::Treiberfall {
protected:
    // An empty journal means that no step counts as done, so the first call in a test really does
    // its work.
    void SetUp() override { klinik::leeresJournal(daten("")); }
    void verlauf(const std::vector<Zeile>& zeilen) { klinik::tabelleMitTag(daten("verlauf.dbf"), verlaufFelder, zeilen); }
    std::vector<Satz> lese(const std::string& rel) { return fixture::lese(daten(rel)); }
    std::vector<fixture::Nachricht> nachrichten() { return fixture::nachrichtenAus(root() / "treiber_nachrichten.txt"); }
    // Runs `schritt` once more and checks that no table changed.
    template <class Schritt>
    void zweiterLaufAendertNichts(Schritt schritt) {
        // The state is taken after the test's earlier calls, so the comparison shows only what
        // this one run changes in the data directory.
        const auto vorher = fixture::tabellenstand(daten(""));
        schritt();
        EXPECT_EQ(fixture::unterschiede(vorher, fixture::tabellenstand(daten(""))), "");
    }
};

// ---- eye findings -------------------------------------------------------

const std::vector<xbase::FieldDef> augenbefFelder =
    mitSchluessel({C("signatur", 10), C("name", 30), C("vorname", 25), D("aug_dat"), D("blind_dat"),
                   N("aug_dia_l", 2), N("aug_dia_r", 2)});

TEST_F(Untersuchungen, EyeFindingsMoveFromTheVisitsIntoTheirTable) {
    // This visit has a finding but is deleted, so no eye record may come of it.
    Zeile geloescht{{"pat_nr", 4}, {"auf_dat", tag(2011, 1, 1)}, {"aug_dia_r", 3}, {"_geloescht", true}};
    // Patient 1 has a finding but no examination date, so the new record has to take the visit
    // date instead.
    verlauf({{{"pat_nr", 1}, {"auf_dat", tag(2010, 5, 6)}, {"signatur", "KLINIK"}, {"name", "Meier"},
              {"aug_dia_l", 2}},
             {{"pat_nr", 2}, {"auf_dat", tag(2010, 7, 8)}, {"aug_dat", tag(2010, 7, 1)}, {"blind_dat", tag(2009, 1, 2)}},
             {{"pat_nr", 3}, {"auf_dat", tag(2010, 9, 9)}},   // no eye findings
             geloescht});
    // No record has an aug_dat yet, and the move depends on that. Patient 2's record shares its
    // key with his visit and gets merged, while patient 5 has no visit at all.
    klinik::tabelleMitTag(daten("augenbef.dbf"), augenbefFelder,
                          {{{"pat_nr", 2}, {"auf_dat", tag(2010, 7, 8)}, {"aug_dia_r", 1}},
                           {{"pat_nr", 5}, {"auf_dat", tag(2012, 2, 2)}}});

    treiber().updateaugenbefund();

    const auto augen = lese("augenbef.dbf");
    // The two existing records stay in place and patient 1's follows them. Patient 3 without
    // findings and the deleted visit of patient 4 add nothing.
    ASSERT_EQ(augen.size(), 3u);
    // The day's record of patient 2 gets the visit's findings, patient 5's
    // own record its visit date; patient 1's is new, dated by its visit.
    EXPECT_EQ(augen[0].at("aug_dat"), "20100701");
    EXPECT_EQ(augen[0].at("blind_dat"), "20090102");
    EXPECT_EQ(augen[0].at("aug_dia_r"), "1");   // an empty visit field clears nothing
    EXPECT_EQ(augen[1].at("aug_dat"), "20120202");
    EXPECT_EQ(augen[2].at("pat_nr"), "1");
    EXPECT_EQ(augen[2].at("aug_dat"), "20100506");
    EXPECT_EQ(augen[2].at("aug_dia_l"), "2");
    EXPECT_EQ(augen[2].at("signatur"), "KLINIK");
    EXPECT_EQ(augen[2].at("name"), "Meier");

    // The records now have examination dates, so another run must not move the findings again.
    zweiterLaufAendertNichts([&] { treiber().updateaugenbefund(); });
}

TEST_F(Untersuchungen, EyeFindingsStayWhenTheTableHoldsAnExaminationDate) {
    // A single aug_dat, that of patient 2, holds back the step for the whole table. Patient 1's
    // finding is not moved and patient 3's record does not get its visit date. The helper makes
    // the first call here, so it checks that call itself.
    verlauf({{{"pat_nr", 1}, {"auf_dat", tag(2010, 5, 6)}, {"aug_dia_l", 2}}});
    klinik::tabelleMitTag(daten("augenbef.dbf"), augenbefFelder,
                          {{{"pat_nr", 2}, {"auf_dat", tag(2010, 7, 8)}, {"aug_dat", tag(2010, 7, 8)}},
                           {{"pat_nr", 3}, {"auf_dat", tag(2010, 7, 9)}}});
    zweiterLaufAendertNichts([&] { treiber().updateaugenbefund(); });
}

// ---- pregnancies ----------------------------------------------------------

const std::vector<xbase::FieldDef> aktschwFelder =
    mitSchluessel({C("signatur", 10), C("name", 30), C("vorname", 25), N("normal", 2), N("aborte", 2),
                   N("misbild", 2), N("peri_tod", 2), N("g_woche", 2), N("geburtsgew", 4), C("fehlgeburt", 1),
                   N("f_woche", 2), C("totgeburt", 1), N("t_woche", 2), C("abbruch", 1), N("a_woche", 2),
                   C("schw_ende", 1)});

TEST_F(Untersuchungen, PregnancyEndsAreDerivedFromTheOlderFields) {
    // The weeks of all kinds of ending are gathered in g_woche, so woche is the value expected
    // there, whichever field it came from.
    struct Fall {
        Zeile felder;
        std::string ende, woche;
    };
    // The latest week decides: birth in week 38 beats a miscarriage in week 12. With equal weeks
    // the termination wins, over the birth in case 1 and over the stillbirth in case 5. A birth
    // weight alone means a birth with week 0, and a week counts only if its flag is "j", so case 7
    // stays empty.
    const std::vector<Fall> faelle = {
        {{{"g_woche", 38}, {"fehlgeburt", "j"}, {"f_woche", 12}}, "g", "38"},
        {{{"g_woche", 38}, {"fehlgeburt", "j"}, {"f_woche", 12}, {"abbruch", "j"}, {"a_woche", 38}}, "a", "38"},
        {{}, "", ""},
        {{{"geburtsgew", 3200}}, "g", "0"},
        {{{"fehlgeburt", "j"}, {"f_woche", 12}}, "f", "12"},
        {{{"totgeburt", "j"}, {"t_woche", 30}, {"abbruch", "j"}, {"a_woche", 30}}, "a", "30"},
        {{{"g_woche", 20}, {"totgeburt", "j"}, {"t_woche", 19}}, "g", "20"},
        {{{"fehlgeburt", "n"}, {"f_woche", 12}}, "", ""},
    };
    std::vector<Zeile> zeilen;
    for (size_t i = 0; i < faelle.size(); ++i) {
        Zeile z = faelle[i].felder;
        // The patient number is only a running number from 1. The results are matched by position,
        // so the step must neither add nor reorder records.
        z.push_back({"pat_nr", static_cast<int>(i + 1)});
        zeilen.push_back(z);
    }
    klinik::tabelleMitTag(daten("aktschw.dbf"), aktschwFelder, zeilen);

    treiber().updateschwangerschaft();

    const auto schw = lese("aktschw.dbf");
    for (size_t i = 0; i < faelle.size(); ++i) {
        EXPECT_EQ(schw[i].at("schw_ende"), faelle[i].ende) << "case " << i;
        EXPECT_EQ(schw[i].at("g_woche"), faelle[i].woche) << "case " << i;
    }
    zweiterLaufAendertNichts([&] { treiber().updateschwangerschaft(); });
}

TEST_F(Untersuchungen, LegacyPregnancyCountsMoveOnceIntoTheCurrentTable) {
    // The old counts are text and the current ones numbers, so " 1" has to arrive as 1 despite its
    // blank.
    const std::vector<xbase::FieldDef> schwangeFelder =
        mitSchluessel({C("signatur", 10), C("name", 30), C("vorname", 25), C("normal", 2), C("aborte", 2),
                       C("misbild", 2), C("peri_tod", 2)});
    // The old table is only read through, so it is written without the tag auf_dat that the
    // current table needs for finding a patient's record of the day.
    fixture::tabelle(daten("schwange.dbf"), schwangeFelder,
                     {{{"pat_nr", 1}, {"auf_dat", tag(2001, 1, 1)}, {"name", "Kurz"}, {"normal", "2"}, {"aborte", " 1"}},
                      {{"pat_nr", 2}, {"auf_dat", tag(2002, 2, 2)}, {"peri_tod", "1"}},
                      {{"pat_nr", 3}, {"auf_dat", tag(2003, 3, 3)}}});
    // This record plays two parts: it receives patient 2's count because patient and day match,
    // and its end code shows that the codes of this table have been derived already.
    klinik::tabelleMitTag(daten("aktschw.dbf"), aktschwFelder,
                          {{{"pat_nr", 2}, {"auf_dat", tag(2002, 2, 2)}, {"schw_ende", "g"}}});

    treiber().updateschwangerschaft();

    const auto schw = lese("aktschw.dbf");
    ASSERT_EQ(schw.size(), 2u);   // patient 3 has no counts
    EXPECT_EQ(schw[0].at("peri_tod"), "1");
    EXPECT_EQ(schw[1].at("pat_nr"), "1");
    EXPECT_EQ(schw[1].at("name"), "Kurz");
    EXPECT_EQ(schw[1].at("normal"), "2");
    EXPECT_EQ(schw[1].at("aborte"), "1");
    EXPECT_EQ(schw[1].at("schw_ende"), "");   // an end code exists: none derived

    // The old table still lies in the directory, so a repeated transfer would add patient 1 a
    // second time.
    zweiterLaufAendertNichts([&] { treiber().updateschwangerschaft(); });
}

// ---- training -------------------------------------------------------------

const std::vector<xbase::FieldDef> schulungFelder = mitSchluessel({D("schuldat"), N("sch_nicht", 2)});
// One record per patient and no visit date, so this table cannot have the tag auf_dat and is
// written with fixture::tabelle.
const std::vector<xbase::FieldDef> diabetikFelder = {N("pat_nr", 6), C("name", 30), C("vorname", 25), D("dia_dat"),
                                                     N("grad_behin", 4)};

TEST_F(Untersuchungen, PlaceholderTrainingDatesAreReplaced) {
    // Records 2, 5 and 6 have a real training date and need only the visit date from it. Records
    // 1, 3 and 4 have placeholders in both fields and depend on other tables. Records 4 and 6
    // belong to the same patient, so each must be judged on its own.
    klinik::tabelleMitTag(daten("schulung.dbf"), schulungFelder,
                          {{{"pat_nr", 1}, {"auf_dat", platzhalter}, {"schuldat", platzhalter}},
                           {{"pat_nr", 2}, {"auf_dat", platzhalter}, {"schuldat", tag(2010, 2, 3)}},
                           {{"pat_nr", 3}, {"auf_dat", platzhalter}, {"schuldat", platzhalter}},
                           {{"pat_nr", 4}, {"auf_dat", platzhalter}, {"schuldat", platzhalter}},
                           {{"pat_nr", 5}, {"schuldat", tag(2015, 5, 5)}},
                           {{"pat_nr", 4}, {"auf_dat", platzhalter}, {"schuldat", tag(2011, 1, 1)}}});
    // Patient 4 is left out on purpose: without a date of diagnosis, and with only a placeholder
    // visit, there is no date for his fourth record.
    fixture::tabelle(daten("diabetik.dbf"), diabetikFelder,
                     {{{"pat_nr", 1}, {"dia_dat", tag(2003, 4, 5)}}, {{"pat_nr", 3}, {"dia_dat", tag(1999, 9, 9)}}});
    // Patient 3: a manifestation visit wins over a type "I" visit and the
    // date of diagnosis; a manifestation dated with the placeholder does not count.
    verlauf({{{"pat_nr", 1}, {"auf_dat", platzhalter}, {"art", "W"}},
             {{"pat_nr", 1}, {"auf_dat", platzhalter}, {"art", "A"}},
             {{"pat_nr", 1}, {"auf_dat", tag(2005, 1, 1)}, {"art", "W"}},
             {{"pat_nr", 3}, {"auf_dat", platzhalter}, {"art", "A"}, {"manifest", true}},
             {{"pat_nr", 3}, {"auf_dat", tag(2001, 1, 1)}, {"art", "I"}},
             {{"pat_nr", 3}, {"auf_dat", tag(2002, 2, 2)}, {"art", "A"}, {"manifest", true}},
             {{"pat_nr", 6}, {"auf_dat", platzhalter}, {"art", "W"}},
             // patient 4's record cannot be mended: his placeholder visit stays for it
             {{"pat_nr", 4}, {"auf_dat", platzhalter}, {"art", "W"}},
             // patient 2's training day has a visit: the placeholder visit goes
             {{"pat_nr", 2}, {"auf_dat", platzhalter}, {"art", "W"}},
             {{"pat_nr", 2}, {"auf_dat", tag(2010, 2, 3)}, {"art", "A"}}});

    treiber().updateschulung();

    const auto schul = lese("schulung.dbf");
    // Patient 1 gets his date of diagnosis, 5 April 2003. Patient 3 gets his manifestation visit
    // of 2 February 2002, although the type "I" visit and the diagnosis are earlier. The fourth
    // pair keeps the placeholder.
    const std::vector<std::pair<std::string, std::string>> erwartet = {
        {"20030405", "20030405"}, {"20100203", "20100203"}, {"20020202", "20020202"},
        {"00010101", "00010101"}, {"20150505", "20150505"}, {"20110101", "20110101"}};
    for (size_t i = 0; i < erwartet.size(); ++i) {
        EXPECT_EQ(schul[i].at("auf_dat"), erwartet[i].first) << "record " << i + 1;
        EXPECT_EQ(schul[i].at("schuldat"), erwartet[i].second) << "record " << i + 1;
    }
    // Patient 1's placeholder "W" visit now stands on his training day.
    const auto besuche = lese("verlauf.dbf");
    // A deleted record has the key "*" in its map, so a count of 0 means the visit was moved and
    // not removed.
    EXPECT_EQ(besuche[0].count("*"), 0u);
    EXPECT_EQ(besuche[0].at("auf_dat"), "20030405");
    EXPECT_EQ(besuche[1].at("auf_dat"), "00010101");   // not of type "W"
    EXPECT_EQ(besuche[6].at("auf_dat"), "00010101");   // patient 6 has no training record
    EXPECT_EQ(besuche[7].at("auf_dat"), "00010101");
    EXPECT_EQ(besuche[7].count("*"), 0u);
    // Moving this visit to 3 February 2010 would give patient 2 two visits on that day, so it is
    // deleted instead.
    EXPECT_EQ(besuche[8].count("*"), 1u);

    // Patient 4 has no date to give: the step is tried again next time.
    EXPECT_FALSE(treiber().pruefe_updateschritt("schul_korr_dat"));
    // The new table names patient 4 only. His training record and the visit kept for it, both at
    // the placeholder until now, must move together to the date of diagnosis, and after that the
    // step counts as done.
    fixture::tabelle(daten("diabetik.dbf"), diabetikFelder, {{{"pat_nr", 4}, {"dia_dat", tag(2008, 8, 8)}}});
    treiber().updateschulung();
    EXPECT_EQ(lese("schulung.dbf")[3].at("auf_dat"), "20080808");
    EXPECT_EQ(lese("verlauf.dbf")[7].at("auf_dat"), "20080808");
    EXPECT_TRUE(treiber().pruefe_updateschritt("schul_korr_dat"));
}

TEST_F(Untersuchungen, TheNoTrainingMarkerIsClearedOnce) {
    klinik::tabelleMitTag(daten("schulung.dbf"), schulungFelder,
                          {{{"pat_nr", 1}, {"sch_nicht", -1}}, {{"pat_nr", 2}, {"sch_nicht", 2}}});
    // The first run turns -1 into 0 and leaves other values such as 2 alone.
    treiber().bereinigeKeineSchulung();
    EXPECT_EQ(lese("schulung.dbf")[0].at("sch_nicht"), "0");
    EXPECT_EQ(lese("schulung.dbf")[1].at("sch_nicht"), "2");
    // A -1 found after the step has run is a current entry. It must survive, which the values
    // alone could not ensure, so the journal has to stop the second run.
    fixture::tabelle(daten("schulung.dbf"), schulungFelder, {{{"pat_nr", 1}, {"sch_nicht", -1}}});
    treiber().bereinigeKeineSchulung();
    EXPECT_EQ(lese("schulung.dbf")[0].at("sch_nicht"), "-1");
}

// ---- examinations with a date of their own ---------------------------------

TEST_F(Untersuchungen, ExaminationDatesAndVisitDatesFillEachOther) {
    // One record for each case: only the examination date, only the visit date, and both. In the
    // last the dates differ by two days, and neither may overwrite the other.
    klinik::tabelleMitTag(daten("rrlang.dbf"), mitSchluessel({D("rr24_dat")}),
                          {{{"pat_nr", 1}, {"rr24_dat", tag(2010, 1, 1)}},
                           {{"pat_nr", 2}, {"auf_dat", tag(2011, 1, 1)}},
                           {{"pat_nr", 3}, {"auf_dat", tag(2012, 1, 1)}, {"rr24_dat", tag(2012, 1, 3)}}});
    // The scores 17, 0 and none at all are kept apart here. The target who5_ges is a text field,
    // so it can show "0" and empty as different results.
    klinik::tabelleMitTag(daten("coping.dbf"), mitSchluessel({D("cop_dat"), N("coping", 3), C("who5_ges", 3)}),
                          {{{"pat_nr", 1}, {"cop_dat", tag(2010, 1, 1)}, {"coping", 17}},
                           {{"pat_nr", 2}, {"auf_dat", tag(2011, 1, 1)}, {"coping", 0}},
                           {{"pat_nr", 3}, {"auf_dat", tag(2012, 1, 1)}}});
    // The training table goes through the same filling of dates: its visit date of 3 March 2013
    // becomes schuldat.
    klinik::tabelleMitTag(daten("schulung.dbf"), schulungFelder, {{{"pat_nr", 1}, {"auf_dat", tag(2013, 3, 3)}}});

    treiber().aufdat_to_untdat();

    const auto rr = lese("rrlang.dbf");
    EXPECT_EQ(rr[0].at("auf_dat"), "20100101");
    EXPECT_EQ(rr[1].at("rr24_dat"), "20110101");
    EXPECT_EQ(rr[2].at("rr24_dat"), "20120103");
    EXPECT_EQ(lese("coping.dbf")[1].at("cop_dat"), "20110101");
    EXPECT_EQ(lese("schulung.dbf")[0].at("schuldat"), "20130303");

    // These steps run on tables whose dates are already filled. Of the three, updatecoping is the
    // one whose result is checked next, as it copies the score into who5_ges.
    treiber().updatecoping();
    treiber().updateblutdrucklang();
    treiber().updateschulung();
    const auto cop = lese("coping.dbf");
    EXPECT_EQ(cop[0].at("who5_ges"), "17");
    EXPECT_EQ(cop[1].at("who5_ges"), "0");   // a score of 0 was entered
    EXPECT_EQ(cop[2].at("who5_ges"), "");    // never entered

    // All four steps are repeated together, so a change that one of them makes for another to undo
    // or continue would show as well.
    zweiterLaufAendertNichts([&] {
        treiber().aufdat_to_untdat();
        treiber().updatecoping();
        treiber().updateblutdrucklang();
        treiber().updateschulung();
    });
}

TEST_F(Untersuchungen, CopingScoresStayWhenOneTotalScoreExists) {
    // The 9 of patient 2 shows that total scores are already in use, which holds back the copy for
    // the whole table. Patient 1's 17 therefore stays in coping alone.
    klinik::tabelleMitTag(daten("coping.dbf"), mitSchluessel({D("cop_dat"), N("coping", 3), C("who5_ges", 3)}),
                          {{{"pat_nr", 1}, {"coping", 17}}, {{"pat_nr", 2}, {"coping", 5}, {"who5_ges", "9"}}});
    treiber().updatecoping();
    EXPECT_EQ(lese("coping.dbf")[0].at("who5_ges"), "");
}

// ---- findings codings -------------------------------------------------------

TEST_F(Untersuchungen, BrainEventDatesGetTheirPrecision) {
    // Each date has its own precision code. One without a code gets "D", an existing "M" is kept,
    // and where there is no date the code stays empty.
    klinik::tabelleMitTag(daten("gehirn.dbf"),
                          mitSchluessel({D("zent_tiadt"), C("tia_fuzz", 1), D("zent_pridt"), C("prind_fuzz", 1),
                                         D("zent_insdt"), C("insul_fuzz", 1)}),
                          {{{"pat_nr", 1}, {"zent_tiadt", tag(2010, 1, 1)}, {"zent_insdt", tag(2011, 1, 1)},
                            {"insul_fuzz", "M"}},
                           {{"pat_nr", 2}, {"zent_pridt", tag(2012, 1, 1)}}});
    treiber().updategehirn();
    const auto g = lese("gehirn.dbf");
    EXPECT_EQ(g[0].at("tia_fuzz"), "D");
    EXPECT_EQ(g[0].at("prind_fuzz"), "");
    EXPECT_EQ(g[0].at("insul_fuzz"), "M");
    EXPECT_EQ(g[1].at("prind_fuzz"), "D");
    EXPECT_EQ(g[1].at("tia_fuzz"), "");
}

TEST_F(Untersuchungen, LegacyErgometryFieldsFillOnlyEmptyCurrentOnes) {
    // The old names do not match what moves: ergo_maxrr goes to ergo_rrsys, ergo_sysrr to
    // ergo_rrdia and ergo_diarr to ergo_puls. The first record has a different number in each
    // field, 210, 95 and 150, so a mix-up would be noticed.
    klinik::tabelleMitTag(daten("herz.dbf"),
                          mitSchluessel({N("ergo_maxrr", 3), N("ergo_sysrr", 3), N("ergo_diarr", 3),
                                         N("ergo_rrsys", 3), N("ergo_rrdia", 3), N("ergo_puls", 3)}),
                          {{{"pat_nr", 1}, {"ergo_maxrr", 210}, {"ergo_sysrr", 95}, {"ergo_diarr", 150}},
                           {{"pat_nr", 2}, {"ergo_maxrr", 200}, {"ergo_rrsys", 190}, {"ergo_sysrr", 0}}});
    // In the second record the current 190 wins over the old 200, and an old value of 0 counts as
    // not measured, so ergo_rrdia stays empty rather than becoming 0.
    treiber().copyherzergo();
    const auto h = lese("herz.dbf");
    EXPECT_EQ(h[0].at("ergo_rrsys"), "210");
    EXPECT_EQ(h[0].at("ergo_rrdia"), "95");
    EXPECT_EQ(h[0].at("ergo_puls"), "150");
    EXPECT_EQ(h[1].at("ergo_rrsys"), "190");
    EXPECT_EQ(h[1].at("ergo_rrdia"), "");
}

TEST_F(Untersuchungen, NeuropathyLocalisationIsTakenOverOnce) {
    const auto felder = mitSchluessel({C("nss_loka", 1), L("nss_fuss"), L("nss_unts"), L("nss_and")});
    // Code "2" sets nss_fuss, "1" sets nss_unts and "0" sets nss_and. The "0" is thus a code of
    // its own and must not be treated like the empty field of patient 4. Patient 2 already has
    // nss_fuss set, and the step adds to it without clearing it.
    klinik::tabelleMitTag(daten("neuropat.dbf"), felder,
                          {{{"pat_nr", 1}, {"nss_loka", "2"}},
                           {{"pat_nr", 2}, {"nss_loka", "1"}, {"nss_fuss", true}},
                           {{"pat_nr", 3}, {"nss_loka", "0"}},
                           {{"pat_nr", 4}}});
    treiber().updateneuropat();
    const auto n = lese("neuropat.dbf");
    const std::vector<std::vector<std::string>> erwartet = {
        {"T", "", ""}, {"T", "T", ""}, {"", "", "T"}, {"", "", ""}};
    for (size_t i = 0; i < erwartet.size(); ++i) {
        EXPECT_EQ(n[i].at("nss_fuss"), erwartet[i][0]) << i;
        EXPECT_EQ(n[i].at("nss_unts"), erwartet[i][1]) << i;
        EXPECT_EQ(n[i].at("nss_and"), erwartet[i][2]) << i;
    }
    EXPECT_TRUE(treiber().pruefe_updateschritt("NSS_Lokalisation"));
    // The same code "2" that set nss_fuss before has no effect now, because the journal already
    // holds NSS_Lokalisation.
    klinik::tabelleMitTag(daten("neuropat.dbf"), felder, {{{"pat_nr", 1}, {"nss_loka", "2"}}});
    treiber().updateneuropat();
    EXPECT_EQ(lese("neuropat.dbf")[0].at("nss_fuss"), "");
}

// The legacy substance code 1 is cleared in the first update only; a code 1
// entered afterwards in the current application stays.
TEST_F(Untersuchungen, SubstanceCodeOneIsClearedOnlyOnce) {
    const auto felder = mitSchluessel({N("substanz", 2)});
    klinik::tabelleMitTag(daten("psychsoz.dbf"), felder, {{{"pat_nr", 1}, {"substanz", 1}}, {{"pat_nr", 2}, {"substanz", 3}}});
    treiber().updatepsychsoz();
    EXPECT_EQ(lese("psychsoz.dbf")[0].at("substanz"), "0");
    EXPECT_EQ(lese("psychsoz.dbf")[1].at("substanz"), "3");
    // The table is written anew with a code 1, but the journal is kept, so this stands for an
    // entry made after the update.
    klinik::tabelleMitTag(daten("psychsoz.dbf"), felder, {{{"pat_nr", 1}, {"substanz", 1}}});
    treiber().updatepsychsoz();
    EXPECT_EQ(lese("psychsoz.dbf")[0].at("substanz"), "1");
}

// ---- inclusion and co-care ----------------------------------------------------

TEST_F(Untersuchungen, DegreeOfDisabilityBecomesAnInclusionRecordOnTheFirstOutpatientDay) {
    // The visits and the patient table of this test carry no signature, so the one in the new
    // inclusion record has to come from this settings table.
    fixture::tabelle(daten("system/diction.dbf"), {C("signatur", 10)}, {{{"signatur", "ZENTRUM"}}});
    // A negative degree such as -10 is an entry and is carried over, whereas 0 means that there is
    // none. Patients 3, 4 and 5 have a degree too, but each is held back by his visits or by an
    // existing inclusion record.
    fixture::tabelle(daten("diabetik.dbf"), diabetikFelder,
                     {{{"pat_nr", 1}, {"name", "Ab"}, {"vorname", "Cd"}, {"grad_behin", -10}},
                      {{"pat_nr", 2}, {"grad_behin", 0}},
                      {{"pat_nr", 3}, {"grad_behin", 50}},
                      {{"pat_nr", 4}, {"grad_behin", 30}},
                      {{"pat_nr", 5}, {"grad_behin", 20}}});
    Zeile geloescht{{"pat_nr", 1}, {"auf_dat", tag(2000, 1, 1)}, {"art", "A"}, {"_geloescht", true}};
    // Patient 1's day is 3 March 2003. The earlier visits are passed over because one is deleted
    // and the other is of type "I", and the "S" visit does not count either. Patient 4 has only a
    // "W" visit and so gets no record.
    verlauf({geloescht,
             {{"pat_nr", 1}, {"auf_dat", tag(2004, 1, 1)}, {"art", "S"}},
             {{"pat_nr", 1}, {"auf_dat", tag(2001, 1, 1)}, {"art", "I"}},
             {{"pat_nr", 1}, {"auf_dat", tag(2003, 3, 3)}, {"art", "A"}},
             {{"pat_nr", 2}, {"auf_dat", tag(2003, 3, 3)}, {"art", "A"}},
             {{"pat_nr", 3}, {"auf_dat", tag(2005, 5, 5)}, {"art", "A"}},
             {{"pat_nr", 4}, {"auf_dat", tag(2006, 6, 6)}, {"art", "W"}},
             {{"pat_nr", 5}, {"auf_dat", tag(2007, 7, 7)}, {"art", "A"}}});
    // Patient 3's record lies on his visit day and keeps its 40 although the patient table says
    // 50. Patient 5's lies on another day, 9 September 2009, and still prevents a second one.
    klinik::tabelleMitTag(daten("inklusion.dbf"),
                          mitSchluessel({C("signatur", 10), C("name", 30), C("vorname", 25), N("grad_behin", 4)}),
                          {{{"pat_nr", 3}, {"auf_dat", tag(2005, 5, 5)}, {"grad_behin", 40}},
                           {{"pat_nr", 5}, {"auf_dat", tag(2009, 9, 9)}, {"grad_behin", 20}}});

    treiber().uebernahmegradbehinderung();

    const auto ink = lese("inklusion.dbf");
    ASSERT_EQ(ink.size(), 3u);   // patients 3 and 5 have their inclusion records
    EXPECT_EQ(ink[2].at("pat_nr"), "1");
    EXPECT_EQ(ink[2].at("auf_dat"), "20030303");
    EXPECT_EQ(ink[2].at("grad_behin"), "-10");
    EXPECT_EQ(ink[2].at("signatur"), "ZENTRUM");
    EXPECT_EQ(ink[2].at("name"), "Ab");
    EXPECT_EQ(ink[0].at("grad_behin"), "40");
    zweiterLaufAendertNichts([&] { treiber().uebernahmegradbehinderung(); });
}

TEST_F(Untersuchungen, TheLegacyCoCarePeriodBecomesTheTeamOrGuidelinePeriod) {
    // The first eight fields after the key are the old form: four kinds of care that share one
    // period. The current form has separate periods for team and guideline, each with start, end,
    // their precision codes and a flag.
    const auto felder = mitSchluessel({N("anfangsber", 1), N("diagnostik", 1), N("dauerbetr", 1), N("therapie", 1),
                                       D("start"), C("startfuz", 1), D("ende"), C("endefuz", 1), D("team_s"),
                                       C("team_sf", 1), D("team_b"), C("team_bf", 1), L("team_a"), D("richt_s"),
                                       C("richt_sf", 1), D("richt_b"), C("richt_bf", 1), L("richt_a")});
    const Date s = tag(2010, 1, 1), e = tag(2011, 1, 1);
    // Therapy leads to the guideline period and diagnostics to the team period. Patient 3 has no
    // kind of care and falls to the team period as well. Patient 4 has a current team_s of 2020,
    // which the old start of 2010 must not replace.
    klinik::tabelleMitTag(daten("mitbetr.dbf"), felder,
                          {{{"pat_nr", 1}, {"therapie", 1}, {"start", s}, {"startfuz", "M"}},
                           {{"pat_nr", 2}, {"diagnostik", 1}, {"start", s}, {"ende", e}, {"endefuz", "D"}},
                           {{"pat_nr", 3}, {"start", s}, {"ende", e}},
                           {{"pat_nr", 4}, {"dauerbetr", 1}, {"start", s}, {"team_s", tag(2020, 2, 2)}},
                           {{"pat_nr", 5}}});

    treiber().uebernahmemitbetreuung();

    const auto m = lese("mitbetr.dbf");
    EXPECT_EQ(m[0].at("richt_s"), "20100101");
    EXPECT_EQ(m[0].at("richt_sf"), "M");
    // Patient 1's period has no end, and his flag stays empty. Patient 2's has one, and there the
    // flag is set.
    EXPECT_EQ(m[0].at("richt_a"), "");
    EXPECT_EQ(m[0].at("team_s"), "");
    // Start, end and the end's precision code move together, so that "D" still describes the date
    // it was entered for.
    EXPECT_EQ(m[1].at("team_s"), "20100101");
    EXPECT_EQ(m[1].at("team_b"), "20110101");
    EXPECT_EQ(m[1].at("team_bf"), "D");
    EXPECT_EQ(m[1].at("team_a"), "T");
    EXPECT_EQ(m[2].at("team_b"), "20110101");
    EXPECT_EQ(m[2].at("team_a"), "");   // no kind of care given: the period without its flag
    EXPECT_EQ(m[3].at("team_s"), "20200202");   // a period entered already is kept
    EXPECT_EQ(m[4].at("team_s"), "");
    EXPECT_TRUE(treiber().pruefe_updateschritt("mitbetr"));
    zweiterLaufAendertNichts([&] { treiber().uebernahmemitbetreuung(); });
}

TEST_F(Untersuchungen, StepsSendTheirMessages) {
    // The tables hold only the key and no records, so the steps have nothing to convert. Each must
    // still announce its table.
    for (const char* t : {"gehirn", "herz", "neuropat", "psychsoz"})
        klinik::tabelleMitTag(daten(std::string(t) + ".dbf"), mitSchluessel({}));
    treiber().updategehirn();
    treiber().copyherzergo();
    treiber().updatepsychsoz();
    treiber().updateneuropat();
    // The lists are compared as a whole, so the order has to follow the four calls above and no
    // further message may appear. The first two messages name the table with its path, the last
    // two by its bare name, and gehirn uses a different message key from the others.
    const std::vector<fixture::Nachricht> erwartet = {
        {"nachrichtparameter", "wbInstUpdateDatenbankAktualisiereDatei#daten\\KLINIK\\gehirn.dbf"},
        {"nachrichtparameter", "wbInstUpdateDatenbankBearbeiteDatei#daten\\KLINIK\\herz.dbf"},
        {"nachrichtparameter", "wbInstUpdateDatenbankBearbeiteDatei#psychsoz"},
        {"nachrichtparameter", "wbInstUpdateDatenbankBearbeiteDatei#neuropat"}};
    EXPECT_EQ(nachrichten(), erwartet);
}

}  // namespace
