// The demo installation's transfer sets: after the update of the
// installation, both are taken over, and the independent engine reads their
// patients under the new numbers.
#include <gtest/gtest.h>

#include "transfer/transfer_set.h"

namespace {

namespace fs = std::filesystem;

TEST(DemoTransfer, BothSetsTakenOverAfterTheUpdate) {
    testsupport::TempDir dir;
    const fs::path root = dir / "demo";
    auto gebaut = testsupport::run({testsupport::bin("noxdemo").string(), root.string(), "--patients", "30", "--transfer"});
    ASSERT_EQ(gebaut.exit_code, 0) << gebaut.err;
    auto update = testsupport::run({testsupport::bin("noxupdate").string(), "update", "keineschlange", "de-DE"}, root);
    ASSERT_EQ(update.exit_code, 0) << update.err;
    for (const std::string set : {"daten/PRAX01/patiententransfer/satz_nox", "daten/PRAX01/patiententransfer/satz_lyr"}) {
        SCOPED_TRACE(set);
        const auto vorher = transfer::zahlen(root / set / "diabetik.dbf", "pat_nr");
        ASSERT_EQ(vorher.size(), 3u);
        auto r = testsupport::run(
            {testsupport::bin("noxupdate").string(), "patiententransfer", fixture::windows(set), "de-DE"}, root);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const char* script =
            "import dbf, sys, glob\n"
            "for name in ('diabetik', 'verlauf', 'cgmszuord'):\n"
            "    t = dbf.Table(sys.argv[1] + '/' + name + '.dbf'); t.open()\n"
            "    print(name, sorted(set(int(r.pat_nr) for r in t)))\n"
            "for name in sorted(glob.glob(sys.argv[1] + '/cgms/*.dbf')):\n"
            "    t = dbf.Table(name); t.open()\n"
            "    print('cgms', sorted(set(int(r.pat_nr) for r in t)))\n"
            "t = dbf.Table(sys.argv[1] + '/diab_verw.dbf'); t.open()\n"
            "print('diab_verw', all(999997 <= int(r.pat_nr) <= 999999 for r in t), len(t) > 0)\n";
        auto py = testsupport::python(script, {(root / set).string()});
        ASSERT_EQ(py.exit_code, 0) << py.err;
        EXPECT_EQ(py.out,
                  "diabetik [999997, 999998, 999999]\n"
                  "verlauf [999997, 999998, 999999]\n"
                  "cgmszuord [999997, 999998, 999999]\n"
                  "cgms [999999]\ncgms [999998]\ncgms [999997]\n"
                  "diab_verw True True\n");
    }
    EXPECT_FALSE(fs::exists(root / "fehler.txt"));
}

}  // namespace
