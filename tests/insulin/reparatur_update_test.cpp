// The insulin therapy repairs in a whole run of noxupdate: a row of a wrong
// patient number is renumbered before the injection counts and the pump
// technique fields reach it, a row lost by a faulty version comes back
// from an older backup (the run's own fresh one is passed over); a second run changes
// nothing. Checked through the independent engine.
#include <chrono>

#include "insulin/insulin_fixture.h"
#include "server/zip_archive.h"
#include "support/installation.h"
#include "support/schluessel.h"

namespace insulintest {
namespace {

using namespace xbase;

const Date tag = Date::from_ymd(2025, 10, 6);

// A row of patient `pat_nr` on the day, with the names of patient 1 (others: of
// patient 2) and the clinic.
Zeile roth(int pat_nr, Zeile werte) {
    const bool erster = pat_nr != 2;
    Zeile z = {{"pat_nr", pat_nr}, {"auf_dat", tag}, {"vorname", erster ? "Eva" : "Udo"},
               {"name", erster ? "Roth" : "Kern"}, {"signatur", "KLINIK"}};
    z.insert(z.end(), werte.begin(), werte.end());
    return z;
}

std::map<std::string, std::vector<Satz>> stand(const fs::path& d) {
    std::map<std::string, std::vector<Satz>> s;
    for (const char* t : {"verlauf", "ict", "aenderng", "system/update_schritte"})
        s[t] = fixture::lese(d / (std::string(t) + ".dbf"));
    return s;
}

TEST(InsulinReparaturUpdate, NummernTechnikUndWiederherstellungImLauf) {
    fixture::Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    const fs::path d = inst / "daten/KLINIK";
    tabelle(d / "verlauf.dbf", verlaufFelder(),
            {roth(1, {{"art", "A"}, {"art_bis", "3"}}), roth(2, {{"art", "A"}, {"art_emp", "0"}})});
    auto ict = ictFelder();
    ict.push_back(logical_field("bolrech"));
    tabelle(d / "ict.dbf", ict, {roth(600001, {{"ebe_frb", 1}, {"dbe_frb", 3}, {"bolrech", true}})});
    const std::vector<FieldDef> aenderng = {numeric_field("pat_nr", 6), date_field("auf_dat"), char_field("datei", 20),
                                            char_field("feldname", 10), char_field("alterwert", 60), char_field("version", 10)};
    tabelle(d / "aenderng.dbf", aenderng,
            {{{"pat_nr", 600001}, {"auf_dat", tag}, {"datei", "ict"}, {"feldname", "EBE_FRB"}, {"alterwert", "2"},
              {"version", "7.50.098"}},
             {{"pat_nr", 2}, {"auf_dat", tag}, {"datei", "verlauf"}, {"feldname", "ART_EMP"}, {"alterwert", "3"},
              {"version", "7.51.001"}}});
    // A backup of a month ago that still holds the lost row.
    const fs::path quelle = inst / "quelle";
    tabelle(quelle / "verlauf.dbf", verlaufFelder(), {roth(2, {{"art", "A"}, {"art_emp", "3"}})});
    tabelle(quelle / "ict.dbf", ictFelder(), {roth(2, {{"ebe_fre", 2}, {"dbe_fre", 4}})});
    const fs::path archiv = inst / "data_old/noxbackup_klinik_20251106_080000_000_1.zip";
    fs::create_directories(archiv.parent_path());
    server::pack_folder(quelle, archiv, {}, fixture::kSicherung);
    fs::remove_all(quelle);
    fs::last_write_time(archiv, fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));

    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(inst.fehlertext(), "");
    const auto besuche = pythonSaetze(d / "verlauf.dbf");
    ASSERT_EQ(besuche.size(), 2u);
    EXPECT_EQ(abweichungen(besuche[0], {{"art_bis", "3"}, {"anz_injb", "1"}}), "") << "counted from the renumbered row";
    EXPECT_EQ(abweichungen(besuche[1], {{"art_emp", "3"}, {"anz_inje", "1"}}), "") << "counted from the restored row";
    const auto zeilen = pythonSaetze(d / "ict.dbf");
    ASSERT_EQ(zeilen.size(), 2u);
    EXPECT_EQ(abweichungen(zeilen[0], {{"pat_nr", "1"}, {"bolr_b", "True"}, {"bolr_e", ""}}), "");
    EXPECT_EQ(abweichungen(zeilen[1], {{"pat_nr", "2"}, {"ebe_fre", "2"}, {"dbe_fre", "4"}}), "");
    EXPECT_EQ(pythonSaetze(d / "aenderng.dbf").at(0).at("pat_nr"), "1");
    EXPECT_FALSE(fs::exists(inst / "data_old/Temp"));

    const auto journal = inst.journal("daten/KLINIK");
    for (const char* name : {"instherap_wiederher", "instherap_korrekt_patnr", "pumpentechnik"})
        EXPECT_EQ(std::count(journal.begin(), journal.end(), name), 1) << name;

    const auto vorher = stand(d);
    r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(stand(d), vorher);
}

}  // namespace
}  // namespace insulintest
