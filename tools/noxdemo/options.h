// Command line of noxdemo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace noxdemo {

struct Options {
    std::filesystem::path dir;
    int patients = 200;      // per data directory
    bool legacy = false;     // one data set directly in daten\ instead of signature folders
    uint64_t seed = 1;
    bool force = false;      // write into a folder that is not empty
    bool encrypt = false;    // tables encrypted as the older release kept them (needs dbfenc)
    bool transfer = false;   // patient-transfer sets in the first data directory
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* usage_text =
    "usage: noxdemo DIR [--patients N] [--legacy] [--seed S] [--force] [--encrypt] [--transfer]\n"
    "  Writes a demo installation into DIR: release templates (Update\\), noxupdate.ini,\n"
    "  and the data directories of an older release (daten\\) for noxupdate to update.\n"
    "  --patients N  patients per data directory (default 200)\n"
    "  --legacy      one data set directly in daten\\ (older single-directory layout)\n"
    "  --seed S      seed of the synthetic data (default 1); equal seeds give equal data\n"
    "  --force       write into DIR even if it is not empty (replaces the demo's entries)\n"
    "  --encrypt     encrypt some tables of every data directory with the table key (needs dbfenc)\n"
    "  --transfer    also two patient-transfer sets (this application's, the sibling's) in the\n"
    "                first data directory's patiententransfer\\ folder\n";

// Throws UsageError with a message naming the offending argument.
Options parse_options(const std::vector<std::string>& args);

}  // namespace noxdemo
