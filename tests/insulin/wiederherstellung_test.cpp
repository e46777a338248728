// wiederherstellunginsulintherapie: visit sides whose kind code a faulty
// version set to "0" get their therapy rows back from the newest backup
// archive that still holds them, through the project's own zip reading.
#include <chrono>

#include "basis/fehler.h"
#include "insulin/insulin_fixture.h"
#include "klassen/updatedb/insulin/wiederherstellung.h"
#include "server/zip_archive.h"
#include "support/schluessel.h"
#include "support/test_support.h"

namespace insulintest {
namespace {

using namespace xbase;

// Every visit, log entry and injection built here carries this one date, so rows in the archives
// and in the live tables differ by patient number and side, not by day.
const Date tag = Date::from_ymd(2025, 2, 10);

std::vector<FieldDef> aenderngFelder() {
    return {numeric_field("pat_nr", 6), date_field("auf_dat"), char_field("datei", 20), char_field("feldname", 10),
            char_field("alterwert", 60), char_field("version", 10)};
}
// Patient number and date tie a log entry to its visit; feldname names the side's kind field and
// alterwert the code it held before. The default version is one whose entries are restored;
// 7.50.097 in the first test is not.
Zeile aenderung(int pat_nr, const char* feldname, const char* alterwert, const char* version = "7.50.098") {
    return {{"pat_nr", pat_nr}, {"auf_dat", tag}, {"datei", "verlauf"}, {"feldname", feldname},
            {"alterwert", alterwert}, {"version", version}};
}

// Noon on the 15th keeps an archive well inside its month, whatever time zone the date is later
// read in.
fs::file_time_type am(int jahr, unsigned monat) {
    using namespace std::chrono;
    const sys_days tagesbeginn = year(jahr) / month(monat) / day(15);
    return file_clock::from_sys(time_point_cast<system_clock::duration>(tagesbeginn + hours(12)));
}

// The free-schema rows of a patient as "side:dose" in physical order, deleted ones marked.
std::string injektionen(const fs::path& dbf, int pat_nr) {
    std::string text;
    // Deleted records are returned as well, recognisable by the extra key "*". Skipping them here
    // would hide whether an emptied row was removed or merely overwritten.
    for (const auto& s : fixture::lese(dbf))
        if (s.at("pat_nr") == std::to_string(pat_nr))
            text += (text.empty() ? "" : " ") + s.at("bis_empf") + ":" + s.at("edos") + (s.contains("*") ? "(deleted)" : "");
    return text;
}

// Fixture for the restore tests: a test fills the live tables, lays archives in data_old with
// archiv, runs the restore and reads the kind codes back with arten.
class Wiederherstellung : public Insulinfall {
protected:
    Wiederherstellung() {
        tabelle(daten("system/update_schritte.dbf"), {char_field("bez", 40)}, {});
        tabelle(daten("system/diction.dbf"), {char_field("signatur", 10)}, {{{"signatur", "KLINIK"}}});
        // archiv creates just its work folder, so the target folder of the archives has to exist
        // beforehand.
        fs::create_directories(root() / "data_old");
    }

    // An archive in data_old\ of the tables `inhalt` writes, dated `zeit`.
    void archiv(const std::string& name, fs::file_time_type zeit, const std::function<void(const fs::path&)>& inhalt,
                const std::string& kennwort = fixture::kSicherung) {
        const fs::path ordner = root() / "aufbau";
        // A leftover table from an earlier call would otherwise be packed into this archive and
        // supply rows the test never meant it to have.
        fs::remove_all(ordner);
        fs::create_directories(ordner);
        // An empty visit table goes into each archive, so a call whose `inhalt` writes nothing
        // still packs a folder with a table in it.
        tabelle(ordner / "verlauf.dbf", verlaufFelder(), {});
        inhalt(ordner);
        const fs::path zip = root() / "data_old" / name;
        server::pack_folder(ordner, zip, {}, kennwort);
        fs::remove_all(ordner);
        // Has to follow the packing, since writing the file stamps it with the current time. Names
        // such as noxbackup_klinik_zaehler.zip carry no date, so their order rests on this one.
        fs::last_write_time(zip, zeit);
    }
    // True means that nothing is left to look for, not that every side got its rows back: the
    // first test expects true although patients 7 and 8 stay at "0".
    bool stelleWiederHer() { return insulin::insulintherapie_wiederherstellen(treiber()).stelleinsulintherapiewiederher(); }
    // Values come in the order of the visits, so with the patients numbered from 1 the entry at
    // index 4 belongs to patient 5.
    std::vector<std::string> arten(const char* feld) {
        std::vector<std::string> a;
        for (const auto& b : besuche()) a.push_back(b.at(feld));
        return a;
    }
};

// One patient per case, which keeps the expected lists readable by position. Patients 1, 2, 3, 9,
// 10 and 11 get their code back; 4, 5, 7 and 8 keep "0", and 6 was never wrong.
TEST_F(Wiederherstellung, NeuesteSicherungMitZeileGewinnt) {
    verlauf({besuch(1, tag, {{"art_emp", "0"}}), besuch(2, tag, {{"art_bis", "0"}}), besuch(3, tag, {{"art_bis", "0"}}),
             besuch(4, tag, {{"art_emp", "0"}}), besuch(5, tag, {{"art_emp", "0"}}), besuch(6, tag, {{"art_emp", "2"}}),
             besuch(7, tag, {{"art_emp", "0"}}), besuch(8, tag, {{"art_emp", "0"}}), besuch(9, tag, {{"art_emp", "0"}}),
             besuch(10, tag, {{"art_bis", "0"}}), besuch(11, tag, {{"art_emp", "0"}})});
    // Patient 2's field name has a leading blank and must still match. Patient 4's version lies
    // below the affected range, patient 5's old code 9 belongs to no table, and patient 6's visit
    // holds "2", so its entry must not be applied.
    tabelle(daten("aenderng.dbf"), aenderngFelder(),
            {aenderung(1, "ART_EMP", "3"), aenderung(2, " ART_BIS", "4", "7.51.001"), aenderung(3, "ART_BIS", "2", "7.50.099"),
             aenderung(4, "ART_EMP", "3", "7.50.097"), aenderung(5, "ART_EMP", "9"), aenderung(6, "ART_EMP", "3"),
             aenderung(7, "ART_EMP", "3"), aenderung(8, "ART_EMP", "3", "7.51.000"), aenderung(9, "ART_EMP", "5"),
             aenderung(10, "ART_BIS", "5"), aenderung(11, "ART_EMP", "5")});
    pumpe({besuch(2, tag, {{"basal_b", 18}})});
    mischins({besuch(3, tag, {{"bimorgens", 0}})});
    // Patient 9 has an empty row on side e and a real one on side b: the sides must be judged
    // separately. Patient 10's dose of 3 must win over the 8 in the archive.
    freiins({injektion(9, tag, "e", 8, 0, {{"typa", "---"}}), injektion(9, tag, "b", 8, 0, {{"edos", 1}}),
             injektion(10, tag, "b", 8, 0, {{"edos", 3}})});

    // The update's fresh backup: the current state, which lacks the rows.
    archiv("noxbackup_klinik_20260315_120000_000_1.zip", am(2026, 3), [&](const fs::path& o) {
        // The row exists, but "---" counts as no content. The search has to go on to the older
        // archive instead of stopping at the first row for patient 1.
        tabelle(o / "ict.dbf", ictFelder(), {besuch(1, tag, {{"typa_frb", "---"}})});
    });
    // The application's backup with the 20-character key, named in lower case.
    archiv("fnox_klinik_20250601.zip", am(2025, 6), [&](const fs::path& o) {
        // The rows of patients 4, 5 and 6 are bait: each could be copied, yet their log entries or
        // visits rule them out.
        tabelle(o / "ict.dbf", ictFelder(), {besuch(1, tag, {{"ebe_frb", 2}}), besuch(4, tag, {{"ebe_frb", 4}}),
                                            besuch(5, tag, {{"ebe_frb", 5}}), besuch(6, tag, {{"ebe_frb", 6}})});
        tabelle(o / "pumpe.dbf", pumpeFelder(), {besuch(2, tag, {{"basal_b", 5}})});
        tabelle(o / "mischins.dbf", mischinsFelder(), {besuch(3, tag, {{"bimorgens", 20}})});
        tabelle(o / "freiins.dbf", freiinsFelder(),
                {injektion(9, tag, "e", 7, 0, {{"edos", 4}}), injektion(9, tag, "e", 19, 0, {{"edos", 6}}),
                 injektion(10, tag, "b", 7, 0, {{"edos", 8}}), injektion(11, tag, "e", 7, 0, {{"edos", 2}})});
    }, fixture::kSicherungFnox);
    // Too old, and the state of an interrupted update: no sources.
    archiv("noxbackup_klinik_20241201.zip", am(2024, 12), [&](const fs::path& o) {
        tabelle(o / "ict.dbf", ictFelder(), {besuch(7, tag, {{"ebe_frb", 7}})});
    });
    archiv("noxabbruch_klinik_20260101.zip", am(2026, 1), [&](const fs::path& o) {
        tabelle(o / "ict.dbf", ictFelder(), {besuch(8, tag, {{"ebe_frb", 8}})});
    });
    // Taken before the restore and compared after it. The archive added below is removed again in
    // between, so it does not disturb the comparison.
    const auto archive = fixture::dateistand(root() / "data_old");

    EXPECT_EQ(insulin::insulintherapie_wiederherstellen(treiber()).sicherungen(),
              (std::vector<std::string>{"noxbackup_klinik_20260315_120000_000_1.zip", "fnox_klinik_20250601.zip"}));
    {   // The backup of the running update is no source.
        // Dated later than both valid sources, so it would head the list if the update marker did
        // not exclude it.
        archiv("noxbackup_klinik_20261201_120000_000_1.zip", am(2026, 12), [](const fs::path&) {});
        treiber().markiereUpdateBegonnen("noxbackup_klinik_20261201_120000_000_1.zip");
        EXPECT_EQ(insulin::insulintherapie_wiederherstellen(treiber()).sicherungen().size(), 2u);
        treiber().entferneUpdatemarkierung();
        fs::remove(root() / "data_old/noxbackup_klinik_20261201_120000_000_1.zip");
    }
    EXPECT_TRUE(stelleWiederHer()) << "entries 7 and 8 are in no archive: nothing more to find";

    const auto ict = fixture::lese(daten("ict.dbf"));
    // A second row would mean that one of patients 4 to 8 had been restored against the rules.
    ASSERT_EQ(ict.size(), 1u);
    EXPECT_EQ(abweichungen(ict[0], {{"pat_nr", "1"}, {"ebe_frb", "2"}, {"typa_frb", ""}}), "");
    EXPECT_EQ(abweichungen(fixture::lese(daten("pumpe.dbf")).at(0), {{"basal_b", "18"}}), "") << "present data stay";
    EXPECT_EQ(abweichungen(fixture::lese(daten("mischins.dbf")).at(0), {{"bimorgens", "20"}}), "") << "an empty row is filled";
    // The empty e row is deleted and the archive's two e rows are appended, while b stays. The
    // deleted row has no dose, hence nothing between its colon and the mark.
    EXPECT_EQ(injektionen(daten("freiins.dbf"), 9), "e:(deleted) b:1 e:4 e:6");
    EXPECT_EQ(injektionen(daten("freiins.dbf"), 10), "b:3");
    EXPECT_EQ(injektionen(daten("freiins.dbf"), 11), "e:2");
    // Patients 2 and 10 get their code back although their live rows were kept: the code is
    // repaired whether or not rows had to be copied.
    EXPECT_EQ(arten("art_bis"), (std::vector<std::string>{"", "4", "2", "", "", "", "", "", "", "5", ""}));
    EXPECT_EQ(arten("art_emp"), (std::vector<std::string>{"3", "", "", "0", "0", "2", "0", "0", "5", "", "5"}));
    EXPECT_FALSE(fs::exists(root() / "data_old/Temp"));
    EXPECT_EQ(fixture::dateistand(root() / "data_old"), archive) << "the archives are never changed";
    EXPECT_EQ(pythonSaetze(daten("ict.dbf")).at(0).at("ebe_frb"), "2");
}

TEST_F(Wiederherstellung, BeschaedigteArchiveUndTabellen) {
    fs::copy_file(testsupport::bin("dbfenc"), root() / "dbfenc");
    verlauf({besuch(1, tag, {{"art_emp", "0"}}), besuch(2, tag, {{"art_emp", "0"}})});
    tabelle(daten("aenderng.dbf"), aenderngFelder(), {aenderung(1, "ART_EMP", "3"), aenderung(2, "ART_EMP", "4")});
    // Dated newest of the three, so the unreadable file comes first and the search has to carry on
    // past it.
    testsupport::write_file(root() / "data_old/noxbackup_klinik_kaputt.zip", "no zip archive");
    fs::last_write_time(root() / "data_old/noxbackup_klinik_kaputt.zip", am(2026, 4));
    // A stored count of 4 where the file holds 2 records.
    archiv("noxbackup_klinik_zaehler.zip", am(2026, 3), [&](const fs::path& o) {
        tabelle(o / "ict.dbf", ictFelder(), {besuch(1, tag, {{"ebe_frb", 2}}), besuch(3, tag)});
        std::string inhalt = testsupport::read_file(o / "ict.dbf");
        // Byte 4 is the lowest byte of the record count in a dBase header. Raising it from 2 to 4
        // announces two records that the file does not contain; patient 1's row must still be
        // found.
        inhalt[4] = 4;
        testsupport::write_file(o / "ict.dbf", inhalt);
    });
    // Patient 2's only source is encrypted inside the archive, so it has to be decrypted after
    // unpacking, which is what the copied dbfenc is for.
    archiv("noxbackup_klinik_verschluesselt.zip", am(2026, 2), [&](const fs::path& o) {
        tabelle(o / "pumpe.dbf", pumpeFelder(), {besuch(2, tag, {{"basal_b", 9}})});
        fixture::verschluessele(o / "pumpe.dbf");
    });

    EXPECT_TRUE(stelleWiederHer());
    EXPECT_EQ(abweichungen(fixture::lese(daten("ict.dbf")).at(0), {{"pat_nr", "1"}, {"ebe_frb", "2"}}), "");
    EXPECT_EQ(abweichungen(fixture::lese(daten("pumpe.dbf")).at(0), {{"pat_nr", "2"}, {"basal_b", "9"}}), "");
    EXPECT_EQ(arten("art_emp"), (std::vector<std::string>{"3", "4"}));
    // A skipped archive must not go unnoticed, even when the others supplied every row.
    EXPECT_NE(inst.fehlertext().find("noxbackup_klinik_kaputt.zip could not be unpacked"), std::string::npos)
        << inst.fehlertext();
    EXPECT_FALSE(fs::exists(root() / "data_old/Temp"));
}

TEST_F(Wiederherstellung, JournalNurWennFertig) {
    verlauf({besuch(1, tag, {{"art_emp", "0"}})});
    tabelle(daten("aenderng.dbf"), aenderngFelder(), {aenderung(1, "ART_EMP", "3")});
    testsupport::write_file(root() / "data_old/noxbackup_klinik_kaputt.zip", "no zip archive");

    // With the transfer flag set the step must return before it opens any archive; the broken one
    // would otherwise leave an error text.
    treiber()._patiententransfer = true;
    treiber().wiederherstellunginsulintherapie();
    EXPECT_TRUE(inst.fehlertext().empty()) << "not in a transfer";
    treiber()._patiententransfer = false;

    // The only archive fails: the side stays open and the step runs again.
    treiber().wiederherstellunginsulintherapie();
    // No journal entry as long as a side is open, because a recorded step would not be tried again
    // once a good archive turns up.
    EXPECT_TRUE(inst.journal("daten/KLINIK").empty());
    EXPECT_FALSE(fs::exists(root() / "data_old/Temp"));

    archiv("noxbackup_klinik_gut.zip", am(2026, 1), [&](const fs::path& o) {
        tabelle(o / "ict.dbf", ictFelder(), {besuch(1, tag, {{"ebe_frb", 2}})});
    });
    // The broken archive is still there. What counts for the journal is that no side remains open,
    // not that every archive could be read.
    treiber().wiederherstellunginsulintherapie();
    EXPECT_EQ(inst.journal("daten/KLINIK"), std::vector<std::string>{"instherap_wiederher"});
    EXPECT_EQ(arten("art_emp"), std::vector<std::string>{"3"});
    // Guards against a repeated run appending the restored rows a second time.
    const auto stand = fixture::tabellenstand(daten(""));
    treiber().wiederherstellunginsulintherapie();
    EXPECT_EQ(fixture::tabellenstand(daten("")), stand);
}

// The log entry alone is no reason to act: the visit already holds "3". The step is therefore
// finished at once, though the archive offers no therapy rows.
TEST_F(Wiederherstellung, OhneFalscheEintraegeFertigAuchMitArchiven) {
    verlauf({besuch(1, tag, {{"art_emp", "3"}})});
    tabelle(daten("aenderng.dbf"), aenderngFelder(), {aenderung(1, "ART_EMP", "3")});
    archiv("noxbackup_klinik_1.zip", am(2026, 1), [](const fs::path&) {});
    treiber().wiederherstellunginsulintherapie();
    EXPECT_EQ(inst.journal("daten/KLINIK"), std::vector<std::string>{"instherap_wiederher"});
}

TEST(Therapiezeilen, LeerUndTabellen) {
    // Blanks around the code are ignored, and an unknown code gives an empty name rather than an
    // error, which leaves patient 5 above unrestored.
    EXPECT_EQ(insulin::ermittleInsulintabelle("3"), "ict");
    EXPECT_EQ(insulin::ermittleInsulintabelle(" 5"), "freiins");
    EXPECT_EQ(insulin::ermittleInsulintabelle("9"), "");
    testsupport::TempDir dir;
    const fs::path dbf = dir.path() / "pumpe.dbf";
    // Record 1 is filled only in fields that do not count as therapy data. Record 3 holds 0.1, the
    // smallest step of its field, so a check that cut the value to a whole number would call it
    // empty.
    fixture::tabelle(dbf,
                     {numeric_field("pat_nr", 6), date_field("auf_dat"), char_field("praep_b", 30), logical_field("oaps"),
                      char_field("typa_bis", 3), numeric_field("basal_b", 5, 1)},
                     {{{"pat_nr", 1}, {"auf_dat", tag}, {"praep_b", "Pumpe X"}, {"oaps", true}, {"typa_bis", "---"}},
                      {{"pat_nr", 1}, {"typa_bis", "KIA"}},
                      {{"pat_nr", 1}, {"basal_b", 0.1}}});
    auto t = Table::open(dbf);
    EXPECT_TRUE(insulin::pruefeleer(t.record(1))) << "key, preparation and technique are not looked at";
    EXPECT_FALSE(insulin::pruefeleer(t.record(2)));
    EXPECT_FALSE(insulin::pruefeleer(t.record(3)));
}

}  // namespace
}  // namespace insulintest
