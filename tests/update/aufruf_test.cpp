// The command line of noxupdate: help, version and wrong usage are answered
// on their streams with their exit status, and write nothing.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/installation.h"

namespace {

namespace fs = std::filesystem;

using fixture::Installation;

// Describes the tree as a set of relative paths, with the size added for regular files: a
// fehler.txt of 12 bytes becomes "fehler.txt:12". Two equal sets mean that no entry came, went or
// changed its length; contents are not compared.
std::set<std::string> dateien(const fs::path& root) {
    std::set<std::string> liste;
    for (const auto& e : fs::recursive_directory_iterator(root))
        liste.insert(fs::relative(e.path(), root).string() + (e.is_regular_file() ? ":" + std::to_string(e.file_size()) : ""));
    return liste;
}

TEST(Aufruf, HelpVersionAndWrongUsageAnswerWithoutARun) {
    enum Strom { Aus, Fehler };
    struct Fall {
        std::vector<std::string> argumente;
        int exit;
        Strom strom;         // where the answer goes; the other stream stays empty
        std::string muster;  // what the answer holds
    };
    const std::string schlange = "file:nachrichten.txt";
    // The patterns are ECMAScript regular expressions: [^]* runs across line ends, which a dot
    // would not, and the escaped bar stands for itself. The run mode counts as an argument, so
    // update with queue, language and one more makes four.
    const std::vector<Fall> faelle = {
        {{"--help"}, 0, Aus, "usage: noxupdate update\\|patiententransfer[^]*update QUEUE LANGUAGE[^]*patiententransfer TRANSFER-DIRECTORY"},
        {{"-h"}, 0, Aus, "usage: noxupdate[^]*exit status"},
        {{"--version"}, 0, Aus, "noxupdate [0-9]+\\.[0-9]+\\.[0-9]+( \\(commit [0-9a-f]{12}(\\+changes)?\\))?\n"},
        {{"patiententransfer"}, 2, Fehler, "transfer directory is missing[^]*usage: noxupdate"},
        {{"update", schlange, "de-DE", "extra"}, 2, Fehler, "more than three arguments[^]*usage: noxupdate"},
        {{"patiententransfer", "daten\\KLINIK\\patiententransfer\\x", "de-DE", "extra"}, 2, Fehler, "more than three"},
        {{"--hilfe"}, 2, Fehler, "unknown run mode '--hilfe'[^]*usage: noxupdate"},
        {{}, 2, Fehler, "run mode is missing[^]*usage: noxupdate"},
    };
    Installation inst;
    inst.datenverzeichnis("daten/KLINIK", "KLINIK");
    // Taken once the data directory exists. The cases share this installation, so a file left by
    // one would also fail those after it.
    const auto vorher = dateien(inst.root());
    for (const Fall& fall : faelle) {
        std::string was;
        for (const auto& a : fall.argumente) was += " " + a;
        auto r = inst.starte(fall.argumente);
        EXPECT_EQ(r.exit_code, fall.exit) << was << "\n" << r.err;
        const std::string& antwort = fall.strom == Aus ? r.out : r.err;
        const std::string& anderer = fall.strom == Aus ? r.err : r.out;
        // A search, not a full match: other text may stand around the pattern, while the other
        // stream must be completely empty.
        EXPECT_TRUE(std::regex_search(antwort, std::regex(fall.muster))) << was << ":\n" << antwort;
        EXPECT_EQ(anderer, "") << was;
        EXPECT_EQ(dateien(inst.root()), vorher) << was;   // no fehler.txt, no messages, no data touched
        EXPECT_TRUE(inst.vorlagenkopien().empty()) << was;
    }
}

}  // namespace
