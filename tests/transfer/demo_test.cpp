// The demo installation's transfer sets: after the update of the
// installation, both are taken over, and the independent engine reads their
// patients under the new numbers.
#include <gtest/gtest.h>

#include "support/tabellen.h"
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
        ASSERT_EQ(vorher, (std::vector<int64_t>{1, 2, 3}));
        auto r = testsupport::run(
            {testsupport::bin("noxupdate").string(), "patiententransfer", fixture::windows(set), "de-DE"}, root);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const char* script =
            "import dbf, sys, glob\n"
            "for name in ('diabetik', 'verlauf', 'diab_verw', 'cgmszuord'):\n"
            "    t = dbf.Table(sys.argv[1] + '/' + name + '.dbf'); t.open()\n"
            "    print(name, sorted(set(int(r.pat_nr) for r in t)))\n"
            "for name in sorted(glob.glob(sys.argv[1] + '/cgms/*.dbf')):\n"
            "    t = dbf.Table(name); t.open()\n"
            "    print('cgms', sorted(set(int(r.pat_nr) for r in t)))\n";
        auto py = testsupport::python(script, {(root / set).string()});
        ASSERT_EQ(py.exit_code, 0) << py.err;
        EXPECT_EQ(py.out,
                  "diabetik [999997, 999998, 999999]\n"
                  "verlauf [999997, 999998, 999999]\n"
                  "diab_verw [999998, 999999]\n"
                  "cgmszuord [999997, 999998, 999999]\n"
                  "cgms [999999]\ncgms [999998]\ncgms [999997]\n");

        // The set's first patient holds the older forms of master and visit
        // data: both transfer lists convert the visit codes and the tabs, this
        // application's list the master record and the examination days too.
        const char* alteFormen =
            "import dbf, sys\n"
            "d = dbf.Table(sys.argv[1] + '/diabetik.dbf'); d.open()\n"
            "p = [r for r in d if int(r.pat_nr) == 999999][0]\n"
            "print('grad_behin', int(p.grad_behin), 'checkval', int(p.checkval) != 0)\n"
            "v = dbf.Table(sys.argv[1] + '/verlauf.dbf'); v.open()\n"
            "b = [r for r in v if not dbf.is_deleted(r) and int(r.pat_nr) == 999999 and str(r.auf_dat) >= '2025-03-14']\n"
            "print('art', ' '.join(sorted(set(r.art.strip() for r in b))))\n"
            "print('tabs', sum('\\t' in (r.wbf_a1 or '') + (r.akut_krank or '') for r in b))\n";
        auto alt = testsupport::python(alteFormen, {(root / set).string()});
        ASSERT_EQ(alt.exit_code, 0) << alt.err;
        EXPECT_EQ(alt.out, "grad_behin 50 checkval True\nart A S W\ntabs 0\n");

        // A second transfer of the converted set changes none of its patient
        // tables (System\ starts again from the delivered tables every time).
        auto patiententabellen = [&] {
            auto stand = fixture::tabellenstand(root / set);
            std::erase_if(stand, [](const auto& t) { return t.first.starts_with("System/"); });
            return stand;
        };
        const auto erster = patiententabellen();
        auto nochmal = testsupport::run(
            {testsupport::bin("noxupdate").string(), "patiententransfer", fixture::windows(set), "de-DE"}, root);
        ASSERT_EQ(nochmal.exit_code, 0) << nochmal.err;
        EXPECT_EQ(fixture::unterschiede(erster, patiententabellen()), "");
    }
    EXPECT_EQ(fixture::fehlerOhneBerichte(root), "");
}

}  // namespace
