// The split of the legacy reading table into one table per patient: every
// live reading lands once in its patient's table, found through cgmszuord
// (read by the independent engine), and the legacy table goes only when
// every patient's table is there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "cgms/sensor.h"
#include "support/test_support.h"
#include "support/treiber.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace {

using namespace sensortest;
using fixture::Zeile;
using Lesungen = std::map<int, std::vector<std::string>>;

// File name -> inode of every file of a folder: a file written anew (under a
// temporary name, renamed into place) gets another.
std::map<std::string, uint64_t> dateinummern(const fs::path& ordner) {
    std::map<std::string, uint64_t> nummern;
    for (const auto& e : fs::directory_iterator(ordner)) {
        struct stat st {};
        if (::stat(e.path().c_str(), &st) == 0) nummern[e.path().filename().string()] = st.st_ino;
    }
    return nummern;
}

class Aufspaltung : public fixture::Treiberfall {
protected:
    Aufspaltung() {
        fixture::tabelle(vorlage("cgmszuord.dbf"), zuordnungFelder);
        fixture::tabelle(vorlage("zusatz/cgmsmesswert.dbf"), vorlageFelder);
    }
    // The legacy table with these readings and its index on pat_nr.
    void altbestand(const std::vector<Zeile>& zeilen) {
        fixture::tabelle(daten("cgmsmesswert.dbf"), messwertFelder, zeilen);
        xbase::Table t = xbase::Table::open(daten("cgmsmesswert.dbf"), {.mode = xbase::OpenMode::Exclusive});
        t.set_tags({xbase::TagDef{.name = "PAT_NR", .expression = "PAT_NR"}});
    }
    std::set<std::string> dateinamen() {
        std::set<std::string> namen;
        for (const auto& s : fixture::lese(daten("cgmszuord.dbf"))) namen.insert(s.at("dateiname"));
        return namen;
    }
    bool altbestandDa() { return fs::exists(daten("cgmsmesswert.dbf")) || fs::exists(daten("cgmsmesswert.cdx")); }
    // The index catalogue names one tag for every table of cgms\.
    void sensorindexImKatalog() {
        fixture::tabelle(daten("system/indices.dbf"),
                         {xbase::char_field("DATEI", 60), xbase::char_field("INDEXNAME", 10),
                          xbase::char_field("AUSDRUCK", 120), xbase::char_field("DESC", 60)},
                         {{{"DATEI", "cgms\\*.dbf"},
                           {"INDEXNAME", "auf_dat"},
                           {"AUSDRUCK", "str(pat_nr,6)+dtos(auf_dat)+ttoc(zeitpunkt,1)"},
                           {"DESC", ""}}});
    }
};

TEST_F(Aufspaltung, EveryLiveReadingOnceInItsPatientsTable) {
    std::vector<Zeile> zeilen = {lesung(7, 60, 120), lesung(3, 61, 80), lesung(7, 62, 1), lesung(3, 63, 2001),
                                 lesung(5, 64, 140), lesung(7, 65, 130)};
    zeilen.push_back(lesung(5, 66, 99));
    zeilen.back().push_back({"_geloescht", true});
    altbestand(zeilen);
    fixture::tabelle(daten("cgmszuord.dbf"), zuordnungFelder);

    treiber().aufspaltungcgmsmesswert();
    EXPECT_EQ(lesungenJePatient(daten("")),
              (Lesungen{{3, {"61:80", "63:2001"}}, {5, {"64:140"}}, {7, {"60:120", "62:1", "65:130"}}}));
    EXPECT_FALSE(altbestandDa());
    const auto namen = dateinamen();
    EXPECT_EQ(namen.size(), 3u);
    for (const std::string& name : namen) {
        EXPECT_EQ(name.size(), 10u);
        EXPECT_EQ(name[0], '_');
    }

    // Nothing left to split: a second run changes nothing.
    const auto vorher = fixture::tabellenstand(daten(""));
    treiber().aufspaltungcgmsmesswert();
    EXPECT_EQ(fixture::unterschiede(fixture::tabellenstand(daten("")), vorher), "");
}

// A reading imported twice is written once; a copy that the clean-up would
// merge into the first (an earlier date) is written, so that the clean-up
// gives the same result as before. A table with no such copy is clean at
// once: the clean-up leaves its files alone.
TEST_F(Aufspaltung, ReadingsImportedTwiceWrittenOnce) {
    Zeile spaeter = lesung(7, 62, 130);
    spaeter[1].second = xbase::Date::from_ymd(2024, 3, 2);
    altbestand({lesung(3, 60, 120), lesung(3, 60, 120), lesung(3, 61, 80), lesung(7, 62, 130), spaeter,
                lesung(7, 62, 131)});
    fixture::tabelle(daten("cgmszuord.dbf"), zuordnungFelder);

    treiber().aufspaltungcgmsmesswert();
    EXPECT_EQ(lesungenJePatient(daten("")),
              (Lesungen{{3, {"60:120", "61:80"}}, {7, {"62:130", "62:130", "62:131"}}}));
    EXPECT_FALSE(altbestandDa());

    const auto vorher = dateinummern(daten("cgms"));
    fixture::tabelle(daten("system/update_schritte.dbf"), journalFelder);
    treiber().cgmstabellenduplikateentfernen();
    EXPECT_EQ(lesungenJePatient(daten("")), (Lesungen{{3, {"60:120", "61:80"}}, {7, {"62:130", "62:131"}}}));
    const auto nachher = dateinummern(daten("cgms"));
    size_t gleich = 0;
    for (const auto& [name, inode] : vorher) gleich += nachher.contains(name) && nachher.at(name) == inode;
    EXPECT_EQ(gleich, vorher.size() - 2) << "only patient 7's table and its index are written again";
}

// The one new table of a single patient is no larger than the legacy
// table; the split is complete all the same and the legacy table goes.
TEST_F(Aufspaltung, SinglePatientAndNoMappingTableYet) {
    altbestand({lesung(4, 10, 100), lesung(4, 11, 101)});
    treiber().aufspaltungcgmsmesswert();
    EXPECT_EQ(lesungenJePatient(daten("")), (Lesungen{{4, {"10:100", "11:101"}}}));
    EXPECT_FALSE(altbestandDa());
}

// A legacy table met again beside tables of an earlier split: patients whose
// table holds their readings are passed over, the others are written, and
// names already in use (mapped or lying in cgms\) are not drawn again.
TEST_F(Aufspaltung, SplitReachedAgainWritesOnlyWhatIsMissing) {
    altbestand({lesung(1, 10, 100), lesung(1, 11, 101), lesung(2, 12, 102), lesung(2, 13, 103), lesung(3, 14, 104)});
    fixture::tabelle(daten("cgms/_frueher01.dbf"), messwertFelder, {lesung(1, 10, 100), lesung(1, 11, 101)});
    fixture::tabelle(daten("cgms/_frueher02.dbf"), vorlageFelder, {lesung(2, 200, 150)});
    fixture::tabelle(daten("cgms/_fremd0001.dbf"), vorlageFelder);
    fixture::tabelle(daten("cgmszuord.dbf"), zuordnungFelder,
                     {{{"PAT_NR", 1}, {"DATEINAME", "_frueher01"}}, {{"PAT_NR", 2}, {"DATEINAME", "_frueher02"}}});

    treiber().aufspaltungcgmsmesswert();
    EXPECT_EQ(lesungenJePatient(daten("")),
              (Lesungen{{1, {"10:100", "11:101"}}, {2, {"200:150", "12:102", "13:103"}}, {3, {"14:104"}}}));
    EXPECT_FALSE(altbestandDa());
    EXPECT_EQ(dateinamen().size(), 4u);
    EXPECT_FALSE(dateinamen().contains("_fremd0001"));
}

// The new tables come in the release's structure with the index that the
// catalogue names for cgms\, complete at once: the index orders the
// readings, and neither the structure step nor the index rebuild after the
// split writes them again.
TEST_F(Aufspaltung, NewTablesHaveTheReleaseStructureAndTheirIndex) {
    sensorindexImKatalog();
    altbestand({lesung(2, 30, 100), lesung(9, 5, 1), lesung(2, 10, 101), lesung(2, 20, 102)});
    treiber().aufspaltungcgmsmesswert();
    EXPECT_EQ(lesungenJePatient(daten("")), (Lesungen{{2, {"30:100", "10:101", "20:102"}}, {9, {"5:1"}}}));

    const auto felder = xbase::Table::open(vorlage("zusatz/cgmsmesswert.dbf")).fields();
    std::map<int, std::vector<uint32_t>> ordnung;
    for (const auto& zeile : fixture::lese(daten("cgmszuord.dbf"))) {
        xbase::Table t = xbase::Table::open(daten("cgms/" + zeile.at("dateiname") + ".dbf"));
        EXPECT_EQ(t.fields(), felder);
        ASSERT_EQ(t.tags().size(), 1u);
        EXPECT_EQ(t.tags()[0].def.name, "AUF_DAT");
        ordnung[std::stoi(zeile.at("pat_nr"))] = t.order("AUF_DAT").recnos();
    }
    EXPECT_EQ(ordnung, (std::map<int, std::vector<uint32_t>>{{2, {2, 3, 1}}, {9, {1}}}));

    const auto vorher = fixture::dateistand(daten("cgms"));
    const auto dateien = dateinummern(daten("cgms"));
    treiber().updatecgmsmesswerteinzeltabellen();
    treiber().indexreorganisation("cgms\\*.dbf", treiber().holeVerzeichnisBearbeitungDaten(), true);
    EXPECT_EQ(fixture::dateistand(daten("cgms")), vorher);
    EXPECT_EQ(dateinummern(daten("cgms")), dateien);
}

// A split cut short left tables that no mapping row names, listed in its
// work list: the next split removes them before it writes; a listed table
// that a row names stays, and so does a table the list does not name.
TEST_F(Aufspaltung, TablesOfASplitCutShortGoFirst) {
    altbestand({lesung(1, 10, 100), lesung(2, 11, 101)});
    fixture::tabelle(daten("cgms/_fertig001.dbf"), vorlageFelder, {lesung(1, 10, 100)});
    fixture::tabelle(daten("cgms/_halb00001.dbf"), vorlageFelder, {lesung(2, 11, 101)});
    fixture::tabelle(daten("cgms/_fremd0001.dbf"), vorlageFelder);
    fixture::tabelle(daten("cgmszuord.dbf"), zuordnungFelder, {{{"PAT_NR", 1}, {"DATEINAME", "_fertig001"}}});
    testsupport::write_file(daten("cgms/_aufteilung.txt"), "_fertig001\n_halb00001\n");

    treiber().aufspaltungcgmsmesswert();
    EXPECT_FALSE(fs::exists(daten("cgms/_halb00001.dbf")));
    EXPECT_FALSE(fs::exists(daten("cgms/_halb00001.fpt")));
    EXPECT_TRUE(fs::exists(daten("cgms/_fremd0001.dbf")));
    EXPECT_FALSE(fs::exists(daten("cgms/_aufteilung.txt")));
    EXPECT_EQ(lesungenJePatient(daten("")), (Lesungen{{1, {"10:100"}}, {2, {"11:101"}}}));
    EXPECT_EQ(dateinamen().size(), 2u);
    EXPECT_FALSE(altbestandDa());
}

// In the update's step list the split does the work of the three steps
// after it on the tables it writes: the result is the same as the split
// followed by those steps, and the steps (and the index rebuild of cgms\)
// leave the split's files as they are. The readings: range markers, a
// marker equal to a limit reading of the same time (a duplicate once
// replaced), a copy with an earlier date, readings out of order, a reading
// imported twice and a deleted one.
TEST_F(Aufspaltung, StepsDoneWithTheSplitGiveTheSameTables) {
    sensorindexImKatalog();
    Zeile frueher = lesung(7, 62, 130);
    frueher[1].second = xbase::Date::from_ymd(2024, 2, 28);
    Zeile geloescht = lesung(5, 70, 99);
    geloescht.push_back({"_geloescht", true});
    const std::vector<Zeile> zeilen = {lesung(3, 60, 1),   lesung(3, 60, 39),  lesung(3, 61, 2001), lesung(3, 62, 120),
                                       lesung(7, 62, 130), lesung(7, 50, 110), frueher,             lesung(7, 63, 2001),
                                       lesung(5, 64, 140), lesung(5, 64, 140), geloescht,           lesung(9, 10, 100)};
    const auto teile = [&](dbupdate::Sensornacharbeit form) {
        fs::remove_all(daten("cgms"));
        altbestand(zeilen);
        fixture::tabelle(daten("cgmszuord.dbf"), zuordnungFelder);
        fixture::tabelle(daten("system/update_schritte.dbf"), journalFelder);
        treiber().aufspaltungcgmsmesswert(form);
    };
    const auto nacharbeit = [&] {
        treiber().updatecgmsmesswerteinzeltabellen();
        treiber().cgmstabellenwertnachweisgrenze();
        treiber().cgmstabellenduplikateentfernen();
        treiber().indexreorganisation("cgms\\*.dbf", treiber().holeVerzeichnisBearbeitungDaten(), true);
    };

    teile(dbupdate::Sensornacharbeit::folgt);
    nacharbeit();
    const auto erwartet = fixture::sensortabellenJePatient(fixture::tabellenstand(daten("")));
    EXPECT_EQ(lesungenJePatient(daten("")),
              (Lesungen{{3, {"60:39", "61:401", "62:120"}}, {5, {"64:140"}}, {7, {"62:130", "50:110", "63:401"}},
                        {9, {"10:100"}}}));

    teile(dbupdate::Sensornacharbeit::vorgezogen);
    const auto dateien = dateinummern(daten("cgms"));
    const auto stand = fixture::dateistand(daten("cgms"));
    nacharbeit();
    EXPECT_EQ(fixture::unterschiede(fixture::sensortabellenJePatient(fixture::tabellenstand(daten(""))), erwartet), "");
    EXPECT_EQ(dateinummern(daten("cgms")), dateien);
    EXPECT_EQ(fixture::dateistand(daten("cgms")), stand);
    EXPECT_FALSE(altbestandDa());
}

// The steps after the split take the split's listing of cgms\ only while
// the folder is as the split left it: a table that comes after it is
// dealt with as any other.
TEST_F(Aufspaltung, ATableThatComesAfterTheSplitIsDealtWith) {
    sensorindexImKatalog();
    altbestand({lesung(3, 60, 120), lesung(3, 61, 2001)});
    fixture::tabelle(daten("system/update_schritte.dbf"), journalFelder);
    treiber().aufspaltungcgmsmesswert(dbupdate::Sensornacharbeit::vorgezogen);
    fixture::tabelle(daten("cgms/_spaeter01.dbf"), vorlageFelder, {lesung(4, 10, 1), lesung(4, 11, 2001)});

    EXPECT_EQ(treiber().sensortabellen().size(), 2u);
    treiber().cgmstabellenwertnachweisgrenze();
    std::vector<std::string> werte;
    for (const auto& s : fixture::lese(daten("cgms/_spaeter01.dbf"))) werte.push_back(s.at("wert"));
    EXPECT_EQ(werte, (std::vector<std::string>{"39", "401"}));
}

}  // namespace
