// Patient-transfer data sets for the demo: what the application places in a
// data directory's patiententransfer\ folder when a clinic takes patients
// over from another installation or from the sibling application.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "people.h"
#include "random.h"

namespace noxdemo {

struct TransferSet {
    std::string folder;    // Windows form, relative to the installation root
    std::string version;   // first line of its Version file
    int patients = 0;
};

// Writes two sets below `data_directory` (Windows form, relative to `root`)
// + "patiententransfer\": "satz_nox", exported by another clinic's
// installation of this application (with its settings and unit tables at
// the top level), and "satz_lyr", exported by the sibling application
// (Version file beginning with "lyr"). Both hold `patients` patients in the
// older release's tables, numbered from 1 so that they collide with the
// receiving clinic's numbers, relatives of which one is a patient of the
// set, and sensor tables in cgms\ listed in cgmszuord. The sets are
// plain: the update of the data directory that holds them re-indexes its
// sub-folders, and an encrypted table there would end that update.
std::vector<TransferSet> write_transfer_sets(const std::filesystem::path& root, const std::string& data_directory,
                                             int patients, const Random& rnd, const People& people);

}  // namespace noxdemo
