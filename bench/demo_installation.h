// What the benches on a demo installation share: the installation written
// by the noxdemo beside the bench program into a fresh folder of the system
// temp folder, made the current directory (with a temp folder of its own),
// a folder flushed to disk, and the size of a folder.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

namespace bench {

namespace fs = std::filesystem;

// The number of patients from the first argument (default 20000); exits
// with the usage line when it is not a positive number.
inline int patienten(int argc, char** argv, const char* programm) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (n <= 0) {
        std::fprintf(stderr, "usage: %s [PATIENTS]\n", programm);
        std::exit(2);
    }
    return n;
}

// The folder of the bench programs (and of noxdemo and noxupdate).
inline fs::path programme() { return fs::canonical("/proc/self/exe").parent_path(); }

// Writes the demo installation with these noxdemo options, makes it the
// current directory and lets what was written reach the disk. Exits when
// noxdemo fails.
inline fs::path demoInstallation(const std::string& name, int patienten, std::vector<std::string> optionen = {}) {
    const fs::path root = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    optionen.insert(optionen.begin(), {root.string(), "--patients", std::to_string(patienten)});
    if (platform::run_and_wait((programme() / "noxdemo").string(), optionen) != 0) {
        std::fprintf(stderr, "noxdemo failed\n");
        std::exit(1);
    }
    fs::create_directories(root / "tmp");
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    fs::current_path(root);
    ::sync();
    return root;
}

inline void fsyncPfad(const fs::path& p) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        std::perror(p.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// Every file and folder below `ordner` reaches the disk, as a crash-safe
// writer would leave a copy.
inline void fsyncBaum(const fs::path& ordner) {
    for (const auto& e : fs::recursive_directory_iterator(ordner)) fsyncPfad(e.path());
    fsyncPfad(ordner);
}

inline uint64_t groesse(const fs::path& ordner) {
    uint64_t summe = 0;
    for (const auto& e : fs::recursive_directory_iterator(ordner))
        if (e.is_regular_file()) summe += e.file_size();
    return summe;
}

}  // namespace bench
