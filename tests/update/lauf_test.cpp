// The entry: run modes, exit status, the error line in fehler.txt, and what
// a failed run leaves behind.
#include <gtest/gtest.h>

#include <regex>

#include "einstieg/noxupdate.h"
#include "support/installation.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;
using xbase::Table;

// The fixture writes 4.8.1 into record 1, so this value after a run means the directory was not
// stamped.
std::string stand(const Installation& inst, const std::string& ordner) {
    Table t = Table::open(inst / ordner / "version.dbf");
    return t.record(1).text("VERSION");
}

// Each case gets a fresh installation, so an update from one case cannot hide a refusal in the
// next. Case is ignored, but blanks are not trimmed: "UPDATE" runs while "update " ends with
// status 2.
TEST(Lauf, ModeIsComparedLowerCasedAndExactly) {
    struct Fall {
        std::vector<std::string> argumente;
        int exit;
        bool laeuft;
    };
    const std::vector<Fall> faelle = {
        // Capitals run; so do the queue names that switch messages off.
        {{"UPDATE", "", "de-DE"}, 0, true},
        {{"Update", "KeineSchlange", "de-DE"}, 0, true},
        {{"update", "keineschlange:/x", "de-AT"}, 0, true},
        {{"update ", "", "de-DE"}, 2, false},
        {{" update", "", "de-DE"}, 2, false},
        {{"aktualisierung", "", "de-DE"}, 2, false},
        {{}, 2, false},
    };
    for (const Fall& fall : faelle) {
        Installation inst;
        inst.datenverzeichnis("daten/KLINIK", "KLINIK");
        auto r = inst.starte(fall.argumente);
        // The case without arguments has no element 0 to name, hence the placeholder in the
        // failure output.
        const std::string was = fall.argumente.empty() ? "(none)" : "'" + fall.argumente[0] + "'";
        EXPECT_EQ(r.exit_code, fall.exit) << was << r.err;
        EXPECT_EQ(stand(inst, "daten/KLINIK"), fall.laeuft ? inst.releaseVersion() : "4.8.1") << was;
        EXPECT_EQ(inst.fehlertext(), "") << was;
        EXPECT_TRUE(inst.vorlagenkopien().empty()) << was;   // made and deleted, or never made
        if (fall.exit == 2) {
            // A refused call explains itself on the error stream only and leaves the data
            // directory without the cgms folder.
            EXPECT_NE(r.err.find("usage"), std::string::npos) << was;
            EXPECT_EQ(r.out, "") << was;
            EXPECT_FALSE(fs::exists(inst / "daten/KLINIK/cgms")) << was;
        }
    }
}

// On Linux /dev/full can be opened but fails every write with "no space left", so the run gets
// past opening the queue and fails at sending. In the expression "." does not match LF or CR, so
// {2} together with regex_match demands exactly two lines.
TEST(Lauf, QueueThatFailsOnSendingEndsTheUpdateWithTwoErrorLines) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    auto r = inst.starte({"update", "file:/dev/full", "de-DE"});
    EXPECT_EQ(r.exit_code, 1);
    // The step's failure, then the failure to send it under "fehler".
    EXPECT_TRUE(std::regex_match(inst.fehlertext(), std::regex(R"((.+ \(100\) - [A-Za-z_]+ \([0-9]+\)\n\r){2})")))
        << inst.fehlertext();
    EXPECT_EQ(stand(inst, "daten/KLINIK"), "4.8.1");
    EXPECT_FALSE(fs::exists(inst / "daten/KLINIK/cgms"));
}

TEST(Lauf, MissingLanguageEndsTheRunBeforeAnyDataDirectory) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // The second run is what shows that fehler.txt is appended to and not replaced.
    for (int lauf = 1; lauf <= 2; ++lauf) {
        auto r = inst.starte({"update", "file:" + (inst / "nachrichten.txt").string()});
        EXPECT_EQ(r.exit_code, 1);
    }
    // One line per failed run, each ended by LF CR, appended to earlier ones.
    const std::string text = inst.fehlertext();
    // In the raw string \n\r reaches the regex engine as escapes for LF and CR. The code 2 and the
    // name setzesprache are fixed, while the last number may be any.
    const std::string zeile = R"(the language argument is missing \(2\) - setzesprache \([0-9]+\)\n\r)";
    EXPECT_TRUE(std::regex_match(text, std::regex("(" + zeile + "){2}"))) << text;
    EXPECT_EQ(stand(inst, "daten/KLINIK"), "4.8.1");
    EXPECT_FALSE(fs::exists(inst / "daten/KLINIK/cgms"));
    // The file queue was named in the call, so an empty list means that no message was written
    // before the run failed.
    EXPECT_TRUE(inst.nachrichten().empty());
    // The template copy goes on every path, also when the run fails.
    EXPECT_TRUE(inst.vorlagenkopien().empty());
}

TEST(Lauf, MissingReleaseTemplatesAreAFailureOfTheCreation) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // Has to come after the constructor, which creates these templates. The data directory stays
    // complete, so the failure can only stem from the missing release.
    fs::remove_all(inst / "Update");
    auto r = inst.starte({"update", "", "de-DE"});
    EXPECT_EQ(r.exit_code, 1);
    // Function name and both numbers are left open; the line only has to mention Update and keep
    // the common form.
    EXPECT_TRUE(std::regex_match(inst.fehlertext(), std::regex(R"(.*Update.* \([0-9]+\) - [A-Za-z_]+ \([0-9]+\)\n\r)")))
        << inst.fehlertext();
    EXPECT_TRUE(inst.vorlagenkopien().empty());
    EXPECT_EQ(stand(inst, "daten/KLINIK"), "4.8.1");
}

TEST(Lauf, QueueThatCannotBeOpenedUpdatesNothing) {
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // Without the "file:" prefix the argument is the name of a message queue. Unlike the failure
    // on sending, this one yields a single line, and it names startequeue.
    auto r = inst.starte({"update", "/noxtest-keine-solche-schlange", "de-DE"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(std::regex_match(inst.fehlertext(), std::regex(R"(.+ \(100\) - startequeue \([0-9]+\)\n\r)")))
        << inst.fehlertext();
    EXPECT_EQ(stand(inst, "daten/KLINIK"), "4.8.1");
    EXPECT_TRUE(inst.vorlagenkopien().empty());
}

// Calls istLYRTransfer in the test process, without an installation. The cases show a comparison
// of the beginning, regardless of case: "Lyrix" counts, " lyr" with a leading blank does not.
TEST(Lauf, TransferVariantFollowsTheVersionFile) {
    testsupport::TempDir dir;
    const std::string set = (dir / "set").string();
    fs::create_directories(set);
    // Must stay ahead of the loop, whose first pass creates the Version file.
    EXPECT_FALSE(istLYRTransfer(set));   // no Version file: this application's own data
    struct Fall {
        std::string text;
        bool lyr;
    };
    for (const Fall& f : std::vector<Fall>{{"LYR 3.4", true}, {"lyr", true}, {"Lyrix", true},
                                           {" lyr", false}, {"nox lyr", false}, {"", false}}) {
        testsupport::write_file(dir / "set/Version", f.text);
        EXPECT_EQ(istLYRTransfer(set), f.lyr) << "'" << f.text << "'";
        // A folder given with a trailing backslash has to lead to the same Version file.
        EXPECT_EQ(istLYRTransfer(set + "\\"), f.lyr) << "'" << f.text << "'";
    }
}

}  // namespace
