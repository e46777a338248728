// Decryption of a directory's tables before the update: dbfenc is started
// for every encrypted table, waited for, and the table checked afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/treiber.h"
#include "platform/paths.h"
#include "prozeduren/dbfcrypt.h"

namespace {

using namespace fixture;
using namespace xbase;

unsigned char erstesByte(const fs::path& p) { return static_cast<unsigned char>(testsupport::read_file(p).at(0)); }

struct Verzeichnis {
    testsupport::TempDir dir;
    fs::path daten = dir / "daten";
    Verzeichnis() {
        tabelle(daten / "diabetik.dbf", {numeric_field("PAT_NR", 6), char_field("NAME", 30), memo_field("NOTIZ")},
                {{{"PAT_NR", 1}, {"NAME", "Meier"}, {"NOTIZ", "Fusspflege alle vier Wochen"}}});
        tabelle(daten / "verlauf.dbf", {numeric_field("PAT_NR", 6), date_field("AUF_DAT")},
                {{{"PAT_NR", 1}, {"AUF_DAT", Date::from_ymd(2024, 2, 3)}}});
        tabelle(daten / "licence.dbf", {char_field("VERSION", 12)}, {{{"VERSION", "8.7.3"}}});
        tabelle(daten / "system/login.dbf", {char_field("NUTZER", 20)}, {{{"NUTZER", "praxis"}}});
    }
    std::string pfad() const { return platform::to_windows(daten) + "\\"; }
};

// A program standing in for dbfenc in the installation root: notes that it
// was started and exits with `ende`.
void ersatzprogramm(const fs::path& root, int ende) {
    const fs::path p = root / "dbfenc";
    testsupport::write_file(p, "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/gestartet.txt\"\nexit " +
                                   std::to_string(ende) + "\n");
    fs::permissions(p, fs::perms::owner_all);
}

TEST(Dbfcrypt, DecryptsEveryEncryptedTableAndLeavesTheOthers) {
    Verzeichnis v;
    verschluessele(v.daten / "diabetik.dbf");
    verschluessele(v.daten / "licence.dbf");        // never handed to dbfenc
    verschluessele(v.daten / "system/login.dbf");   // sub-folders are not visited
    const std::string verlaufVorher = testsupport::read_file(v.daten / "verlauf.dbf");
    ASSERT_NE(erstesByte(v.daten / "diabetik.dbf"), 0x30);
    {
        ImVerzeichnis im(v.dir.path());   // no dbfenc in this root: the one beside the program
        dbfcrypt(v.pfad(), kTabellenschluessel);
    }
    EXPECT_EQ(erstesByte(v.daten / "diabetik.dbf"), 0x30);
    EXPECT_EQ(testsupport::read_file(v.daten / "verlauf.dbf"), verlaufVorher);
    EXPECT_NE(erstesByte(v.daten / "licence.dbf"), 0x30);
    EXPECT_NE(erstesByte(v.daten / "system/login.dbf"), 0x30);
    auto r = testsupport::python("import dbf,sys\nt=dbf.Table(sys.argv[1]); t.open()\nprint(t[0].name.strip(), t[0].notiz.strip())\n",
                                 {(v.daten / "diabetik.dbf").string()});
    EXPECT_EQ(r.out, "Meier Fusspflege alle vier Wochen\n") << r.err;
}

TEST(Dbfcrypt, WrongKeyNamesTheTableAndChangesNothing) {
    Verzeichnis v;
    verschluessele(v.daten / "diabetik.dbf");
    verschluessele(v.daten / "verlauf.dbf");
    const auto vorher = dateistand(v.daten);
    const std::string falsch = "Falscher-Schluessel-0123456789ABCDE";
    try {
        ImVerzeichnis im(v.dir.path());
        dbfcrypt(v.pfad(), falsch);
        FAIL() << "a wrong key must fail";
    } catch (const std::exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("diabetik.dbf"), std::string::npos) << text;
        EXPECT_EQ(text.find(falsch), std::string::npos) << "the key never appears in a message";
    }
    EXPECT_EQ(dateistand(v.daten), vorher);
}

// The key is checked without writing anything: the right key leaves the
// directory encrypted as it was, a wrong one fails naming the table, and a directory without
// encrypted tables never asks for the key.
TEST(Dbfcrypt, KeyIsCheckedBeforeAnythingChanges) {
    Verzeichnis v;
    ImVerzeichnis im(v.dir.path());
    bool gefragt = false;
    pruefeSchluessel(v.pfad(), [&] { gefragt = true; return std::string(kTabellenschluessel); });
    EXPECT_FALSE(gefragt) << "all tables plain";

    verschluessele(v.daten / "diabetik.dbf");
    verschluessele(v.daten / "verlauf.dbf");
    const auto vorher = dateistand(v.daten);
    EXPECT_NO_THROW(pruefeSchluessel(v.pfad(), [] { return std::string(kTabellenschluessel); }));
    EXPECT_EQ(dateistand(v.daten), vorher);
    const std::string falsch = "Falscher-Schluessel-0123456789ABCDE";
    try {
        pruefeSchluessel(v.pfad(), [&] { return falsch; });
        FAIL() << "a wrong key must fail";
    } catch (const std::exception& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find(".dbf"), std::string::npos) << text;
        EXPECT_EQ(text.find(falsch), std::string::npos) << "the key never appears in a message";
    }
    EXPECT_EQ(dateistand(v.daten), vorher);
}

TEST(Dbfcrypt, StartsTheRootsProgramAndOnlyForEncryptedTables) {
    Verzeichnis v;
    ersatzprogramm(v.dir.path(), 0);
    {
        ImVerzeichnis im(v.dir.path());
        dbfcrypt(v.pfad(), kTabellenschluessel);   // all plain: nothing is started
    }
    EXPECT_FALSE(fs::exists(v.dir / "gestartet.txt"));

    verschluessele(v.daten / "verlauf.dbf");
    {
        ImVerzeichnis im(v.dir.path());
        // The stand-in reports success but leaves the table encrypted: that is a failure.
        EXPECT_THROW(dbfcrypt(v.pfad(), kTabellenschluessel), std::exception);
    }
    ASSERT_TRUE(fs::exists(v.dir / "gestartet.txt")) << "the installation root's dbfenc is the one started";
    EXPECT_NE(testsupport::read_file(v.dir / "gestartet.txt").find("verlauf.dbf"), std::string::npos);
}

TEST(Dbfcrypt, PlainTablesOfOlderTypesAreAccepted) {
    Verzeichnis v;
    // A dBase III table (type byte 0x03) written by the independent engine.
    auto r = testsupport::python("import dbf,sys\nt=dbf.Table(sys.argv[1],'name C(10)',dbf_type='db3'); t.open(dbf.READ_WRITE)\nt.append(('x',))\nt.close()\n",
                                 {(v.daten / "alt.dbf").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(erstesByte(v.daten / "alt.dbf"), 0x03);
    const std::string vorher = testsupport::read_file(v.daten / "alt.dbf");
    {
        ImVerzeichnis im(v.dir.path());
        dbfcrypt(v.pfad(), kTabellenschluessel);
    }
    EXPECT_EQ(testsupport::read_file(v.daten / "alt.dbf"), vorher);
}


// A program in the installation root that notes how many arguments it was
// given and hands them to the real dbfenc; with `einzeln` it refuses more
// than one table, as a dbfenc of one table per call does.
void protokollierendesProgramm(const fs::path& root, bool einzeln) {
    const fs::path p = root / "dbfenc";
    testsupport::write_file(p, std::string("#!/bin/sh\n") + (einzeln ? "[ $# -eq 3 ] || exit 2\n" : "") +
                                   "echo $# >> \"$(dirname \"$0\")/aufrufe.txt\"\nexec \"" +
                                   testsupport::bin("dbfenc").string() + "\" \"$@\"\n");
    fs::permissions(p, fs::perms::owner_all);
}

// The encrypted tables of a folder go to one dbfenc; one that takes a
// single table per call is started once per table.
TEST(Dbfcrypt, OneCallForTheTablesOfAFolder) {
    for (const bool einzeln : {false, true}) {
        Verzeichnis v;
        protokollierendesProgramm(v.dir.path(), einzeln);
        verschluessele(v.daten / "diabetik.dbf");
        verschluessele(v.daten / "verlauf.dbf");
        {
            ImVerzeichnis im(v.dir.path());
            dbfcrypt(v.pfad(), kTabellenschluessel);
        }
        EXPECT_EQ(erstesByte(v.daten / "diabetik.dbf"), 0x30);
        EXPECT_EQ(erstesByte(v.daten / "verlauf.dbf"), 0x30);
        EXPECT_EQ(testsupport::read_file(v.dir / "aufrufe.txt"), einzeln ? "3\n3\n" : "4\n")
            << "two tables, the key and the mode";
        EXPECT_EQ(lese(v.daten / "diabetik.dbf")[0].at("notiz"), "Fusspflege alle vier Wochen");
    }
}

}  // namespace
