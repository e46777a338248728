// The letters and texts of one clinic as the older release left them: the
// letter folder Serienbrief\ with a letterhead (the delivery's demonstration
// one, or the clinic's own with its own templates), serial letters as text
// files in briefe\, and the letter-template table in its older place
// arztbrief\.
#pragma once

#include <filesystem>

#include "clinic.h"

namespace noxdemo {

void write_letters_and_texts(const std::filesystem::path& dir, const ClinicProfile& clinic);

}  // namespace noxdemo
