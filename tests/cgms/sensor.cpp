/*
 * Supplies the sensor tests with table structures and rows to write, and reads the resulting
 * per-patient tables back through a separate Python engine. The field lists are constants that
 * live for the whole program, and one of them is built from another. lesung makes a row that fits
 * messwertFelder. lesungenJePatient runs the script kLeser on a data directory and turns its
 * printed lines into a map.
 */
#include "cgms/sensor.h"

#include <sstream>

#include "support/test_support.h"
#include "xbase/date.h"

namespace sensortest {

using namespace xbase;

const std::vector<FieldDef> auswertungFelder = {
    numeric_field("PAT_NR", 6),     date_field("AUF_DAT"),        char_field("TIR", 6),
    char_field("NIED_GLUK", 6),     char_field("SNIED_GLUK", 6),  char_field("ZNIED_GL", 6),
    char_field("HOCH_GL", 6),       numeric_field("RECH_GLN", 1), numeric_field("RECH_GL", 1),
    numeric_field("MITTELWERT", 7, 2), char_field("INDIKATION", 30), char_field("GERAET", 40)};
const std::vector<FieldDef> messwertFelder = {numeric_field("PAT_NR", 6), date_field("AUF_DAT"),
                                              char_field("SIGNATUR", 10), numeric_field("WERT", 5),
                                              logical_field("SCAN"), datetime_field("ZEITPUNKT"),
                                              char_field("GERAET", 30)};
// Must stay below messwertFelder: constants of one file are initialized from top to bottom, and
// this one copies that list before it adds two fields.
const std::vector<FieldDef> vorlageFelder = [] {
    std::vector<FieldDef> f = messwertFelder;
    f.push_back(char_field("EREIGNIS", 20));
    f.push_back(memo_field("NOTIZ"));
    return f;
}();
const std::vector<FieldDef> zuordnungFelder = {numeric_field("PAT_NR", 6), char_field("DATEINAME", 10)};
const std::vector<FieldDef> journalFelder = {char_field("BEZ", 25)};

// Minute 135 becomes 2:15; from 1440 on the hour would be 24 and outside the day.
fixture::Zeile lesung(int pat_nr, int minute, double wert, const std::string& geraet) {
    const Date tag = Date::from_ymd(2024, 3, 1);
    return {{"PAT_NR", pat_nr},
            {"AUF_DAT", tag},
            {"SIGNATUR", "KLINIK"},
            {"WERT", wert},
            {"SCAN", false},
            {"ZEITPUNKT", DateTime::from(tag, minute / 60, minute % 60)},
            {"GERAET", geraet}};
}

namespace {

// Prints a number and one token without blanks per live reading, such as "12 135:98"; the parser
// below splits at white space and relies on that.
const char* const kLeser = R"(
import dbf, os, sys
d = sys.argv[1]
z = dbf.Table(os.path.join(d, "cgmszuord.dbf")); z.open()
names = [(int(r.pat_nr), r.dateiname.strip()) for r in z if not dbf.is_deleted(r)]
z.close()
for pat, name in names:
    t = dbf.Table(os.path.join(d, "cgms", name + ".dbf")); t.open()
    for r in t:
        if not dbf.is_deleted(r):
            print("%d %d:%d" % (pat, r.zeitpunkt.hour * 60 + r.zeitpunkt.minute, int(r.wert)))
    t.close()
)";

}  // namespace

std::map<int, std::vector<std::string>> lesungenJePatient(const fs::path& daten) {
    auto r = testsupport::python(kLeser, {daten.string()});
    if (r.exit_code != 0) throw std::runtime_error("python3-dbf: " + r.err);
    std::map<int, std::vector<std::string>> je;
    std::istringstream zeilen(r.out);
    int pat;
    std::string lesung;
    while (zeilen >> pat >> lesung) je[pat].push_back(lesung);
    return je;
}

}  // namespace sensortest
