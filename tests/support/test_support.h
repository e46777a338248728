// Helpers shared by every test program: temporary folders, running the built
// programs, and asking the independent xBase engine (python3-dbf) about a table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// A fresh folder below the system temp folder, removed with everything in it
// when the object goes out of scope (kept when NOX_KEEP_TEMP is set).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

struct RunResult {
    int exit_code = -1;     // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program without a shell, in `cwd` when given, with standard input
// closed, and collects its output.
RunResult run(const std::vector<std::string>& argv, const fs::path& cwd = {});

// Path of a program built by this project (build/bin/NAME).
fs::path bin(const std::string& name);

// Path below the project's source folder and below the shared test vectors.
fs::path source_path(const std::string& rel);
fs::path testdata_path(const std::string& rel);

// Runs a Python script with /usr/bin/python3 (which has python3-dbf); the
// script gets its arguments as sys.argv[1:]. Returns its result.
RunResult python(const std::string& script, const std::vector<std::string>& args = {});

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& content);

}  // namespace testsupport
