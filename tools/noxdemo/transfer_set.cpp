/*
 * Builds two folders of patient tables below a data directory and reports the folder, version and
 * patient count of each. write_set makes one folder from a SetProfile: the patient tables come
 * first, their numbers are read back from disk, and the tables of relatives and sensors are built
 * on those numbers. The random generator is forked per set and again per part.
 */
#include "transfer_set.h"

#include <fmt/format.h>

#include "patients.h"
#include "platform/files.h"
#include "release.h"
#include "release_content.h"
#include "schema.h"
#include "table_writer.h"

namespace noxdemo {

namespace fs = std::filesystem;
using xbase::Date;
using xbase::DateTime;

namespace {

// Returns the numbers in record order, read from the written table, so the tables that follow
// refer to patients that are really in the set.
std::vector<int> patient_numbers(const fs::path& set) {
    std::vector<int> numbers;
    xbase::Table diabetik = xbase::Table::open(set / "diabetik.dbf");
    for (xbase::Record r : diabetik.records()) numbers.push_back(static_cast<int>(r.integer("pat_nr")));
    return numbers;
}

// Siblings of the first two patients know each other as relatives inside
// the set; every third patient has a relative outside it.
void write_relatives(const fs::path& set, const std::vector<int>& numbers, const std::string& signature) {
    std::vector<Row> rows;
    // The relation is stored once in each direction; with fewer than two patients there is no pair
    // to write.
    if (numbers.size() >= 2) {
        rows.push_back({{"pat_nr", numbers[0]}, {"verw_nr", numbers[1]}, {"beziehung", "Geschwister"},
                        {"intern", true}, {"signatur", signature}});
        rows.push_back({{"pat_nr", numbers[1]}, {"verw_nr", numbers[0]}, {"beziehung", "Geschwister"},
                        {"intern", true}, {"signatur", signature}});
    }
    // With seven patients, indexes 0, 3 and 6 get the relatives 1, 2 and 3. Such a number can
    // equal one used in the set, and intern = false tells the two apart.
    for (size_t i = 0; i < numbers.size(); i += 3)
        rows.push_back({{"pat_nr", numbers[i]}, {"verw_nr", static_cast<int>(i / 3 + 1)}, {"beziehung", "Mutter"},
                        {"intern", false}, {"signatur", signature}});
    write_table(set / "diab_verw.dbf", release_table("diab_verw"), Form::Release, rows);
}

// One sensor table per patient for the first few patients, a reading every
// quarter of an hour for a morning.
void write_sensor_tables(const fs::path& set, const std::vector<int>& numbers, const std::string& signature,
                         Random rnd) {
    std::vector<Row> assignment;
    const TableDef& sensor = release_table("cgmsmesswert");
    for (size_t i = 0; i < numbers.size() && i < 3; ++i) {
        // Signature "EXT03" and patient 12 give "_E00000012". The assignment table stores this
        // name without the extension that the file gets below.
        const std::string name = fmt::format("_{}{:08d}", signature.substr(0, 1), numbers[i]);
        assignment.push_back({{"pat_nr", numbers[i]}, {"dateiname", name}});
        std::vector<Row> readings;
        // Sixteen quarter hours run from 06:00 to 09:45; q = 5, for example, is 07:15.
        for (int q = 0; q < 16; ++q)
            readings.push_back({{"pat_nr", numbers[i]}, {"auf_dat", Date::from_ymd(2026, 4, 14)},
                                {"zeitpunkt", DateTime::from(Date::from_ymd(2026, 4, 14), 6 + q / 4, (q % 4) * 15)},
                                {"wert", rnd.between(70, 190)}, {"geraet", "Sensor"}, {"signatur", signature}});
        fs::create_directories(set / "cgms");
        write_table(set / "cgms" / (name + ".dbf"), sensor, Form::Release, readings);
    }
    // Written even when there are no patients; the cgms folder is then not created.
    write_table(set / "cgmszuord.dbf", release_table("cgmszuord"), Form::Release, assignment);
}

// What sets one data set apart from the other; the number of patients is passed separately, being
// the same for both.
struct SetProfile {
    std::string name, version, signature;
    bool with_settings;   // diction.dbf and einheitdef.dbf at the top level
};

TransferSet write_set(const fs::path& root, const std::string& parent, const SetProfile& profile, int patients,
                      Random rnd, const People& people) {
    // No separator is inserted after parent, so a non-empty parent must end in a backslash. The
    // result keeps its own trailing backslash and is returned to the caller as it stands.
    const std::string folder = parent + "patiententransfer\\" + profile.name + "\\";
    const fs::path set = below(root, folder);
    fs::create_directories(set);
    write_patient_tables(set, profile.signature, 1, patients, rnd.fork(1), people);
    // Must follow write_patient_tables, which leaves the diabetik.dbf that is opened here.
    const std::vector<int> numbers = patient_numbers(set);
    write_relatives(set, numbers, profile.signature);
    write_sensor_tables(set, numbers, profile.signature, rnd.fork(2));
    if (profile.with_settings) {
        write_table(set / "diction.dbf", release_table("diction"), Form::Older,
                    {{{"signatur", profile.signature}, {"klinname", "Diabeteszentrum Nord"}, {"land", "D"}}});
        write_table(set / "einheitdef.dbf", release_table("einheitdef"), Form::Older,
                    {{{"datum", Date::from_ymd(2016, 2, 1)}, {"param", "bz"}, {"einheit", "mg/dl"},
                      {"stellen", "999"}, {"signatur", profile.signature}}});
    }
    // The line end goes only into the file; the returned version has none. The returned count is
    // that of the records read back, not the number asked for.
    platform::write_text((set / "Version").string(), profile.version + "\r\n");
    return {folder, profile.version, static_cast<int>(numbers.size())};
}

}  // namespace

std::vector<TransferSet> write_transfer_sets(const fs::path& root, const std::string& data_directory, int patients,
                                             const Random& rnd, const People& people) {
    const std::vector<SetProfile> profiles = {
        {"satz_nox", std::string("nox ") + older_version, "EXT03", true},
        {"satz_lyr", "lyr 3.2.0", "LYR", false},
    };
    std::vector<TransferSet> sets;
    // The fork number follows the position in the list, so reordering the profiles gives them
    // other random streams. The results come back in list order.
    for (size_t i = 0; i < profiles.size(); ++i)
        sets.push_back(write_set(root, data_directory, profiles[i], patients, rnd.fork(i + 1), people));
    return sets;
}

}  // namespace noxdemo
