// The records of a zip archive as the backup writes them: local header,
// central directory record and end records, with the WinZip AES extra
// field (AE-1, AES-256) for file entries and 64-bit sizes and offsets where
// they do not fit in 32 bits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace server::zip {

// What the headers of an entry say.
struct EntryHead {
    std::string name;
    bool directory = false;
    bool deflated = false;      // the method inside the encryption
    bool zip64 = false;         // sizes in the 64-bit extra field
    uint16_t dos_time = 0;
    uint16_t dos_date = 0;
    uint32_t crc = 0;
    uint64_t size = 0;
    uint64_t stored_size = 0;   // salt, verifier, ciphertext, authentication code
};

// The head of an entry for `path` (its modification time) before its data
// is known; `size` decides whether it needs 64-bit sizes.
EntryHead describe(const std::filesystem::path& path, const std::string& name, bool directory, uint64_t size,
                   bool deflate);

std::string local_header(const EntryHead& head);
std::string central_record(const EntryHead& head, uint64_t header_offset);
// The end of central directory record, preceded by its 64-bit form and
// locator where the count, size or offset need it.
std::string end_records(uint64_t entries, uint64_t directory_offset, uint64_t directory_size);

}  // namespace server::zip
