// Relatives: names repaired in the old table, one relatives record per
// person linked to every patient of the entry, history once per date,
// duplicate links removed, the family-history years.
#include <gtest/gtest.h>

#include "personen/personen.h"
#include "xbase/date.h"
#include "xbase/table.h"

namespace {

using namespace personentest;
using xbase::Date;

Zeile eintrag(int pat_nr, const std::string& name, const std::string& vorname, Date geburt,
              const std::string& beziehung) {
    // One patient, and "w" for all relatives, men included, as the sex is not checked. Further
    // patients, history and illness marks are appended by the tests. An empty Date stands for an
    // unknown birth date.
    return {{"PAT_NR", pat_nr}, {"VER_NAME", name}, {"VER_VORNAM", vorname}, {"VER_GEBURT", geburt},
            {"VER_RELAT", beziehung}, {"VER_GESCH", "w"}};
}

// Provides three patients and empty target tables. The old table verwandt.dbf is left to each
// test, and MAXVERW is blank unless a test rewrites the counter record.
class Verwandte : public Personenfall {
protected:
    Verwandte() {
        fixture::tabelle(daten("diabetik.dbf"), diabetikFelder,
                         {{{"PAT_NR", 1}, {"NAME", "Kraus"}, {"VORNAME", "Anna"}},
                          {{"PAT_NR", 2}, {"NAME", "Kraus"}, {"VORNAME", "Ben"}},
                          {{"PAT_NR", 3}, {"NAME", "Lang"}, {"VORNAME", "Eva"}}});
        fixture::tabelle(daten("verw_stamm.dbf"), verwStammFelder);
        fixture::tabelle(daten("diab_verw.dbf"), diabVerwFelder);
        fixture::tabelle(daten("verw_verlauf.dbf"), verwVerlaufFelder);
    }
    // The columns in order are number, name, first name, birth date, GEBDATFUZ, diabetes type,
    // hypertension and signature.
    std::vector<std::string> stamm() {
        return zeilen("verw_stamm.dbf", {"verw_nr", "ver_name", "ver_vornam", "geb_dat", "gebdatfuz", "diab_typ",
                                         "hypertonie", "signatur"});
    }
    std::vector<std::string> links() { return zeilen("diab_verw.dbf", {"pat_nr", "verw_nr", "beziehung", "intern"}); }
    std::vector<std::string> verlauf() { return zeilen("verw_verlauf.dbf", {"verw_nr", "auf_dat", "gew", "medikament"}); }
};

TEST_F(Verwandte, OneRecordPerPersonLinkedToEveryPatientOfTheEntry) {
    const Date geburt = Date::from_ymd(1960, 5, 1);
    // Names patients 1 and 2, so one person must give two links with the same relationship.
    Zeile geschwister = eintrag(1, "Kraus", "Maria", geburt, "Mutter");
    geschwister.insert(geschwister.end(), {{"PAT_NR_2", 2}, {"AUF_DAT", Date::from_ymd(2010, 1, 1)},
                                           {"VER_GEWICH", 70}, {"VER_MEDIKA", "Metformin"}, {"VER_HYPERT", "j"}});
    // Case and outer blanks are ignored when persons are compared, so this entry adds a link for
    // patient 3 but no new person, and the spelling stored first stays. Its history has a date the
    // person already has, so the weight 99 is dropped and 70 kept.
    Zeile nochmal = eintrag(3, " kraus ", "MARIA", geburt, "Tante");   // the same person, other spelling
    nochmal.insert(nochmal.end(), {{"AUF_DAT", Date::from_ymd(2010, 1, 1)}, {"VER_GEWICH", 99}});
    // With both type marks set, the type stays empty. The capital "J" does not count as
    // hypertension, unlike the small "j" above. Without AUF_DAT no history record is written.
    Zeile beideTypen = eintrag(3, "Lang", "Otto", Date(), "");
    beideTypen.insert(beideTypen.end(), {{"VER_DMTYP1", "j"}, {"VER_DMTYP2", "j"}, {"PAT_NR_2", 1}, {"PAT_NR_3", 2},
                                         {"VER_HYPERT", "J"}});
    // Type 2 alone is stored as "II". PAT_NR is linked before PAT_NR_2, hence "2|3" ahead of "1|3"
    // in the expected links.
    Zeile typ2 = eintrag(2, "Kraus", "Karl", Date::from_ymd(1958, 1, 1), "Vater");
    typ2.insert(typ2.end(), {{"VER_DMTYP2", "j"}, {"PAT_NR_2", 1}});
    // A deleted entry must give no person, link or history, and must not use up a number.
    Zeile geloescht = eintrag(2, "Weg", "Wilma", geburt, "Oma");
    geloescht.push_back({"_geloescht", true});
    fixture::tabelle(daten("verwandt.dbf"), verwandtFelder, {geschwister, nochmal, beideTypen, typ2, geloescht});
    fixture::tabelle(daten("system/maxpat.dbf"), maxpatFelder, {{{"MAXPAT", 100}}});

    treiber().updateverwandte();
    // Numbers follow the order of the entries. Maria's second entry takes none, so Otto is 2 and
    // Karl 3, and MAXVERW ends at 3.
    EXPECT_EQ(stamm(), (std::vector<std::string>{"1|Kraus|Maria|19600501|D||T|KLINIK", "2|Lang|Otto||D||F|KLINIK",
                                                 "3|Kraus|Karl|19580101|D|II|F|KLINIK"}));
    EXPECT_EQ(links(), (std::vector<std::string>{"1|1|Mutter|F", "2|1|Mutter|F", "3|1|Tante|F", "3|2||F", "1|2||F",
                                                 "2|2||F", "2|3|Vater|F", "1|3|Vater|F"}));
    EXPECT_EQ(verlauf(), (std::vector<std::string>{"1|20100101|70|Metformin"}));
    EXPECT_EQ(zeilen("system/maxpat.dbf", {"maxverw"}), (std::vector<std::string>{"3"}));
    EXPECT_EQ(inst.journal("daten/KLINIK"), (std::vector<std::string>{"verwandt_uebernahme"}));

    // A second update changes nothing.
    const auto vorher = fixture::tabellenstand(daten(""));
    treiber().updateverwandte();
    EXPECT_EQ(fixture::unterschiede(fixture::tabellenstand(daten("")), vorher), "");
}

// A counter above 0 is a transfer an older release did; a set whose
// counter is 0 but whose relatives exist gets numbers above them, finds
// its persons again and links nothing twice.
TEST_F(Verwandte, TransferDoneOrNumbersInUse) {
    const Date geburt = Date::from_ymd(1960, 5, 1);
    fixture::tabelle(daten("verwandt.dbf"), verwandtFelder,
                     {eintrag(1, "Kraus", "Maria", geburt, "Mutter"), eintrag(2, "Neu", "Nora", geburt, "Tante")});
    // A counter of 4 beside an empty verw_stamm: the counter alone must stop the transfer, even
    // though no relative is there.
    fixture::tabelle(daten("system/maxpat.dbf"), maxpatFelder, {{{"MAXVERW", 4}}});
    treiber().copy_verwandte();
    EXPECT_TRUE(stamm().empty());

    // Clears whatever the first call may have journaled, so the second call depends on the counter
    // and the existing relatives alone.
    fixture::tabelle(daten("system/update_schritte.dbf"), {xbase::char_field("BEZ", 25)});
    fixture::tabelle(daten("system/maxpat.dbf"), maxpatFelder, {{{"MAXVERW", 0}}});
    // Maria exists under 40 with values the transfer would not write, GEBDATFUZ "M" and no
    // signature. They show that a person found again is left as it is. Nora is new and gets 40 + 1
    // = 41, although the counter said 0.
    fixture::tabelle(daten("verw_stamm.dbf"), verwStammFelder,
                     {{{"VERW_NR", 40}, {"VER_NAME", "Kraus"}, {"VER_VORNAM", "Maria"}, {"GEB_DAT", geburt}, {"GEBDATFUZ", "M"}}});
    // INTERN is blank here, while new links get F; the blank in the expected row proves that the
    // old link was neither rewritten nor doubled.
    fixture::tabelle(daten("diab_verw.dbf"), diabVerwFelder, {{{"PAT_NR", 1}, {"VERW_NR", 40}, {"BEZIEHUNG", "Mutter"}}});
    treiber().copy_verwandte();
    EXPECT_EQ(stamm(), (std::vector<std::string>{"40|Kraus|Maria|19600501|M|||", "41|Neu|Nora|19600501|D||F|KLINIK"}));
    EXPECT_EQ(links(), (std::vector<std::string>{"1|40|Mutter|", "2|41|Tante|F"}));
    EXPECT_EQ(zeilen("system/maxpat.dbf", {"maxverw"}), (std::vector<std::string>{"41"}));
}

TEST_F(Verwandte, NamesRepairedFromThePatient) {
    // Three situations: the relative's name stands in the patient's columns; the relative's first
    // name is already in its own column; the patient number 9 does not exist.
    fixture::tabelle(daten("verwandt.dbf"), verwandtFelder,
                     {{{"PAT_NR", 1}, {"NAME", "Kraus"}, {"VORNAME", "Maria"}},
                      {{"PAT_NR", 3}, {"NAME", "Lang"}, {"VORNAME", "Otto"}, {"VER_VORNAM", "Otto"}},
                      {{"PAT_NR", 9}, {"NAME", "Frei"}, {"VORNAME", "Paul"}}});
    // In the first row the name moves to the VER_ columns and patient 1's "Anna" takes its place.
    // A second pass must not move "Anna" over "Maria" in turn. The second row merely gains its
    // missing VER_NAME and keeps "Otto", although patient 3 is Eva. The third has no patient to
    // copy from, so NAME and VORNAME end up empty.
    for (int lauf = 0; lauf < 2; ++lauf) {
        treiber().korrigiere_verwandt();
        EXPECT_EQ(zeilen("verwandt.dbf", {"name", "vorname", "ver_name", "ver_vornam"}),
                  (std::vector<std::string>{"Kraus|Anna|Kraus|Maria", "Lang|Otto|Lang|Otto", "||Frei|Paul"}));
    }
}

TEST_F(Verwandte, DuplicateLinksRemovedKeepingTheLast) {
    // INTERN is part of what makes links equal: a, c and e are duplicates, while b differs by it
    // and d by the patient. The duplicates need not be neighbours, as d stands between c and e.
    // The deleted f comes last but must not count as the one to keep, or e would be lost.
    fixture::tabelle(daten("diab_verw.dbf"), diabVerwFelder,
                     {{{"PAT_NR", 1}, {"VERW_NR", 5}, {"BEZIEHUNG", "a"}, {"INTERN", false}},
                      {{"PAT_NR", 1}, {"VERW_NR", 5}, {"BEZIEHUNG", "b"}, {"INTERN", true}},
                      {{"PAT_NR", 1}, {"VERW_NR", 5}, {"BEZIEHUNG", "c"}, {"INTERN", false}},
                      {{"PAT_NR", 2}, {"VERW_NR", 5}, {"BEZIEHUNG", "d"}, {"INTERN", false}},
                      {{"PAT_NR", 1}, {"VERW_NR", 5}, {"BEZIEHUNG", "e"}, {"INTERN", false}},
                      {{"PAT_NR", 1}, {"VERW_NR", 5}, {"BEZIEHUNG", "f"}, {"INTERN", false}, {"_geloescht", true}}});
    for (int lauf = 0; lauf < 2; ++lauf) {
        treiber().bereinigeverwandtkett();
        // Duplicates are marked as deleted and keep their places, so six rows remain after both
        // passes.
        EXPECT_EQ(zeilen("diab_verw.dbf", {"beziehung"}), (std::vector<std::string>{"*a", "b", "*c", "d", "e", "*f"}));
    }
}

TEST_F(Verwandte, FamilyHistoryYears) {
    struct Fall {
        const char* name;
        double vorher;
        std::string alterwert, version;
        double nachher;
    };
    // An age is turned into a year by the date of the latest log entry: 20 logged in 2010 gives
    // 2010 - 20 + 3 = 1993. With a value of 0 the logged old value decides: a year is restored, an
    // age converted, a negative code kept, other text ignored. Code 1 becomes -1 without regard to
    // the log, 1999 is already a year, and an entry of version 8.01 leaves 20 alone.
    const Fall faelle[] = {
        {"age becomes a year", 20, "", "7.10", 2010 - 20 + 3},
        {"old year kept from the log", 0, "1985", "7.50.002", 1985},
        {"old age from the log", 0, "30", "7.12", 2010 - 30 + 3},
        {"new record", 0, "Neu angelegt", "7.10", 0},
        {"old code", 0, "-2", "7.10", -2},
        {"code 1 whatever the log", 1, "1985", "7.10", -1},
        {"log of another release", 20, "", "8.01", 20},
        {"a year stays", 1999, "", "7.10", 1999},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // KINDSEIT has no log entry at all and must still turn from 2 into -2 in each case, so
        // codes do not depend on the log.
        fixture::tabelle(daten("diabetik.dbf"), diabetikFelder, {{{"PAT_NR", 1}, {"VATERSEIT", f.vorher}, {"KINDSEIT", 2}}});
        // The 2001 entry is a decoy. If it were used in place of the 2010 one, an age of 20 would
        // give 2001 - 20 + 3 = 1984. The file name is spelled differently in the two, and the
        // lower-case one must be found.
        fixture::tabelle(daten("aenderng.dbf"), aenderngFelder,
                         {{{"PAT_NR", 1}, {"DATEI", "Diabetik"}, {"FELDNAME", "VATERSEIT"}, {"ALTERWERT", "77"},
                           {"VERSION", f.version}, {"AENDDATE", Date::from_ymd(2001, 1, 1)}},
                          {{"PAT_NR", 1}, {"DATEI", "diabetik "}, {"FELDNAME", "VATERSEIT"}, {"ALTERWERT", f.alterwert},
                           {"VERSION", f.version}, {"AENDDATE", Date::from_ymd(2010, 6, 1)}}});
        // The second pass checks that converted years and negative codes are recognised as
        // finished and not converted again.
        for (int lauf = 0; lauf < 2; ++lauf) {
            treiber().bereinigeJahrMigration();
            const fixture::Satz s = fixture::lese(daten("diabetik.dbf"))[0];
            // The cast matters, as std::to_string of a double would give "1993.000000" and not
            // match the field's text.
            EXPECT_EQ(s.at("vaterseit"), std::to_string(static_cast<int>(f.nachher)));
            EXPECT_EQ(s.at("kindseit"), "-2");
        }
    }
}

}  // namespace
