// The backup archive written on several threads and read back from disk.
//
// Files are cut into pieces that are deflated independently on a few
// threads (each piece a fresh deflate stream ending on a byte boundary, so
// the pieces of a file join into one standard deflate stream, as pigz does)
// and written in order by the calling thread, which encrypts them with the
// entry's WinZip AES-256 keys (AE-1: the entry keeps its CRC) and adds them
// to its authentication code. Only a window of pieces per thread is held in
// memory. The keys, the place and CRC of every piece stay for the
// read-back, which checks the headers byte for byte and every entry by its
// authentication code and, piece by piece in parallel, by its CRCs, without
// deriving the keys again.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "server/winzip_aes.h"

namespace server {

namespace fs = std::filesystem;

// One file or folder to pack: its real path, its entry name and, for files,
// the size it had when the folder was walked.
struct PackItem {
    fs::path path;
    std::string entry;      // relative, '/' separators, folders end with '/'
    bool directory = false;
    uint64_t size = 0;
};

// A piece of an entry: where its ciphertext lies in the entry's data (after
// salt and verifier), its plain size and CRC.
struct WrittenPiece {
    uint64_t offset = 0;
    uint64_t stored_size = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
};

// What the read-back needs of one entry.
struct WrittenEntry {
    std::string name;
    bool directory = false;
    std::string local_header;   // as it stands in the archive, sizes filled in
    uint64_t header_offset = 0;
    uint64_t data_offset = 0;   // of the salt
    uint64_t size = 0;
    uint32_t crc = 0;
    bool deflated = false;
    WinzipAesKeys keys;
    std::string mac;            // the 10-byte authentication code written
    std::vector<WrittenPiece> pieces;
};

struct WrittenArchive {
    std::vector<WrittenEntry> entries;
    uint64_t directory_offset = 0;
    std::string directory;      // central directory and end records, as written
};

// Threads for packing: the processor count, at most 8.
unsigned packing_threads();

// Writes the archive (files AES-256 encrypted, deflated when `compress`)
// into `file`, truncating it. Throws server::Error naming the file or entry
// on failure; a file that changed size while it was packed is a failure.
WrittenArchive write_zip(const fs::path& file, const std::vector<PackItem>& items, const std::string& password,
                         bool compress);

// Reads the archive written back from disk; throws server::Error naming the
// first entry that does not read back as written.
void verify_zip(const fs::path& file, const WrittenArchive& written);

}  // namespace server
