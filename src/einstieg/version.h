// The version of the programs, as the build wrote it: the project version
// and, when the build came from a git checkout, its commit.
#pragma once

#include <string>
#include <string_view>

// "noxupdate 1.0.0 (commit 0123456789ab)", without the commit part when it
// is not known.
std::string versionstext(std::string_view programm);
