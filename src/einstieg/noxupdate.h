// The tool's only entry: noxupdate MODE QUEUE-OR-TRANSFER-DIRECTORY LANGUAGE.
#pragma once

#include <optional>
#include <string_view>

class dbupdate;

// Runs the tool with the program's arguments (argv[0] is the program).
// Exit status: 0 after a run without failure; 1 when a failure was written to
// fehler.txt; 2 (with a usage line on standard error, nothing else written)
// for wrong usage (see aufruf.h). --help and --version answer with 0.
int noxupdate(int argc, char** argv);

// Mode "update" with this driver: every data directory of the installation
// in the current directory. True when no failure was written.
bool aktualisiere(dbupdate& d, std::optional<std::string_view> schlange, std::optional<std::string_view> sprache);

// Whether the transfer directory holds data of the sibling application: its
// file Version begins with "lyr" (any case).
bool istLYRTransfer(std::string_view cpfaddatentransfer);
