// A whole update of a data directory of an older release that holds eye
// findings in its visits, the repaglinide flag under its old name, legacy
// medication fields, a placeholder training date and old photos: the
// converted tables as the independent engine reads them, and a second
// update that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "klinisch/tagtabellen.h"
#include "support/installation.h"
#include "support/tabellen.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using klinik::C;
using klinik::D;
using klinik::L;
using klinik::N;
using klinik::mitSchluessel;
using xbase::Date;

Date tag(int d) { return Date::from_ymd(2016, 3, d); }

bool enthaelt(const std::string& zeile, const std::vector<std::string>& teile) {
    return std::all_of(teile.begin(), teile.end(), [&](const std::string& t) { return zeile.find(t) != std::string::npos; });
}

// The line of the independent engine's reading that holds all `teile`.
testing::AssertionResult gelesen(const fs::path& dbf, const std::vector<std::string>& teile) {
    const auto zeilen = fixture::pythonLiest(dbf);
    for (const auto& z : zeilen)
        if (enthaelt(z, teile)) return testing::AssertionSuccess();
    std::string alle;
    for (const auto& z : zeilen) alle += "\n  " + z;
    return testing::AssertionFailure() << dbf.filename() << " has no record with all of these:" << alle;
}

TEST(UntersuchungenUpdate, OldFormsAreConvertedOnceAndReadByTheIndependentEngine) {
    fixture::Installation inst;
    const std::string ordner = "daten/KLINIK";
    inst.datenverzeichnis(ordner, "KLINIK");
    const fs::path d = inst / ordner;
    klinik::tabelleMitTag(d / "verlauf.dbf",
                          mitSchluessel({C("art", 1), C("signatur", 10), C("name", 30), D("aug_dat"), N("aug_dia_l", 2),
                                         N("aug_dia_r", 2), D("blind_dat"), C("med_repa", 1), C("med_insuff", 40)}),
                          {{{"pat_nr", 1}, {"auf_dat", tag(1)}, {"art", "A"}, {"signatur", "EXT"}, {"aug_dia_r", 3}},
                           {{"pat_nr", 1}, {"auf_dat", tag(2)}, {"art", "A"}, {"signatur", "KLINIK"}, {"med_repa", "j"},
                            {"med_insuff", "Digitoxin"}}});
    klinik::tabelleMitTag(d / "medikat.dbf", mitSchluessel({C("praep", 40), C("lip_chol", 1)}),
                          {{{"pat_nr", 1}, {"auf_dat", tag(2)}, {"praep", "Simvastatin"}, {"lip_chol", "J"}}});
    klinik::tabelleMitTag(d / "schulung.dbf", mitSchluessel({D("schuldat"), N("sch_nicht", 2)}),
                          {{{"pat_nr", 1}, {"auf_dat", Date::from_ymd(1, 1, 1)}, {"schuldat", tag(9)}}});
    klinik::tabelleMitTag(d / "fotodoku.dbf", mitSchluessel({C("signatur", 10), C("foto_pfad", 80), C("foto_name", 30),
                                                             C("bemerkung", 30)}),
                          {{{"pat_nr", 1}, {"auf_dat", tag(2)}, {"foto_pfad", "foto\\fuss.jpg"}, {"foto_name", "rechts"}}});
    klinik::tabelleMitTag(d / "fussdoku.dbf", mitSchluessel({C("pfad_re", 120), C("pfad_li", 120)}),
                          {{{"pat_nr", 1}, {"auf_dat", tag(2)}, {"pfad_re", "foto\\fuss.jpg"}}});
    testsupport::write_file(d / "foto" / "fuss.jpg", "picture");

    auto r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(inst.fehlertext(), "");

    EXPECT_TRUE(gelesen(d / "augenbef.dbf", {"pat_nr=1", "auf_dat=2016-03-01", "aug_dat=2016-03-01", "aug_dia_r=3"}));
    // The flag the rebuild carried into med_glin reaches the medication of
    // its day; the external outpatient day before becomes the history.
    EXPECT_TRUE(gelesen(d / "medikat.dbf", {"auf_dat=2016-03-02", "praep=Simvastatin", "lip_chol=|", "lip_statin=j",
                                            "gli_repa=j", "ins_sonst=Digitoxin"}));
    EXPECT_TRUE(gelesen(d / "verlauf.dbf", {"auf_dat=2016-03-01", "art=M", "signatur=EXT"}));
    EXPECT_TRUE(gelesen(d / "verlauf.dbf", {"auf_dat=2016-03-02", "med_glin=j"}));
    EXPECT_TRUE(gelesen(d / "schulung.dbf", {"auf_dat=2016-03-09", "schuldat=2016-03-09"}));
    EXPECT_TRUE(gelesen(d / "fotos.dbf", {"foto_id=1", "pat_nr=1", "foto_name=rechts", "art=1"}));
    EXPECT_TRUE(gelesen(d / "fussdoku.dbf", {"pfad_re=foto\\fuss.jpg", "fotoidre=1"}));
    EXPECT_FALSE(fs::exists(d / "foto"));
    for (const char* t : {"augenbef.dbf", "medikat.dbf", "fotos.dbf", "fussdoku.dbf", "schulung.dbf"})
        EXPECT_EQ(fixture::pruefe(d / t), "") << t;

    // The clinic's tables (the system folder's settings are another
    // subject's); the version stamp carries the day of the run.
    const auto klinikTabellen = [&] {
        auto stand = fixture::tabellenstand(d);
        std::erase_if(stand, [](const auto& t) { return t.first.find('/') != std::string::npos || t.first == "version.dbf"; });
        return stand;
    };
    const auto vorher = klinikTabellen();
    r = inst.update();
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    EXPECT_EQ(fixture::unterschiede(vorher, klinikTabellen()), "");
}

}  // namespace
