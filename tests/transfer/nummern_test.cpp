// New patient numbers: each record's number is mapped once, by the number it
// had, so sets whose old numbers reach into the range of the new ones keep
// their patients apart; numbers 0 keep 0 and use up their position; a
// number that occurs twice takes the new number of its first record.
#include <gtest/gtest.h>

#include "transfer/transfer_set.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;

struct Fall {
    const char* was;
    std::vector<int64_t> alt;   // diabetik.pat_nr in physical order
    std::vector<int64_t> neu;
};

TEST(Patientennummern, EveryRecordMappedOnceByItsOldNumber) {
    const std::vector<Fall> faelle = {
        {"old numbers below the new range", {5, 7, 12}, {999999, 999998, 999997}},
        {"a record without a number", {5, 7, 0, 12}, {999999, 999998, 0, 999996}},
        // Replacing one old number after the other would give 5 the number
        // 999,999 and then move both patients on to 999,998.
        {"an old number equal to a new one, after it", {5, 999999}, {999999, 999998}},
        {"an old number equal to a new one, before it", {999999, 5}, {999999, 999998}},
        {"a chain of old numbers in the new range", {5, 999999, 999998}, {999999, 999998, 999997}},
        {"an old number twice: the first record decides", {5, 7, 5}, {999999, 999998, 999999}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Installation inst;
        transfer::mitExternenKennungen(inst);
        inst.datenverzeichnis("daten/PRAX", "PRAX");
        const std::string ordner = "daten/PRAX/patiententransfer/satz";
        transfer::schreibe(inst, ordner, {.patienten = f.alt, .signatur = "PRAX", .verwandteBreite = 6});
        auto r = transfer::starte(inst, ordner);
        ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
        const fs::path set = inst / ordner;

        EXPECT_EQ(transfer::zahlen(set / "diabetik.dbf", "pat_nr"), f.neu);
        // Patients with a number, in the order the set builder wrote their records.
        std::vector<int64_t> mitNummer;
        for (size_t i = 0; i < f.alt.size(); ++i)
            if (f.alt[i] > 0) mitNummer.push_back(f.neu[i]);
        for (const char* t : {"verlauf.dbf", "stat3.dbf", "cgmszuord.dbf"})
            EXPECT_EQ(transfer::zahlen(set / t, "pat_nr"), mitNummer) << t;
        for (size_t i = 0; i < f.alt.size(); ++i) {
            if (f.alt[i] <= 0) continue;
            const fs::path sensor = set / "cgms" / ("_s" + std::to_string(f.alt[i]) + ".dbf");
            // A number that occurs twice shares its sensor table: the first record's number.
            const int64_t erwartet = f.neu[std::find(f.alt.begin(), f.alt.end(), f.alt[i]) - f.alt.begin()];
            EXPECT_EQ(transfer::zahlen(sensor, "pat_nr"), (std::vector<int64_t>{erwartet, erwartet})) << sensor;
        }
        // The first patient's internal relative is the second patient.
        if (f.alt[0] > 0 && f.alt[1] > 0) {
            EXPECT_EQ(transfer::zahlen(set / "diab_verw.dbf", "verw_nr").back(), f.neu[1]);
        }
    }
}

// A table of the set whose patient number is four digits wide is widened
// before the new numbers are written, the data kept.
TEST(Patientennummern, NarrowPatientNumberWidened) {
    Installation inst;
    transfer::mitExternenKennungen(inst);
    inst.datenverzeichnis("daten/PRAX", "PRAX");
    const std::string ordner = "daten/PRAX/patiententransfer/satz";
    transfer::schreibe(inst, ordner, {.patienten = {5, 7, 12}, .signatur = "PRAX"});
    const fs::path set = inst / ordner;
    ASSERT_EQ(xbase::Table::open(set / "diab_verw.dbf").fields()[0].length, 4);
    auto r = transfer::starte(inst, ordner);
    ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
    xbase::Table verwandte = xbase::Table::open(set / "diab_verw.dbf");
    EXPECT_EQ(verwandte.fields()[0], xbase::numeric_field("PAT_NR", 6));
    EXPECT_EQ(verwandte.fields()[1], xbase::numeric_field("VERW_NR", 6));
    EXPECT_EQ(transfer::zahlen(set / "diab_verw.dbf", "pat_nr"), (std::vector<int64_t>{999999, 999998, 999997, 999999}));
    EXPECT_EQ(transfer::zahlen(set / "diab_verw.dbf", "intern"), (std::vector<int64_t>{0, 0, 0, 1}));
}

}  // namespace
