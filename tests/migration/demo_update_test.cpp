// A whole update of a demo installation with the real programs: every
// table afterwards passes the engine's check and reads with the independent
// engine, and a second update changes no table.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/treiber.h"

namespace migration {
namespace {

using namespace fixture;

std::vector<fs::path> alleTabellen(const fs::path& ordner) {
    std::vector<fs::path> tabellen;
    for (const auto& e : fs::recursive_directory_iterator(ordner)) {
        std::string endung = e.path().extension().string();
        std::transform(endung.begin(), endung.end(), endung.begin(), ::tolower);
        if (e.is_regular_file() && endung == ".dbf") tabellen.push_back(e.path());
    }
    std::sort(tabellen.begin(), tabellen.end());
    return tabellen;
}

// Every record and the structure of every table, as dbftool shows them.
std::string inhalt(const fs::path& daten) {
    std::string alles;
    for (const auto& t : alleTabellen(daten)) {
        alles += "== " + fs::relative(t, daten).string() + "\n";
        for (const char* befehl : {"structure", "dump"}) {
            auto r = testsupport::run({testsupport::bin("dbftool").string(), befehl, t.string()});
            alles += r.out;
        }
    }
    return alles;
}

TEST(DemoUpdate, AlleTabellenSindGesundUndEinZweitesUpdateAendertNichts) {
    testsupport::TempDir dir;
    const fs::path root = dir / "inst";
    auto demo = testsupport::run({testsupport::bin("noxdemo").string(), root.string(), "--patients", "40"});
    ASSERT_EQ(demo.exit_code, 0) << demo.out << demo.err;
    auto update = [&] {
        return testsupport::run({testsupport::bin("noxupdate").string(), "update", "keineschlange", "de-DE"}, root);
    };
    auto erstes = update();
    ASSERT_EQ(erstes.exit_code, 0) << erstes.out << erstes.err << testsupport::read_file(root / "fehler.txt");

    const auto tabellen = alleTabellen(root / "daten");
    ASSERT_GT(tabellen.size(), 20u);
    for (const auto& t : tabellen) EXPECT_EQ(pruefe(t), "") << t;

    // The independent engine reads every record of every table.
    static const char* skript = R"(
import sys, dbf
fehler = 0
for p in sys.argv[1:]:
    try:
        t = dbf.Table(p, codepage='cp1252'); t.open(dbf.READ_ONLY)
        for rec in t:
            for name in t.field_names: rec[name]
        t.close()
    except Exception as e:
        fehler += 1; print(p, e)
sys.exit(1 if fehler else 0)
)";
    std::vector<std::string> pfade;
    for (const auto& t : tabellen) pfade.push_back(t.string());
    auto gelesen = testsupport::python(skript, pfade);
    EXPECT_EQ(gelesen.exit_code, 0) << gelesen.out << gelesen.err;

    // What the structure migration promises on the demo's older data.
    for (const auto& sig : {"PRAX01", "KLIN02"}) {
        const fs::path daten = root / "daten" / sig;
        EXPECT_FALSE(fs::exists(daten / "zus_filt.dbf")) << sig;
        auto verwandt = feldnamen(daten / "verwandt.dbf");
        EXPECT_NE(std::find(verwandt.begin(), verwandt.end(), "VER_GROSE"), verwandt.end());
        auto arzt = feldnamen(daten / "nox_arzt.dbf");
        EXPECT_NE(std::find(arzt.begin(), arzt.end(), "A_TITEL"), arzt.end());
        // Values of fields whose older names held German letters survive.
        const auto augen = pythonLiest(daten / "vincent.dbf");
        ASSERT_EQ(augen.size(), 2u) << sig;
        EXPECT_TRUE(augen[0].ends_with("|auf_dat=2022-03-14|grose=172|nuchtern=98|fuse_jn=j")) << augen[0];
        EXPECT_TRUE(augen[1].ends_with("|auf_dat=2023-01-09|grose=165|nuchtern=121|fuse_jn=n")) << augen[1];
        // Staged import patients got the columns of their assignment.
        auto importiert = feldnamen(daten / "import" / "diabetik.dbf");
        EXPECT_NE(std::find(importiert.begin(), importiert.end(), "ZUGEORDART"), importiert.end());
        auto verlauf = xbase::Table::open(daten / "verlauf.dbf");
        EXPECT_TRUE(verlauf.has_tag("auf_dat"));
        for (auto r : verlauf.records()) EXPECT_FALSE(r.deleted());
    }

    const std::string vorher = inhalt(root / "daten");
    auto zweites = update();
    ASSERT_EQ(zweites.exit_code, 0) << testsupport::read_file(root / "fehler.txt");
    EXPECT_EQ(inhalt(root / "daten"), vorher);
}

}  // namespace
}  // namespace migration
