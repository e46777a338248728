// Patient numbers of the set's tables that the master table lacks, or holds
// only as a deleted record (gone after the set's tables are packed), get new
// numbers too: no record of the set keeps an old number that the matching
// could take for a patient of the receiving clinic.
#include <gtest/gtest.h>

#include <algorithm>

#include "transfer/transfer_set.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;
using xbase::Date;
using xbase::Table;

TEST(Waisen, NumbersWithoutAMasterRecordGetNewNumbersAfterTheMasterTable) {
    Installation inst;
    transfer::mitExternenKennungen(inst);
    inst.datenverzeichnis("daten/PRAX", "PRAX");
    const std::string ordner = "daten/PRAX/patiententransfer/satz";
    transfer::schreibe(inst, ordner, {.patienten = {5, 7, 12}, .signatur = "PRAX", .verwandteBreite = 6});
    const fs::path set = inst / ordner;
    {
        // Patient 7 was deleted in the sending clinic; his visit stayed.
        Table diabetik = Table::open(set / "diabetik.dbf");
        diabetik.record(2).remove();
        // A visit and a relative row of a patient the set never had.
        Table verlauf = Table::open(set / "verlauf.dbf");
        verlauf.append({{"PAT_NR", 2}, {"AUF_DAT", Date::from_ymd(2023, 3, 1)}});
        Table verw = Table::open(set / "diab_verw.dbf");
        verw.append({{"PAT_NR", 2}, {"VERW_NR", 3}});
    }
    for (int lauf = 1; lauf <= 2; ++lauf) {
        SCOPED_TRACE(lauf);
        auto r = transfer::starte(inst, ordner);
        ASSERT_EQ(r.exit_code, 0) << r.err << inst.fehlertext();
        // Master patients 5 and 12 keep the first numbers; the orphans 7 and
        // 2 follow, the highest old number first.
        EXPECT_EQ(transfer::zahlen(set / "diabetik.dbf", "pat_nr"), (std::vector<int64_t>{999999, 999998}));
        std::vector<int64_t> besuche = transfer::zahlen(set / "verlauf.dbf", "pat_nr");
        std::sort(besuche.begin(), besuche.end());
        EXPECT_EQ(besuche, (std::vector<int64_t>{999996, 999997, 999998, 999999}));
        for (const char* t : {"verlauf.dbf", "stat3.dbf", "cgmszuord.dbf", "diab_verw.dbf"})
            for (int64_t nummer : transfer::zahlen(set / t, "pat_nr"))
                EXPECT_GE(nummer, 999996) << t << " holds an old patient number";
        EXPECT_EQ(transfer::zahlen(set / "cgms/_s7.dbf", "pat_nr"), (std::vector<int64_t>{999997, 999997}));
    }
}

}  // namespace
