// The release templates of the demo installation: the folder Update\ that
// an installer places beside the tool.
#pragma once

#include <filesystem>

#include "settings_file.h"

namespace noxdemo {

// Writes Update\daten\ (one empty template per data table, the sensor
// structure in zusatz\, the release-owned files of system\, ddg\ and
// statist\), Update\sysextra\ (delivered settings tables, with temp\) and
// Update\updatearztbrief\ below `root`.
void write_release(const std::filesystem::path& root, const DemoKeys& keys);

// Real path of a Windows-form folder below a root ("daten\\system").
std::filesystem::path below(const std::filesystem::path& root, std::string_view winpath);

}  // namespace noxdemo
