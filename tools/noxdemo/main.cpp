// noxdemo: writes a demo installation for noxupdate (see options.h).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "installation.h"
#include "options.h"

namespace {

// The link names the running program itself, independent of the working directory and of how it
// was called. If it cannot be read, argv[0] is resolved against the working directory.
std::filesystem::path own_folder(const char* argv0) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::absolute(argv0);
    return exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised here only as the sole argument; other combinations go to parse_options.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(noxdemo::usage_text, stdout);
        return 0;
    }
    noxdemo::Options options;
    try {
        options = noxdemo::parse_options(args);
    } catch (const noxdemo::UsageError& e) {
        // Exit code 2 with the usage text marks a wrong command line; a failure while building
        // gives 1.
        std::fprintf(stderr, "noxdemo: %s\n%s", e.what(), noxdemo::usage_text);
        return 2;
    }
    try {
        auto report = noxdemo::build_installation(options, own_folder(argv[0]));
        std::printf("demo installation written to %s\n", options.dir.string().c_str());
        for (const auto& d : report.data_directories)
            std::printf("  data directory %s: %d patients\n", d.c_str(), options.patients);
        for (const auto& set : report.transfer_sets) std::printf("  transfer set %s\n", set.c_str());
        // Only a note: the installation counts as written and the exit code stays 0.
        if (!report.dbfenc_copied) std::printf("  dbfenc not built yet: not copied\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "noxdemo: %s\n", e.what());
        return 1;
    }
}
