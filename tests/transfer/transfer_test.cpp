// The transfer mode end to end: noxupdate patiententransfer on a set below
// a data directory's patiententransfer\ folder of a small installation.
#include <gtest/gtest.h>

#include "transfer/transfer_set.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;
using transfer::Set;
using xbase::Table;

const std::string satz = "daten/PRAX/patiententransfer/satz1";

// An installation with the data directory PRAX and a transfer set in it.
struct Aufbau {
    Installation inst;
    fs::path set;
    explicit Aufbau(const Set& s, const std::string& ordner = satz, const std::string& lokal = "PRAX") : set(inst / ordner) {
        transfer::mitExternenKennungen(inst);
        inst.datenverzeichnis("daten/" + lokal, lokal);
        transfer::schreibe(inst, ordner, s);
    }
};

TEST(Transfer, PatientsGetNewNumbersEverywhere) {
    Aufbau a({.patienten = {5, 7, 12}, .signatur = "PRAX"});
    auto r = transfer::starte(a.inst, satz);
    ASSERT_EQ(r.exit_code, 0) << r.err << a.inst.fehlertext();
    EXPECT_EQ(a.inst.fehlertext(), "");
    const std::vector<int64_t> neu = {999999, 999998, 999997};
    EXPECT_EQ(transfer::zahlen(a.set / "diabetik.dbf", "pat_nr"), neu);
    EXPECT_EQ(transfer::texte(a.set / "diabetik.dbf", "name"),
              (std::vector<std::string>{"Name5", "Name7", "Name12"}));
    for (const char* t : {"verlauf.dbf", "stat3.dbf", "nox_arzt_stamm.dbf", "cgmszuord.dbf"})
        EXPECT_EQ(transfer::zahlen(a.set / t, "pat_nr"), neu) << t;
    EXPECT_EQ(transfer::texte(a.set / "cgmszuord.dbf", "dateiname"),
              (std::vector<std::string>{"_s5", "_s7", "_s12"}));
    // Sensor tables are found through cgmszuord under their old names.
    EXPECT_EQ(transfer::zahlen(a.set / "cgms/_s5.dbf", "pat_nr"), (std::vector<int64_t>{999999, 999999}));
    EXPECT_EQ(transfer::zahlen(a.set / "cgms/_s12.dbf", "pat_nr"), (std::vector<int64_t>{999997, 999997}));
    // Relatives: the patient column everywhere, verw_nr only for internal relatives.
    EXPECT_EQ(transfer::zahlen(a.set / "diab_verw.dbf", "pat_nr"),
              (std::vector<int64_t>{999999, 999998, 999997, 999999}));
    EXPECT_EQ(transfer::zahlen(a.set / "diab_verw.dbf", "verw_nr"), (std::vector<int64_t>{3, 3, 3, 999998}));
    // The receiving database's data directory is not touched.
    EXPECT_EQ(transfer::zahlen(a.inst / "daten/PRAX/diabetik.dbf", "pat_nr"), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(a.inst.vorlagenkopien().empty());
}

}  // namespace
