// The letter files of the demo release (Update\updatearztbrief\): the
// letterhead, its logo and letter templates in two languages.
#pragma once

#include <filesystem>

namespace noxdemo {

void write_letter_files(const std::filesystem::path& folder);

}  // namespace noxdemo
