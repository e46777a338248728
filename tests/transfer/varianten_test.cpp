// The two variants of the transfer, chosen by the set's Version file, with
// their table keys from the settings file; failures end the run with one
// error line.
#include <gtest/gtest.h>

#include "transfer/transfer_set.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;

const std::string ordner = "daten/PRAX/patiententransfer/satz";

struct Aufbau {
    Installation inst;
    fs::path set = inst / ordner;
    explicit Aufbau(const transfer::Set& s) {
        transfer::mitExternenKennungen(inst);
        inst.datenverzeichnis("daten/PRAX", "PRAX");
        transfer::schreibe(inst, ordner, s);
    }
};

// The doctors' older salutation field: only this application's variant
// renames it before the rebuild, so only there the title survives.
TEST(Varianten, VersionFileChoosesTheVariantAndItsKey) {
    struct Fall {
        std::optional<std::string> version;
        const char* schluessel;     // key the set's patient table is encrypted with
        const char* titel;          // nox_arzt.a_titel afterwards
    };
    const std::vector<Fall> faelle = {
        {std::nullopt, transfer::tabellenschluessel, "Dr. med."},
        {"nox 4.8.1\r\n", transfer::tabellenschluessel, "Dr. med."},
        {"LYR 3.2\r\n", transfer::tabellenschluesselLyr, ""},
        {"lyr", transfer::tabellenschluesselLyr, ""},
        {" lyr 3.2", transfer::tabellenschluessel, "Dr. med."},
        {"version lyr", transfer::tabellenschluessel, "Dr. med."},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.version.value_or("(no Version file)"));
        Aufbau a({.patienten = {5, 7, 12}, .signatur = "PRAX", .version = f.version});
        transfer::verschluessele(a.set / "diabetik.dbf", f.schluessel);
        auto r = transfer::starte(a.inst, ordner);
        ASSERT_EQ(r.exit_code, 0) << r.err << a.inst.fehlertext();
        EXPECT_EQ(a.inst.fehlertext(), "");
        EXPECT_EQ(transfer::zahlen(a.set / "diabetik.dbf", "pat_nr"), (std::vector<int64_t>{999999, 999998, 999997}));
        EXPECT_EQ(transfer::texte(a.set / "nox_arzt.dbf", "a_titel"), (std::vector<std::string>{f.titel}));
        EXPECT_TRUE(a.inst.vorlagenkopien().empty());
    }
}

// A set of the sibling application needs no doctors table of its own: its
// steps do not rename the salutation, and the rebuild creates the table.
TEST(Varianten, SiblingSetWithoutDoctorsTable) {
    Aufbau a({.patienten = {5, 7}, .version = "lyr 3.2"});
    fs::remove(a.set / "nox_arzt.dbf");
    auto r = transfer::starte(a.inst, ordner);
    ASSERT_EQ(r.exit_code, 0) << r.err << a.inst.fehlertext();
    EXPECT_EQ(transfer::zahlen(a.set / "diabetik.dbf", "pat_nr"), (std::vector<int64_t>{999999, 999998}));
    EXPECT_TRUE(fs::exists(a.set / "nox_arzt.dbf"));
}

// Failures reach the entry: one error line in fehler.txt, exit status 1,
// the set left as far as the run got.
TEST(Varianten, FailuresEndTheRunWithOneErrorLine) {
    {
        SCOPED_TRACE("a set of the sibling application encrypted with this application's key");
        Aufbau a({.patienten = {5, 7}, .version = "lyr"});
        transfer::verschluessele(a.set / "diabetik.dbf", transfer::tabellenschluessel);
        const std::string vorher = testsupport::read_file(a.set / "diabetik.dbf");
        auto r = transfer::starte(a.inst, ordner);
        EXPECT_EQ(r.exit_code, 1);
        const std::string text = a.inst.fehlertext();
        ASSERT_TRUE(text.ends_with("\n\r")) << text;
        EXPECT_EQ(text.find('\n'), text.size() - 2) << text;
        EXPECT_NE(text.find("diabetik.dbf"), std::string::npos) << text;
        EXPECT_EQ(text.find(transfer::tabellenschluesselLyr), std::string::npos);
        EXPECT_EQ(testsupport::read_file(a.set / "diabetik.dbf"), vorher);
        // The template copy goes also when the run fails.
        EXPECT_TRUE(a.inst.vorlagenkopien().empty());
    }
    {
        SCOPED_TRACE("a delivered table missing in the release");
        Aufbau a({.patienten = {5, 7}});
        fs::remove(a.inst / "Update/daten/system/insultyp.dbf");
        auto r = transfer::starte(a.inst, ordner);
        EXPECT_EQ(r.exit_code, 1);
        const std::string text = a.inst.fehlertext();
        EXPECT_EQ(text.find('\n'), text.size() - 2) << text;
        EXPECT_NE(text.find("insultyp.dbf"), std::string::npos) << text;
        EXPECT_TRUE(a.inst.vorlagenkopien().empty());   // the driver was not created yet
        EXPECT_EQ(transfer::zahlen(a.set / "diabetik.dbf", "pat_nr"), (std::vector<int64_t>{5, 7}));
    }
    {
        SCOPED_TRACE("a transfer directory that does not exist");
        Installation inst;
        auto r = transfer::starte(inst, "daten/PRAX/patiententransfer/fehlt");
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(inst.fehlertext().find("fehlt\\ does not exist"), std::string::npos) << inst.fehlertext();
        EXPECT_FALSE(fs::exists(inst / "daten/PRAX/patiententransfer/fehlt"));
        EXPECT_TRUE(inst.vorlagenkopien().empty());
    }
}

}  // namespace
