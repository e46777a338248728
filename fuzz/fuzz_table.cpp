// libFuzzer target for the table and memo readers: any input either reads
// (every field of every record decoded, memos included) or fails with one
// of the engine's errors; never a crash, a hang or a read outside the file.
//
// Input: two bytes (little-endian) giving the length of the .dbf part, the
// .dbf bytes, then the memo file bytes (written as both .fpt and .dbt).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "xbase/error.h"
#include "xbase/table.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the files of one input, removed again.
class InputTable {
public:
    InputTable(const uint8_t* data, size_t size) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/fuzz_table_XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (!mkdtemp(name)) std::abort();
        dir_ = name;
        size_t dbf = size >= 2 ? std::min<size_t>(size - 2, data[0] | (data[1] << 8)) : 0;
        const char* p = reinterpret_cast<const char*>(data) + (size >= 2 ? 2 : 0);
        size_t rest = size >= 2 ? size - 2 - dbf : 0;
        write("t.dbf", p, size >= 2 ? dbf : size);
        write("t.fpt", p + dbf, rest);
        write("t.dbt", p + dbf, rest);
    }
    ~InputTable() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dbf() const { return dir_ / "t.dbf"; }

private:
    void write(const char* name, const char* p, size_t n) {
        std::ofstream out(dir_ / name, std::ios::binary);
        out.write(p, static_cast<std::streamsize>(n));
    }
    fs::path dir_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputTable input(data, size);
    try {
        xbase::Table t = xbase::Table::open(input.dbf(), xbase::OpenOptions{xbase::OpenMode::Shared, true});
        uint32_t n = std::min<uint32_t>(t.record_count(), 2000);
        size_t fields = t.fields().size();
        for (uint32_t r = 1; r <= n; ++r) {
            xbase::Record rec = t.record(r);
            (void)rec.deleted();
            for (size_t f = 0; f < fields; ++f) {
                try {
                    (void)rec.get(f);
                    (void)rec.str(f);
                    (void)rec.is_blank(f);
                    (void)rec.is_empty(f);
                } catch (const xbase::Error&) {
                    // A damaged memo reference: the other fields stay readable.
                }
            }
        }
    } catch (const xbase::Error&) {
        // Refused as not a table or damaged: the expected outcome for most inputs.
    }
    return 0;
}
