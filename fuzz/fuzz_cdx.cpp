// libFuzzer target for the .cdx reader: any input either reads (every tag
// walked) or fails with the engine's DamagedIndex error; nothing else.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "xbase/cdx_reader.h"
#include "xbase/error.h"

namespace {

// A temporary file holding the input, removed again.
class InputFile {
public:
    InputFile(const uint8_t* data, size_t size) {
        char name[] = "/tmp/fuzz_cdx_XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        path_ = name;
        // write may store fewer bytes than asked for, so each pass continues at the count already
        // done. Empty input skips the loop and leaves an empty file.
        for (size_t done = 0; done < size;) {
            ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~InputFile() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

// The input goes through a file because the reader opens a path. The reader lives inside the try
// block, so it is destroyed before the file is removed on return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputFile file(data, size);
    try {
        xbase::cdx::Reader r = xbase::cdx::Reader::open(file.path());
        uint64_t sum = 0;
        for (const auto& tag : r.tags())
            for (char fill : {' ', '\0'}) {
                // Caught per walk, so a tag that fails with one fill byte does not keep the second
                // fill or the remaining tags from being walked.
                try {
                    xbase::cdx::Warnings w;
                    r.walk(tag, fill, 1000000, [&](std::string_view k, uint32_t recno) { sum += k.size() + recno; }, &w);
                } catch (const xbase::Error& e) {
                    // Aborting makes libFuzzer report the input as a crash.
                    if (e.kind() != xbase::ErrorKind::DamagedIndex) std::abort();
                }
            }
        (void)sum;
    } catch (const xbase::Error& e) {
        if (e.kind() != xbase::ErrorKind::DamagedIndex) std::abort();
    }
    return 0;
}
