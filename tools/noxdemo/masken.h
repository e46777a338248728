// The clinic's own data entry forms as an older release kept them: the
// definitions em_formpara and em_formfelder and the form tables at the top
// level of the data directory, and the adult-care structure-quality table
// strukerw beside struktur.
#pragma once

#include <filesystem>

#include "random.h"

namespace noxdemo {

void write_forms(const std::filesystem::path& dir, const Random& rnd);

}  // namespace noxdemo
