// dbfenc "<table path>" <key> "0"|"1"
//
// Decrypts ("0") or encrypts ("1") a table in place together with its memo
// file (.fpt or .dbt of the same name). The key travels on the command line
// because that is how the application starts this program. Exit status: 0
// done (also when there was nothing to do), 1 failure (wrong key, damaged
// file, I/O; the files are left as they were), 2 wrong arguments.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "crypt_file.h"
#include "xbase/os_file.h"
#include "platform/paths.h"
#include "replacement.h"

namespace {

namespace fs = std::filesystem;

enum class Mode { Decrypt, Encrypt };

int usage() {
    std::fprintf(stderr, "usage: dbfenc \"<table path>\" <key> \"0\"|\"1\"   (0 decrypts, 1 encrypts, in place)\n");
    return 2;
}

// The memo file beside a table: same name, extension fpt or dbt, letter case aside.
std::optional<fs::path> memo_of(const fs::path& dbf) {
    const fs::path dir = dbf.has_parent_path() ? dbf.parent_path() : fs::path(".");
    const std::string stem = dbf.stem().string();
    for (const char* ext : {".fpt", ".dbt"}) {
        for (const auto& e : fs::directory_iterator(dir)) {
            const auto& p = e.path();
            if (e.is_regular_file() && platform::iequals(p.stem().string(), stem) &&
                platform::iequals(p.extension().string(), ext))
                return p;
        }
    }
    return std::nullopt;
}

fs::path table_path(const std::string& arg) {
    fs::path given(arg);
    return fs::exists(given) ? given : platform::resolve(arg);
}

void remove_temporaries(const std::vector<dbfenc::Rename>& renames) {
    std::error_code ec;
    for (const auto& r : renames) fs::remove(r.from, ec);
}

int run(const fs::path& dbf, const std::string& key, Mode mode) {
    if (!fs::is_regular_file(dbf)) {
        std::fprintf(stderr, "dbfenc: no such table: %s\n", dbf.string().c_str());
        return 1;
    }
    // Nobody may use the table while its files are replaced; the lock stays
    // with this run until it ends.
    auto lock = xbase::os::File::open_existing(dbf, true);
    if (!lock || !lock->try_lock(true)) {
        std::fprintf(stderr, "dbfenc: %s is in use by another program; it was left unchanged\n", dbf.string().c_str());
        return 1;
    }
    std::vector<fs::path> files{dbf};
    if (auto memo = memo_of(dbf)) files.push_back(*memo);
    dbfenc::recover(dbf, files);

    // Files already in the wanted form are left alone: an already plain table
    // given to "0" (or an encrypted one given to "1") counts as done.
    std::vector<dbfenc::Rename> renames;
    try {
        for (const auto& f : files) {
            if (dbfenc::is_encrypted(f) == (mode == Mode::Encrypt)) continue;
            const fs::path tmp = dbfenc::temporary_for(f);
            renames.push_back({tmp, f});
            if (mode == Mode::Encrypt) {
                dbfenc::encrypt_file(f, tmp, key);
            } else if (!dbfenc::decrypt_file(f, tmp, key)) {
                remove_temporaries(renames);
                std::fprintf(stderr, "dbfenc: %s: wrong key or damaged file; the table was left unchanged\n",
                             f.string().c_str());
                return 1;
            }
            dbfenc::kill_point("temporary-written");
        }
    } catch (...) {
        remove_temporaries(renames);
        throw;
    }
    if (renames.empty()) return 0;

    // While the pair is half replaced the table file must still be the
    // encrypted one, so that nobody mistakes it for a usable plain table and
    // the next run completes the pair: when decrypting it is renamed last,
    // when encrypting first.
    const bool table_first = mode == Mode::Encrypt;
    std::stable_partition(renames.begin(), renames.end(),
                          [&](const dbfenc::Rename& r) { return (r.to == dbf) == table_first; });
    dbfenc::replace_files(dbf, renames);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    const std::string flag = argv[3];
    const std::string key = argv[2];
    if ((flag != "0" && flag != "1") || key.empty() || std::string(argv[1]).empty()) return usage();
    try {
        return run(table_path(argv[1]), key, flag == "0" ? Mode::Decrypt : Mode::Encrypt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dbfenc: %s\n", e.what());
        return 1;
    }
}
