// dbfenc "<table path>" ["<table path>"...] <key>|- "0"|"1"|"2"
//
// Decrypts ("0") or encrypts ("1") a table in place together with its memo
// file (.fpt or .dbt of the same name), or checks ("2") that the key opens
// the table's encrypted files, reading and authenticating them whole and
// writing nothing.
//
// Several tables may be given: each is handled as if it were given alone
// (its own lock, its own replacement), several at a time on threads of
// their own, so that one process and the key derivations of all files
// overlap. One table failing leaves the others' results as they are.
//
// The key "-" is read from standard input (its first line), which is how
// noxupdate passes it. A key given on the command line, as the application
// has always started this program, can be read by every user of the machine
// in the process list while the program runs.
//
// Exit status: 0 done (also when there was nothing to do), 1 failure (I/O,
// table in use; the files are left as they were), 2 wrong arguments, 3 the
// key does not open a file (wrong key, or a file changed or cut short; the
// files are left as they were). With several tables: 0 when every table is
// done, else 1 when any table failed for another reason than the key, else 3.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "crypt_file.h"
#include "xbase/os_file.h"
#include "platform/paths.h"
#include "replacement.h"

namespace {

namespace fs = std::filesystem;

enum class Mode { Decrypt, Encrypt, Check };

constexpr int kWrongKey = 3;

int usage() {
    std::fprintf(stderr,
                 "usage: dbfenc \"<table path>\" [\"<table path>\"...] <key>|- \"0\"|\"1\"|\"2\"\n"
                 "  0 decrypts, 1 encrypts (in place), 2 checks that the key opens the tables\n"
                 "  -  reads the key from standard input; a key on the command line is visible\n"
                 "     to other users of the machine while the program runs\n");
    return 2;
}

// The first line of standard input, without its line end.
std::string key_from_input() {
    std::string key;
    for (int c; (c = std::getchar()) != EOF && c != '\n';) key += static_cast<char>(c);
    if (!key.empty() && key.back() == '\r') key.pop_back();
    return key;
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

// Writes the new version of each file to its temporary, the files side by
// side (each has a key derivation of its own). Gives the first file that
// the key does not open; then, as on a failure, no temporary stays.
std::optional<fs::path> write_temporaries(const std::vector<dbfenc::Rename>& renames, const std::string& key,
                                          Mode mode) {
    std::vector<std::future<bool>> written;
    for (const auto& r : renames)
        written.push_back(std::async(std::launch::async, [&key, mode, r] {
            if (mode != Mode::Encrypt) return dbfenc::decrypt_file(r.to, r.from, key);
            dbfenc::encrypt_file(r.to, r.from, key);
            return true;
        }));
    std::optional<fs::path> wrong;
    std::exception_ptr failure;
    for (size_t i = 0; i < written.size(); ++i) {
        try {
            if (!written[i].get() && !wrong) wrong = renames[i].to;
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure || wrong) remove_temporaries(renames);
    if (failure) std::rethrow_exception(failure);
    if (!wrong && !renames.empty()) dbfenc::kill_point("temporary-written");
    return wrong;
}

// Mode "2": every encrypted file of the table must open with the key. The
// files are read side by side (each has a key derivation of its own) and
// judged in their order, the first that fails named.
int check(const std::vector<fs::path>& files, const std::string& key) {
    std::vector<std::pair<fs::path, std::future<bool>>> opened;
    for (const auto& f : files)
        if (dbfenc::is_encrypted(f))
            opened.emplace_back(f, std::async(std::launch::async, [&key, f] { return dbfenc::key_opens(f, key); }));
    for (auto& [f, opens] : opened) {
        if (!opens.get()) {
            std::fprintf(stderr, "dbfenc: %s: wrong key or damaged file\n", f.string().c_str());
            return kWrongKey;
        }
    }
    return 0;
}

int run(const fs::path& dbf, const std::string& key, Mode mode) {
    if (!fs::is_regular_file(dbf)) {
        std::fprintf(stderr, "dbfenc: no such table: %s\n", dbf.string().c_str());
        return 1;
    }
    if (mode == Mode::Check) {
        std::vector<fs::path> files{dbf};
        if (auto memo = memo_of(dbf)) files.push_back(*memo);
        return check(files, key);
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
    for (const auto& f : files)
        if (dbfenc::is_encrypted(f) != (mode == Mode::Encrypt)) renames.push_back({dbfenc::temporary_for(f), f});
    if (const auto wrong = write_temporaries(renames, key, mode)) {
        std::fprintf(stderr, "dbfenc: %s: wrong key or damaged file; the table was left unchanged\n",
                     wrong->string().c_str());
        return kWrongKey;
    }
    if (renames.empty()) return 0;

    // While the pair is half replaced the table file must still be the
    // encrypted one, so that nobody mistakes it for a usable plain table and
    // the next run completes the pair: when decrypting it is renamed last,
    // when encrypting first.
    const bool table_first = mode == Mode::Encrypt;
    std::stable_partition(renames.begin(), renames.end(),
                          [&](const dbfenc::Rename& r) { return (r.to == dbf) == table_first; });
    // The new files were their owner's only while they were written; they
    // take the permissions of the files they replace only now.
    for (const auto& r : renames) fs::permissions(r.from, fs::status(r.to).permissions());
    dbfenc::replace_files(dbf, renames);
    return 0;
}

// One table, its failures reported on standard error.
int run_reported(const std::string& table, const std::string& key, Mode mode) {
    try {
        return run(table_path(table), key, mode);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dbfenc: %s\n", e.what());
        return 1;
    }
}

// The status of several tables: done when all are, else a failure other
// than the key before a wrong key.
int combined(const std::vector<int>& status) {
    if (std::all_of(status.begin(), status.end(), [](int s) { return s == 0; })) return 0;
    if (std::all_of(status.begin(), status.end(), [](int s) { return s == 0 || s == kWrongKey; })) return kWrongKey;
    return 1;
}

// The tables on up to as many threads as the machine has processors.
int run_all(const std::vector<std::string>& tables, const std::string& key, Mode mode) {
    std::vector<int> status(tables.size(), 0);
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < tables.size();) status[i] = run_reported(tables[i], key, mode);
    };
    const size_t threads = std::min<size_t>(tables.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::jthread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    pool.clear();
    return combined(status);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string flag = argv[argc - 1];
    if (flag != "0" && flag != "1" && flag != "2") return usage();
    const std::vector<std::string> tables(argv + 1, argv + argc - 2);
    if (std::any_of(tables.begin(), tables.end(), [](const std::string& t) { return t.empty(); })) return usage();
    const std::string key = std::string(argv[argc - 2]) == "-" ? key_from_input() : std::string(argv[argc - 2]);
    if (key.empty()) return usage();
    const Mode mode = flag == "0" ? Mode::Decrypt : flag == "1" ? Mode::Encrypt : Mode::Check;
    return run_all(tables, key, mode);
}
