// The settings file noxupdate.ini of the demo installation. Its keys are
// random-looking demo values drawn from the seed: they open nothing but the
// demo's own archives and tables.
#pragma once

#include <filesystem>
#include <string>

#include "random.h"

namespace noxdemo {

struct DemoKeys {
    std::string tabelle;          // 35 characters: table key of this application's data
    std::string tabelle_lyr;      // 34 characters: table key of the sibling application's data
    std::string sicherung;        // 10 characters: password of the pre-update backup archives
    std::string sicherung_fnox;   // 20 characters: key of the application's own archives
    std::string proxy_alt;        // 32 characters: key of the legacy proxy and e-mail values
    std::string speicher;         // 32 characters: key of the current stored form of those values
    std::string platzhalter_plz;  // 5 digits: placeholder postal code of the delivered settings
};

DemoKeys make_demo_keys(Random rnd);

// Writes the file: keys as comma-separated character codes, the
// placeholder postal code as it stands.
void write_settings_file(const std::filesystem::path& ini, const DemoKeys& keys);

}  // namespace noxdemo
