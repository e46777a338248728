// The names of a folder's files as the sensor steps list cgms\: the same
// names in the same order as the full listing, whatever kind each entry is.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/file_names.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> namenDerListe(const std::string& ordner, const std::string& maske) {
    std::vector<std::string> namen;
    for (const platform::Entry& e : platform::list(ordner, maske, platform::ListKind::Files)) namen.push_back(e.name);
    return namen;
}

TEST(Dateinamen, SameNamesAndOrderAsTheListingOfFiles) {
    testsupport::TempDir tmp;
    const fs::path d = tmp.path() / "cgms";
    for (const char* datei : {"_b0000001.dbf", "_B0000001.CDX", "_a0000002.DBF", "Z.dbf", "notiz.txt", ".versteckt.dbf",
                              "\xC3\xA4rger.dbf", "\xC3\x84pfel.dbf", "ohnepunkt"})
        testsupport::write_file(d / datei, "12345");
    fs::create_directories(d / "ordner.dbf");
    fs::create_symlink(d / "Z.dbf", d / "verweis.dbf");                 // a link to a file counts as a file
    fs::create_symlink(d / "ordner.dbf", d / "ordnerverweis.dbf");      // a link to a folder does not
    fs::create_symlink(d / "fehlt.dbf", d / "ins_leere.dbf");           // a dangling link counts as itself
    for (const std::string maske : {"*", "*.dbf", "*.DBF", "*.*", "_?0000001.*", "*."}) {
        SCOPED_TRACE(maske);
        EXPECT_EQ(platform::file_names(d.string(), maske), namenDerListe(d.string(), maske));
    }
    const std::vector<std::string> dbf = platform::file_names(d.string(), "*.dbf");
    EXPECT_EQ(std::set<std::string>(dbf.begin(), dbf.end()),
              (std::set<std::string>{"_a0000002.DBF", "_b0000001.dbf", "ins_leere.dbf", "verweis.dbf", "Z.dbf",
                                     "\xC3\x84pfel.dbf", "\xC3\xA4rger.dbf"}));
    EXPECT_TRUE(platform::file_names((tmp.path() / "gibt_es_nicht").string()).empty());
}

}  // namespace
