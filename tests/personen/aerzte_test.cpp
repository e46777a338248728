// Doctors built from the patients' doctor columns: candidates of one name
// and city merged, ids by position, links, counters; salutations moved out
// of the title; postal codes given their leading zero; attending doctors.
#include <gtest/gtest.h>

#include "personen/personen.h"
#include "xbase/codepage.h"
#include "xbase/table.h"

namespace {

using namespace personentest;

// Doctor 1 of a patient (text postal code).
Zeile arzt1(int pat_nr, const std::string& titel, const std::string& name, const std::string& ort,
            const std::string& tel = "", const std::string& plz = "") {
    // Sets the columns of doctor 1 alone, so a patient made here offers one candidate; a second
    // doctor has to be appended by the caller, as is done for beide below.
    return {{"PAT_NR", pat_nr}, {"KATITEL1", titel}, {"KARZT1", name}, {"KAORT1", ort}, {"KATEL1", tel}, {"KAPLZ1", plz}};
}

// Starts with empty doctor, link and attending-doctor tables on top of the base class's settings,
// journal and counter. The patients' table is not created here, so a test whose step reads
// patients must write diabetik.dbf before calling the driver.
class Aerzte : public Personenfall {
protected:
    Aerzte() {
        fixture::tabelle(daten("nox_arzt.dbf"), arztFelder);
        fixture::tabelle(daten("nox_arzt_stamm.dbf"), arztStammFelder);
        fixture::tabelle(daten("betr_arzt.dbf"), betrArztFelder);
    }
    // Empty fields keep their bars: "2|||Meier|Köln||" is id 2 without salutation, title, postal
    // code or phone.
    std::vector<std::string> aerzte() {
        return zeilen("nox_arzt.dbf", {"a_id", "a_anrede", "a_titel", "a_nname", "a_ort", "a_plz", "a_tel"});
    }
    std::vector<std::string> links() { return zeilen("nox_arzt_stamm.dbf", {"pat_nr", "a_id"}); }
    // A counter that was never set reads as empty and not as 0, so "100||2" means that MAXARZT is
    // blank.
    std::vector<std::string> zaehler() { return zeilen("system/maxpat.dbf", {"maxpat", "maxarzt", "maxba"}); }
};

TEST_F(Aerzte, DoctorsBuiltFromThePatientsColumns) {
    struct Fall {
        const char* name;
        std::vector<Zeile> patienten;
        std::vector<std::string> aerzte, links;
    };
    // One patient with both doctors. Meier stands in the second group but sorts before Schulz, so
    // patient 5 is linked to ids 3 and 4 in that order. The numeric 0 in KAPLZ2 must come out as
    // an empty postal code, not as "0".
    Zeile beide = arzt1(5, "", "Schulz", "Bonn");
    beide.insert(beide.end(), {{"KARZT2", "Meier"}, {"KAORT2", "Bonn"}, {"KAPLZ2", 0}});
    // The four digits stay as they are, although the city is German, because the doctor is new in
    // this run; the leading zero is the subject of PostalCodeZeroAddedOnTheNextRun.
    Zeile zahl = {{"PAT_NR", 6}, {"KARZT2", "Roth"}, {"KAORT2", "Jena"}, {"KAPLZ2", 7743}};
    // Rows are compared in file order, so the cases also fix the order of ids and links. Ids
    // follow the sorted candidates, not the patients: in the fourth case Bonn (patient 3) is met
    // before Köln (patient 2), gives its city to the row that had none, and Köln then opens row 2.
    // Links are grouped by doctor: in the third case patient 3 names no city, so it is linked to
    // both Meiers, and its "Dr." reaches both rows.
    const Fall faelle[] = {
        {"one name, two cities, longer phone taken",
         {arzt1(1, "", "Meier", "Bonn", "0228 1"), arzt1(2, "", "Meier", "Köln"), arzt1(3, "", "Meier", "Bonn", "0228 12345")},
         {"1|||Meier|Bonn||0228 12345", "2|||Meier|Köln||"},
         {"1|1", "3|1", "2|2"}},
        {"shared doctor once, linked to both patients",
         {arzt1(1, "Dr. med.", "Meier", "Bonn"), arzt1(2, "Dr. med.", "Meier", "Bonn")},
         {"1||Dr. med.|Meier|Bonn||"},
         {"1|1", "2|1"}},
        // Candidates of one name follow each other in the order of their
        // columns: title first, so the one with a title comes last here.
        {"a candidate without a city merges into every row of the name",
         {arzt1(1, "", "Meier", "Bonn"), arzt1(2, "", "Meier", "Köln"), arzt1(3, "Dr.", "Meier", "")},
         {"1||Dr.|Meier|Bonn||", "2||Dr.|Meier|Köln||"},
         {"1|1", "3|1", "2|2", "3|2"}},
        {"a row without a city takes the city of the first that merges into it",
         {arzt1(1, "", "Meier", ""), arzt1(2, "", "Meier", "Köln"), arzt1(3, "", "Meier", "Bonn")},
         {"1|||Meier|Bonn||", "2|||Meier|Köln||"},
         {"1|1", "3|1", "2|2"}},
        {"blank names give no doctor", {arzt1(1, "Dr.", "   ", "Bonn")}, {}, {}},
        {"salutation split from the title; doctor 2 columns",
         {arzt1(1, "Herr Dr.", "Albers", "Ulm", "", "89073"), arzt1(2, "Frau", "Berg", "Ulm"), beide},
         {"1|Herr|Dr.|Albers|Ulm|89073|", "2|Frau||Berg|Ulm||", "3|||Meier|Bonn||", "4|||Schulz|Bonn||"},
         {"1|1", "2|2", "5|3", "5|4"}},
        {"numeric postal code written as digits, 0 as empty", {zahl}, {"1|||Roth|Jena|7743|"}, {"6|1"}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // All four tables are written anew for each case, since the cases share one test object;
        // doctors left from the case before would otherwise take part in the merging and shift the
        // ids.
        fixture::tabelle(daten("diabetik.dbf"), diabetikFelder, f.patienten);
        fixture::tabelle(daten("nox_arzt.dbf"), arztFelder);
        fixture::tabelle(daten("nox_arzt_stamm.dbf"), arztStammFelder);
        // MAXARZT starts at 7, a number none of the cases produces, so a counter that was
        // rewritten can be told from one left alone.
        fixture::tabelle(daten("system/maxpat.dbf"), maxpatFelder, {{{"MAXPAT", 100}, {"MAXARZT", 7}}});
        treiber().copy_aerzte();
        EXPECT_EQ(aerzte(), f.aerzte);
        EXPECT_EQ(links(), f.links);
        // With doctors built the counter becomes their number, even if that lowers it: two doctors
        // turn 7 into 2. Without any it stays 7. MAXPAT keeps its 100 although the patient numbers
        // are far lower.
        EXPECT_EQ(zaehler(), (std::vector<std::string>{"100|" + std::to_string(f.aerzte.empty() ? 7 : f.aerzte.size()) + "|"}));
    }
}

TEST_F(Aerzte, CounterCreatedWhenMissing) {
    // Replaces the base class's counter record by a table without records; the step has to append
    // one, with zeros while there are no patients.
    fixture::tabelle(daten("system/maxpat.dbf"), maxpatFelder);
    fixture::tabelle(daten("diabetik.dbf"), diabetikFelder);
    treiber().copy_aerzte();
    EXPECT_EQ(zaehler(), (std::vector<std::string>{"0|0|"}));
    EXPECT_TRUE(aerzte().empty());

    // The first run left a record behind, so the table is emptied again to test creation with
    // patients present.
    fixture::tabelle(daten("system/maxpat.dbf"), maxpatFelder);
    // Patient 40 names no doctor but has the highest number, so MAXPAT must be 40, while MAXARZT
    // counts the one doctor built.
    fixture::tabelle(daten("diabetik.dbf"), diabetikFelder, {arzt1(12, "", "Meier", "Bonn"), arzt1(40, "", "", "")});
    treiber().copy_aerzte();
    EXPECT_EQ(zaehler(), (std::vector<std::string>{"40|1|"}));
}

// The run that builds a doctor leaves its postal code as it came; every
// later run gives a German four-digit code its leading zero.
TEST_F(Aerzte, PostalCodeZeroAddedOnTheNextRun) {
    // Two four-digit codes of equal form, one German and one Austrian, so that the length alone
    // cannot decide about the zero.
    fixture::tabelle(daten("diabetik.dbf"), diabetikFelder,
                     {arzt1(1, "", "Albers", "Dresden", "", "1067"), arzt1(2, "", "Berg", "Wien", "", "1010")});
    treiber().copy_aerzte();
    EXPECT_EQ(aerzte(), (std::vector<std::string>{"1|||Albers|Dresden|1067|", "2|||Berg|Wien|1010|"}));
    {
        // The block ends the table's lifetime before the driver works on the same file. Record
        // numbers count from 1 here: record 2 is Berg in Wien, whose country "A" keeps 1010 from
        // becoming 01010.
        xbase::Table t = xbase::Table::open(daten("nox_arzt.dbf"));
        t.record(2).set("A_LAND", "A");
    }
    // The second pass shows that a five-digit code is not padded again. The patient still says
    // 1067 while the doctor has 01067; this difference must not create a second doctor or link.
    for (int lauf = 0; lauf < 2; ++lauf) {
        treiber().copy_aerzte();
        EXPECT_EQ(aerzte(), (std::vector<std::string>{"1|||Albers|Dresden|01067|", "2|||Berg|Wien|1010|"}));
        EXPECT_EQ(links(), (std::vector<std::string>{"1|1", "2|2"}));
    }
}

TEST_F(Aerzte, SalutationsMovedOutOfTheTitle) {
    // Covers a salutation with a leading blank and in lower case, a title without one, a
    // salutation followed by a title, a row already split, and a deleted row, which must stay
    // untouched.
    fixture::tabelle(daten("nox_arzt.dbf"), arztFelder,
                     {{{"A_ID", 1}, {"A_TITEL", " herr"}}, {{"A_ID", 2}, {"A_TITEL", "Dr. med."}},
                      {{"A_ID", 3}, {"A_TITEL", "Frau Prof."}}, {{"A_ID", 4}, {"A_ANREDE", "Herr"}},
                      {{"A_ID", 5}, {"A_TITEL", "Frau"}, {"_geloescht", true}}});
    for (int lauf = 0; lauf < 2; ++lauf) {
        treiber().updateanrede();
        // The salutation is moved without its blank but keeps its spelling, so " herr" becomes
        // "herr"; the rest of the title moves to the front.
        EXPECT_EQ(zeilen("nox_arzt.dbf", {"a_id", "a_anrede", "a_titel"}),
                  (std::vector<std::string>{"1|herr|", "2||Dr. med.", "3|Frau|Prof.", "4|Herr|", "*5||Frau"}));
    }
}

TEST_F(Aerzte, AttendingDoctorsOnce) {
    // " Dr. Adam" and "Dr. Adam" differ by a leading blank and count as one doctor; the blank name
    // of patient 4 gives none.
    fixture::tabelle(daten("diabetik.dbf"), diabetikFelder,
                     {{{"PAT_NR", 1}, {"BETRARZT", "Dr. Weber"}}, {{"PAT_NR", 2}, {"BETRARZT", "Dr. Adam"}},
                      {{"PAT_NR", 3}, {"BETRARZT", "Dr. Weber"}}, {{"PAT_NR", 4}, {"BETRARZT", "  "}},
                      {{"PAT_NR", 5}, {"BETRARZT", " Dr. Adam"}}});
    treiber().copy_betreuendeaerzte();
    // The blank sorts before the letter D, so " Dr. Adam" comes first, gets id 1 and is stored
    // with its blank. Patients 2 and 5 both point to it, and patient 4 keeps an empty BA_ID.
    EXPECT_EQ(zeilen("betr_arzt.dbf", {"ba_id", "ba_name", "signatur"}),
              (std::vector<std::string>{"1| Dr. Adam|KLINIK", "2|Dr. Weber|KLINIK"}));
    EXPECT_EQ(zeilen("diabetik.dbf", {"pat_nr", "ba_id"}), (std::vector<std::string>{"1|2", "2|1", "3|2", "4|", "5|1"}));
    EXPECT_EQ(zaehler(), (std::vector<std::string>{"100||2"}));
    EXPECT_EQ(inst.journal("daten/KLINIK"), (std::vector<std::string>{"betrarzt_uebernahme"}));

    // Once only, even when the table has been emptied since.
    fixture::tabelle(daten("betr_arzt.dbf"), betrArztFelder);
    treiber().copy_betreuendeaerzte();
    EXPECT_TRUE(zeilen("betr_arzt.dbf", {"ba_id"}).empty());
}

// A table that already holds attending doctors keeps them: their names are
// linked, new ids follow the highest in use.
TEST_F(Aerzte, AttendingDoctorsAlreadyThereKeepTheirIds) {
    fixture::tabelle(daten("diabetik.dbf"), diabetikFelder,
                     {{{"PAT_NR", 1}, {"BETRARZT", "Dr. Weber"}}, {{"PAT_NR", 2}, {"BETRARZT", "Dr. Adam"}}});
    // Id 9 leaves a gap below it: Adam must get 10, not the free 1 or the record count 2, and
    // MAXBA must follow the highest id.
    fixture::tabelle(daten("betr_arzt.dbf"), betrArztFelder, {{{"BA_ID", 9}, {"BA_NAME", "Dr. Weber"}, {"SIGNATUR", "X"}}});
    treiber().copy_betreuendeaerzte();
    EXPECT_EQ(zeilen("betr_arzt.dbf", {"ba_id", "ba_name"}), (std::vector<std::string>{"9|Dr. Weber", "10|Dr. Adam"}));
    EXPECT_EQ(zeilen("diabetik.dbf", {"pat_nr", "ba_id"}), (std::vector<std::string>{"1|9", "2|10"}));
    EXPECT_EQ(zaehler(), (std::vector<std::string>{"100||10"}));
}

}  // namespace
