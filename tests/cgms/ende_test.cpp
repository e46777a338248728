// Whole updates of a demo installation whose clinics kept their sensor
// readings in the legacy table: afterwards every reading is found once in
// its patient's table (read through the independent engine), also when the
// first run was killed during the split and the update was run again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/abbruch.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Per data directory and patient: the distinct readings (time and value,
// range markers in their current form) and how many readings there are.
const char* const kLegacy = R"(
import dbf, glob, hashlib, os, sys
marks = {1: 39, 2001: 401}
for d in sorted(glob.glob(os.path.join(sys.argv[1], "daten", "*", ""))):
    p = os.path.join(d, "cgmsmesswert.dbf")
    if not os.path.exists(p):
        continue
    t = dbf.Table(p); t.open()
    per = {}
    for r in t:
        if not dbf.is_deleted(r):
            per.setdefault(int(r.pat_nr), set()).add((r.zeitpunkt.isoformat(), marks.get(int(r.wert), int(r.wert))))
    t.close()
    for pat in sorted(per):
        print(os.path.basename(d[:-1]), pat, len(per[pat]), len(per[pat]), hashlib.md5(repr(sorted(per[pat])).encode()).hexdigest())
)";
const char* const kAufgeteilt = R"(
import dbf, glob, hashlib, os, sys
for d in sorted(glob.glob(os.path.join(sys.argv[1], "daten", "*", ""))):
    z = os.path.join(d, "cgmszuord.dbf")
    if not os.path.exists(z) or os.path.exists(os.path.join(d, "cgmsmesswert.dbf")):
        continue
    t = dbf.Table(z); t.open()
    names = [(int(r.pat_nr), r.dateiname.strip()) for r in t if not dbf.is_deleted(r)]
    t.close()
    per, count = {}, {}
    for pat, name in names:
        s = dbf.Table(os.path.join(d, "cgms", name + ".dbf")); s.open()
        for r in s:
            if not dbf.is_deleted(r):
                per.setdefault(pat, set()).add((r.zeitpunkt.isoformat(), int(r.wert)))
                count[pat] = count.get(pat, 0) + 1
        s.close()
    for pat in sorted(per):
        print(os.path.basename(d[:-1]), pat, len(per[pat]), count[pat], hashlib.md5(repr(sorted(per[pat])).encode()).hexdigest())
)";

std::string lies(const char* skript, const fs::path& root) {
    auto r = testsupport::python(skript, {root.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// Runs the update in `root`, killed once its queue file holds `bis` (when given).
int update(const fs::path& root, const std::string& bis = {}) {
    std::function<bool(const std::string&)> abbrechen;
    if (!bis.empty()) abbrechen = [bis](const std::string& text) { return text.find(bis) != std::string::npos; };
    return fixture::starteUpdate(root, abbrechen);
}

TEST(Sensordaten, EveryReadingOnceAfterTheUpdateAndAfterAKillDuringTheSplit) {
    testsupport::TempDir vorlage;
    auto gebaut = testsupport::run({testsupport::bin("noxdemo").string(), (vorlage / "inst").string(), "--patients", "16"});
    ASSERT_EQ(gebaut.exit_code, 0) << gebaut.err;
    const std::string erwartet = lies(kLegacy, vorlage / "inst");
    ASSERT_FALSE(erwartet.empty());

    for (bool abbruch : {false, true}) {
        SCOPED_TRACE(abbruch ? "killed during the split, run again" : "one run");
        testsupport::TempDir dir;
        fs::copy(vorlage / "inst", dir / "inst", fs::copy_options::recursive);
        const fs::path root = dir / "inst";
        if (abbruch) update(root, "wbSensordatenAufteilen");
        ASSERT_EQ(update(root), 0) << testsupport::read_file(root / "fehler.txt");
        EXPECT_EQ(lies(kAufgeteilt, root), erwartet);
    }
}

}  // namespace
