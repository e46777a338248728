// The medication table: the statin field from the legacy lipid therapy, the
// release structure with the repaglinide flags of the visits, the medication
// history record and the heart failure medication text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "klinisch/tagtabellen.h"
#include "support/tabellen.h"
#include "support/treiber.h"

namespace {

using fixture::Zeile;
using klinik::C;
using klinik::D;
using klinik::L;
using klinik::N;
using klinik::mitSchluessel;
using xbase::Date;

// Every date of these tests falls in June 2015, so tag(3) reads back as 20150603. The number alone
// shows which visits share a day and which follow each other, as tag(3) and tag(4) do.
Date tag(int d) { return Date::from_ymd(2015, 6, d); }

// The full structure of the current medikat: eight fields plus the two of the key, ten in all. As
// a release template it tells medikat_1 which fields an older table has to gain.
const std::vector<xbase::FieldDef> medikatFelder =
    mitSchluessel({C("signatur", 10), C("name", 30), C("vorname", 25), C("lip_chol", 1), C("lip_statin", 1),
                   C("gli_repa", 1), L("med_bish"), C("ins_sonst", 40)});

// The name of the repaglinide field is a parameter because the same flag is read from med_repa in
// an old verlauf and from med_glin in one that has already been rebuilt.
std::vector<xbase::FieldDef> verlaufFelder(const char* repaglinid) {
    return mitSchluessel({C("art", 1), C("signatur", 10), C("name", 30), C("vorname", 25), C(repaglinid, 1),
                          C("med_insuff", 40)});
}

// Each helper replaces a whole table, so a test may call it again between two runs to offer fresh
// data, while the journal written by the first run stays.
class Medikation : public fixture::Treiberfall {
protected:
    // The steps that run once look themselves up in this journal. Without an empty one at the
    // start, a test could not tell a first run from a repeated one.
    void SetUp() override { klinik::leeresJournal(daten("")); }
    void medikat(const std::vector<Zeile>& zeilen) { klinik::tabelleMitTag(daten("medikat.dbf"), medikatFelder, zeilen); }
    void verlauf(const std::vector<Zeile>& zeilen, const char* repaglinid = "med_repa") {
        klinik::tabelleMitTag(daten("verlauf.dbf"), verlaufFelder(repaglinid), zeilen);
    }
    std::vector<fixture::Satz> lese(const std::string& rel) { return fixture::lese(daten(rel)); }
};

TEST_F(Medikation, TheLegacyLipidTherapyBecomesTheStatinField) {
    struct Fall {
        const char* chol;
        const char* statin;
        const char* danach;
    };
    // A yes in either field wins: "j" with "n" gives "j", and so does "n" with "j". A no survives
    // only where nothing says yes, capitals become small letters, and an unknown "x" counts as no
    // entry.
    const std::vector<Fall> faelle = {{"J", "", "j"}, {"j", "n", "j"}, {"n", "j", "j"}, {"N", "", "n"},
                                      {"", "", ""},   {"", "n", "n"},  {"x", "", ""}};
    std::vector<Zeile> zeilen;
    // All records share patient 1 and have no date, so the results can be told apart by position
    // alone: record i belongs to case i.
    for (const Fall& f : faelle) zeilen.push_back({{"pat_nr", 1}, {"lip_chol", f.chol}, {"lip_statin", f.statin}});
    medikat(zeilen);

    treiber().medikat_2();

    const auto m = lese("medikat.dbf");
    for (size_t i = 0; i < faelle.size(); ++i) {
        EXPECT_EQ(m[i].at("lip_statin"), faelle[i].danach) << "case " << i;
        EXPECT_EQ(m[i].at("lip_chol"), "") << "case " << i;
    }
    // The first run has emptied lip_chol, so a second one must find nothing to carry and leave
    // each table as it was.
    const auto vorher = fixture::tabellenstand(daten(""));
    treiber().medikat_2();
    EXPECT_EQ(fixture::unterschiede(vorher, fixture::tabellenstand(daten(""))), "");
}

// The template of the release has the fields the old medikat lacks.
TEST_F(Medikation, RepaglinideFlagsOfTheVisitsMoveIntoTheRebuiltTable) {
    klinik::tabelleMitTag(vorlage("medikat.dbf"), medikatFelder);
    // This old table has four fields with its key and no gli_repa, so the step has to rebuild it
    // from the template before a flag can be stored.
    klinik::tabelleMitTag(daten("medikat.dbf"), mitSchluessel({C("signatur", 10), C("name", 30)}),
                          {{{"pat_nr", 1}, {"auf_dat", tag(1)}, {"name", "Alt"}}});
    // Patient 1's visit meets a medikat record of the same day and fills it, while patient 2's has
    // none and is appended with name and signature. An "x" and an empty flag create nothing, which
    // leaves 1 + 1 = 2 records.
    verlauf({{{"pat_nr", 1}, {"auf_dat", tag(1)}, {"med_repa", "j"}},
             {{"pat_nr", 2}, {"auf_dat", tag(2)}, {"med_repa", "n"}, {"name", "Neu"}, {"signatur", "KLINIK"}},
             {{"pat_nr", 3}, {"auf_dat", tag(3)}, {"med_repa", "x"}},
             {{"pat_nr", 4}, {"auf_dat", tag(4)}}});

    treiber().medikat_1();

    const auto m = lese("medikat.dbf");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].at("name"), "Alt");
    EXPECT_EQ(m[0].at("gli_repa"), "j");
    EXPECT_EQ(m[1].at("pat_nr"), "2");
    EXPECT_EQ(m[1].at("auf_dat"), tag(2).dtos());
    EXPECT_EQ(m[1].at("gli_repa"), "n");
    EXPECT_EQ(m[1].at("name"), "Neu");
    EXPECT_EQ(fixture::feldnamen(daten("medikat.dbf")).size(), medikatFelder.size());
}

// Visits of one day give one new record (the first flag counts); a deleted
// record of a day is not used; the new records are in the index at once.
TEST_F(Medikation, RepaglinideFlagsOfOneDayGiveOneRecordFoundByTheIndex) {
    klinik::tabelleMitTag(vorlage("medikat.dbf"), medikatFelder);
    // The second record is deleted but keeps its place as record 2. Patient 5's visit of that day
    // must therefore be appended, not written into it.
    klinik::tabelleMitTag(daten("medikat.dbf"), mitSchluessel({C("signatur", 10), C("name", 30)}),
                          {{{"pat_nr", 1}, {"auf_dat", tag(1)}, {"name", "Alt"}},
                           {{"pat_nr", 5}, {"auf_dat", tag(5)}, {"_geloescht", true}}});
    // Three records are added to the two old ones: patient 2 on days 2 and 3, and patient 5 on day
    // 5. Patient 2's second flag of day 2 is dropped, the deleted visit of patient 6 gives
    // nothing, and patient 1's flag goes into his existing record.
    verlauf({{{"pat_nr", 2}, {"auf_dat", tag(2)}, {"med_repa", "n"}},
             {{"pat_nr", 2}, {"auf_dat", tag(2)}, {"med_repa", "j"}},
             {{"pat_nr", 2}, {"auf_dat", tag(3)}, {"med_repa", "j"}},
             {{"pat_nr", 5}, {"auf_dat", tag(5)}, {"med_repa", "j"}},
             {{"pat_nr", 6}, {"auf_dat", tag(6)}, {"med_repa", "j"}, {"_geloescht", true}},
             {{"pat_nr", 1}, {"auf_dat", tag(1)}, {"med_repa", "n"}}});

    treiber().medikat_1();

    const auto m = lese("medikat.dbf");
    ASSERT_EQ(m.size(), 5u);
    // Day and expected flag of each appended record, in physical order. Day 5 belongs to patient
    // 5, the other two days to patient 2.
    const std::vector<std::pair<int, std::string>> neu = {{2, "n"}, {3, "j"}, {5, "j"}};
    auto medikat = xbase::Table::open(daten("medikat.dbf"));
    for (size_t i = 0; i < neu.size(); ++i) {
        const auto& [d, flag] = neu[i];
        SCOPED_TRACE(d);
        EXPECT_EQ(m[2 + i].at("auf_dat"), tag(d).dtos());
        EXPECT_EQ(m[2 + i].at("gli_repa"), flag);
        // The search goes through the tag auf_dat, not through the records, so a record that was
        // appended without its index key would be missing here. Record numbers count from 1: the
        // first new record is m[2] but has number 3.
        std::vector<uint32_t> gefunden;
        for (const xbase::Record& r : medikat.order("auf_dat").equal_range(
                 xbase::NamedValues{{"pat_nr", xbase::Value(d == 5 ? 5 : 2)}, {"auf_dat", xbase::Value(tag(d))}}))
            if (!r.deleted()) gefunden.push_back(r.recno());
        EXPECT_EQ(gefunden, std::vector<uint32_t>{static_cast<uint32_t>(3 + i)});
    }
    EXPECT_EQ(m[0].at("gli_repa"), "n");
    EXPECT_EQ(fixture::pruefe(daten("medikat.dbf")), "");
    // Four are left of the five records because the deleted one of patient 5 is not counted here,
    // whereas lese returned it.
    EXPECT_EQ(fixture::pythonSaetze(daten("medikat.dbf")).size(), 4u);
}

// The structure rebuild of this run has already carried med_repa into
// med_glin: the flags are read there, and in no later run.
TEST_F(Medikation, RepaglinideFlagsCarriedByTheRebuildAreReadOnce) {
    klinik::tabelleMitTag(vorlage("medikat.dbf"), medikatFelder);
    medikat({});
    verlauf({{{"pat_nr", 1}, {"auf_dat", tag(1)}, {"med_glin", "j"}}}, "med_glin");

    treiber().medikat_1();
    EXPECT_TRUE(lese("medikat.dbf").empty());   // med_glin is the application's own field

    // The entry names verlauf.dbf as a table whose fields were already carried over in this run.
    // That makes the second call take med_glin for the moved flag, which the first call left
    // alone.
    treiber()._vorgezogeneUebernahmen.push_back(daten("verlauf.dbf"));
    klinik::tabelleMitTag(vorlagenkopie("daten\\medikat.dbf"), medikatFelder);
    treiber().medikat_1();
    const auto m = lese("medikat.dbf");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].at("gli_repa"), "j");
}

TEST_F(Medikation, TheFirstExternalOutpatientDayBecomesTheMedicationHistory) {
    Zeile geloeschtM{{"pat_nr", 5}, {"auf_dat", tag(1)}, {"art", "M"}, {"_geloescht", true}};
    // The records are out of date order on purpose: patient 1's day 5 stands before his day 3, yet
    // day 3 must be chosen. The leading blank in " EXT" does not matter, and the record of the
    // next day may be of another type, here "S".
    verlauf({// patient 1: EXT on day 3 (followed by day 4) and on day 5 (followed by day 6)
             {{"pat_nr", 1}, {"auf_dat", tag(5)}, {"art", "A"}, {"signatur", "EXT"}},
             {{"pat_nr", 1}, {"auf_dat", tag(3)}, {"art", "A"}, {"signatur", " EXT"}},
             {{"pat_nr", 1}, {"auf_dat", tag(4)}, {"art", "S"}, {"signatur", "KLINIK"}},
             {{"pat_nr", 1}, {"auf_dat", tag(6)}, {"art", "A"}},
             // patient 2 has a history record already
             {{"pat_nr", 2}, {"auf_dat", tag(1)}, {"art", "M"}},
             {{"pat_nr", 2}, {"auf_dat", tag(3)}, {"art", "A"}, {"signatur", "EXT"}},
             {{"pat_nr", 2}, {"auf_dat", tag(4)}, {"art", "A"}},
             // patient 3: his earliest EXT record has no record on the next day
             {{"pat_nr", 3}, {"auf_dat", tag(1)}, {"art", "A"}, {"signatur", "EXT"}},
             {{"pat_nr", 3}, {"auf_dat", tag(7)}, {"art", "A"}, {"signatur", "EXT"}},
             {{"pat_nr", 3}, {"auf_dat", tag(8)}, {"art", "A"}},
             // patient 4: lower case is not the code
             {{"pat_nr", 4}, {"auf_dat", tag(1)}, {"art", "a"}, {"signatur", "EXT"}},
             {{"pat_nr", 4}, {"auf_dat", tag(2)}, {"art", "A"}},
             // patient 5: only a deleted history record
             geloeschtM,
             {{"pat_nr", 5}, {"auf_dat", tag(2)}, {"art", "A"}, {"signatur", "EXT"}},
             {{"pat_nr", 5}, {"auf_dat", tag(3)}, {"art", "A"}}});
    // Only medikat records on the day of a new history record get med_bish: patient 1 on day 3 and
    // patient 3 on day 7.
    medikat({{{"pat_nr", 1}, {"auf_dat", tag(3)}},
             {{"pat_nr", 1}, {"auf_dat", tag(5)}},
             {{"pat_nr", 3}, {"auf_dat", tag(7)}},
             {{"pat_nr", 2}, {"auf_dat", tag(3)}}});

    treiber().updatemedikation();

    std::vector<std::string> arten;
    for (const auto& b : lese("verlauf.dbf")) arten.push_back(b.at("art"));
    // Three records turned from "A" to "M": the second (patient 1, day 3), the ninth (patient 3,
    // day 7) and the fourteenth (patient 5, day 2). The deleted "M" of patient 5 did not prevent
    // his.
    EXPECT_EQ(arten, (std::vector<std::string>{"A", "M", "S", "A", "M", "A", "A", "A", "M", "A", "a", "A", "M", "M",
                                               "A"}));
    std::vector<std::string> bisher;
    for (const auto& m : lese("medikat.dbf")) bisher.push_back(m.at("med_bish"));
    EXPECT_EQ(bisher, (std::vector<std::string>{"T", "", "T", ""}));

    // Patient 1's day 5 is still an EXT record followed by day 6. It stays "A" in the second run
    // because he now has a history record.
    const auto vorher = fixture::tabellenstand(daten(""));
    treiber().updatemedikation();
    EXPECT_EQ(fixture::unterschiede(vorher, fixture::tabellenstand(daten(""))), "");
}

TEST_F(Medikation, HeartFailureMedicationMovesOnceIntoEmptyFields) {
    // One visit for each outcome: patient 1 has a medikat record with an empty ins_sonst, patient
    // 2 has none and needs a new one, and patient 3's field is already filled.
    verlauf({{{"pat_nr", 1}, {"auf_dat", tag(1)}, {"art", "A"}, {"med_insuff", "Digitoxin"}},
             {{"pat_nr", 2}, {"auf_dat", tag(2)}, {"art", "A"}, {"signatur", "KLINIK"}, {"name", "Zwei"},
              {"med_insuff", "Spironolacton"}},
             {{"pat_nr", 3}, {"auf_dat", tag(3)}, {"art", "A"}, {"med_insuff", "alt"}}});
    medikat({{{"pat_nr", 1}, {"auf_dat", tag(1)}}, {{"pat_nr", 3}, {"auf_dat", tag(3)}, {"ins_sonst", "aktuell"}}});

    treiber().updatemedikation();

    const auto m = lese("medikat.dbf");
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].at("ins_sonst"), "Digitoxin");
    EXPECT_EQ(m[1].at("ins_sonst"), "aktuell");   // a current entry is kept (a transfer of a current set)
    EXPECT_EQ(m[2].at("pat_nr"), "2");
    EXPECT_EQ(m[2].at("signatur"), "KLINIK");
    EXPECT_EQ(m[2].at("name"), "Zwei");
    EXPECT_EQ(m[2].at("ins_sonst"), "Spironolacton");
    EXPECT_TRUE(treiber().pruefe_updateschritt("med_insuff"));

    // The step is in the journal by now, so medikat must stay empty. A repeated transfer would
    // show up as new records.
    medikat({});
    treiber().updatemedikation();
    EXPECT_TRUE(lese("medikat.dbf").empty());
}

}  // namespace
