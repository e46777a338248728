// The command line of noxupdate before a run mode starts: help, version and
// wrong usage are answered here, without touching the installation.
#pragma once

#include <optional>

// The exit status when the arguments ask for no run: 0 after the help text
// (--help, -h) or the version (--version) on standard output; 2 after a
// usage error on standard error (mode neither "update" nor
// "patiententransfer", a transfer without its directory, more than three
// arguments). Nothing when a run mode is to run.
std::optional<int> beantworteAufruf(int argc, char** argv);
