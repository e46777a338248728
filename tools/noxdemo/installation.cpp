/*
 * Builds a complete demo installation in one pass and reports which folders it wrote. The root is
 * checked and cleared first, then one set of keys is made and shared by the settings file, the
 * release, the clinics' data, the backups and the encryption. The later steps work on what the
 * earlier ones left on disk, so their order matters. The list of data directories gathered in the
 * report also drives the backup, encryption and transfer steps.
 */
#include "installation.h"

#include <algorithm>
#include <stdexcept>

#include "clinic.h"
#include "credentials.h"
#include "insulin_history.h"
#include "people.h"
#include "random.h"
#include "release.h"
#include "settings_file.h"
#include "transfer_set.h"

namespace noxdemo {

namespace fs = std::filesystem;

namespace {

// The entries of an installation root that the demo writes; --force
// replaces these and leaves everything else in the folder alone.
const std::vector<std::string> demo_entries = {"daten", "Update", "data_old", "temp",
                                               "fehler.txt", "noxupdate.ini", "dbfenc"};

void prepare_root(const Options& options) {
    const fs::path& dir = options.dir;
    if (fs::exists(dir) && !fs::is_directory(dir))
        throw std::runtime_error(dir.string() + " exists and is not a folder");
    fs::create_directories(dir);
    // A missing or empty folder is accepted without --force.
    if (fs::is_empty(dir)) return;
    if (!options.force)
        throw std::runtime_error(dir.string() + " is not empty (--force writes into it, replacing the demo's entries)");
    // Entries that do not exist are passed over, so a partly written root can be replaced too.
    for (const auto& entry : demo_entries) fs::remove_all(dir / entry);
}

bool copy_dbfenc(const fs::path& tool_dir, const fs::path& root) {
    fs::path built = tool_dir / "dbfenc";
    // Without a built tool the run goes on, and the report says false.
    if (!fs::is_regular_file(built)) return false;
    fs::copy_file(built, root / "dbfenc", fs::copy_options::overwrite_existing);
    return true;
}

}  // namespace

InstallationReport build_installation(const Options& options, const fs::path& tool_dir) {
    prepare_root(options);
    const fs::path& root = options.dir;
    // Parts fork from this by fixed numbers: 1 for the keys, 100 plus the clinic's index, 200 for
    // the transfer sets.
    const Random seed(options.seed);
    const People people;
    InstallationReport report;

    DemoKeys keys = make_demo_keys(seed.fork(1));
    write_settings_file(root / "noxupdate.ini", keys);
    write_release(root, keys);

    auto clinics = demo_clinics();
    if (options.legacy) {
        // The older single-directory layout: one clinic's data directly in daten\.
        write_clinic(root / "daten", {}, clinics.front(), options.patients, seed.fork(100), people, keys);
        report.data_directories.push_back("daten\\");
    } else {
        for (size_t i = 0; i < clinics.size(); ++i) {
            write_clinic(root / "daten" / clinics[i].signature, root / "temp" / "noximport" / clinics[i].signature,
                         clinics[i], options.patients, seed.fork(100 + i), people, keys);
            // Same order as `clinics`, since the backup loop pairs the two by index.
            report.data_directories.push_back("daten\\" + clinics[i].signature + "\\");
        }
    }
    // Made here so that it exists even with zero patients, when no backups are written.
    fs::create_directories(root / "data_old");
    // Backups of earlier releases that still hold the insulin therapy rows
    // the first patient of each clinic lost.
    if (options.patients > 0)
        for (size_t i = 0; i < report.data_directories.size(); ++i)
            write_insulin_history(root, below(root, report.data_directories[i]), clinics[i].signature,
                                  clinics[i].first_pat_nr, keys);
    fs::create_directories(root / "temp");
    report.dbfenc_copied = copy_dbfenc(tool_dir, root);
    // Comes after the insulin history, which still appends rows to the clinics' tables.
    if (options.encrypt) encrypt_tables(root, report.data_directories, keys.tabelle);
    if (options.transfer) {
        // A tenth of the patients within 3 to 50: 200 gives 20, 20 gives 3, 1000 gives 50.
        const int patients = std::clamp(options.patients / 10, 3, 50);
        for (const auto& set : write_transfer_sets(root, report.data_directories.front(), patients, seed.fork(200), people))
            report.transfer_sets.push_back(set.folder);
    }
    return report;
}

}  // namespace noxdemo
