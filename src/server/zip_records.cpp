/*
 * Renders the headers of a zip archive as byte strings, field by field in little-endian order, and
 * leaves writing them to the caller. An EntryHead carries the state between the steps: describe
 * fills in what is known before the data, the caller adds CRC and sizes, and local_header and
 * central_record render the same head, so both agree. Whether the sizes take 64 bits is settled in
 * describe and not revisited, which keeps a local header at the same length when it is rendered
 * again.
 */
#include "server/zip_records.h"

#include <sys/stat.h>

#include <ctime>

namespace server::zip {
namespace {

// put32 writes the low byte first, so 0x04034b50 comes out as 'P', 'K', 3, 4.
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralRecord = 0x02014b50;
constexpr uint32_t kEnd = 0x06054b50;
constexpr uint32_t kEnd64 = 0x06064b50;
constexpr uint32_t kEnd64Locator = 0x07064b50;

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// Method 99 only says that the data is encrypted; the real method stands in the AES extra field.
constexpr uint16_t kAes = 99;
constexpr uint16_t kVersionPlain = 20;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kVersionAes = 51;
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint16_t kEncrypted = 1;
constexpr uint16_t kUtf8Name = 1 << 11;

constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kAesExtra = 0x9901;
constexpr uint16_t kAe1 = 1;
constexpr uint8_t kAes256 = 3;

constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kMax16 = 0xFFFF;
// Entries this large get 64-bit sizes: their stored size (deflate at its
// worst and the AES frame) could pass 4 GiB.
constexpr uint64_t kZip64From = 0xF0000000;

constexpr uint32_t kFileMode = 0100644;
constexpr uint32_t kFolderMode = 040755;
constexpr uint32_t kDosFolder = 0x10;

void put16(std::string& s, uint64_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint64_t v) {
    put16(s, v & 0xFFFF);
    put16(s, (v >> 16) & 0xFFFF);
}
void put64(std::string& s, uint64_t v) {
    put32(s, v & 0xFFFFFFFF);
    put32(s, v >> 32);
}

// 0xFFFFFFFF itself is the marker for "see the 64-bit field", so it cannot stand for a plain value
// either.
uint32_t fit32(uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<uint32_t>(v); }

bool plain_ascii(const std::string& name) {
    for (unsigned char c : name)
        if (c >= 0x80) return false;
    return true;
}

// Files need 51 in any case, which already exceeds the 45 of 64-bit fields, so `wide` matters to
// folders only.
uint16_t version(const EntryHead& h, bool wide) {
    return h.directory ? (wide ? kVersionZip64 : kVersionPlain) : kVersionAes;
}
uint16_t flags(const EntryHead& h) {
    return static_cast<uint16_t>((h.directory ? 0 : kEncrypted) | (plain_ascii(h.name) ? 0 : kUtf8Name));
}
uint16_t method(const EntryHead& h) { return h.directory ? kStored : kAes; }

std::string aes_extra(const EntryHead& h) {
    std::string s;
    put16(s, kAesExtra);
    // Bytes that follow: 2 for the AE version, 2 for "AE", 1 for the key strength, 2 for the
    // method.
    put16(s, 7);
    put16(s, kAe1);
    s += "AE";
    s += static_cast<char>(kAes256);
    put16(s, h.deflated ? kDeflated : kStored);
    return s;
}

// The fields both headers share from "version needed" to the name length;
// `wide` when the entry has a 64-bit extra field.
void common_fields(std::string& s, const EntryHead& h, bool wide) {
    put16(s, version(h, wide));
    put16(s, flags(h));
    put16(s, method(h));
    put16(s, h.dos_time);
    put16(s, h.dos_date);
    put32(s, h.crc);
    put32(s, h.zip64 ? kMax32 : h.stored_size);
    put32(s, h.zip64 ? kMax32 : h.size);
    put16(s, h.name.size());
}

}  // namespace

EntryHead describe(const std::filesystem::path& path, const std::string& name, bool directory, uint64_t size,
                   bool deflate) {
    EntryHead h;
    h.name = name;
    h.directory = directory;
    h.deflated = deflate && !directory;
    // Decided on the plain size, since the stored one is not known yet; a file of 0xEFFFFFFF bytes
    // still gets 32-bit fields, with 256 MiB of room for growth.
    h.zip64 = !directory && size >= kZip64From;
    struct stat st {};
    std::tm tm{};
    const time_t when = ::stat(path.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
    localtime_r(&when, &tm);
    if (tm.tm_year < 80) {   // the earliest time a zip can hold: 1980-01-01
        tm = std::tm{};
        tm.tm_mday = 1;
        tm.tm_year = 80;
    }
    // Seconds are kept in steps of two: 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 28079, read back
    // as 13:45:30.
    h.dos_time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    h.dos_date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    return h;
}

std::string local_header(const EntryHead& h) {
    std::string extra;
    if (h.zip64) {
        put16(extra, kZip64Extra);
        put16(extra, 16);
        put64(extra, h.size);
        put64(extra, h.stored_size);
    }
    if (!h.directory) extra += aes_extra(h);
    std::string s;
    put32(s, kLocalHeader);
    common_fields(s, h, h.zip64);
    put16(s, extra.size());
    return s + h.name + extra;
}

std::string central_record(const EntryHead& h, uint64_t header_offset) {
    const bool far = header_offset >= kMax32;
    std::string extra;
    if (h.zip64 || far) {
        std::string values;
        if (h.zip64) {
            put64(values, h.size);
            put64(values, h.stored_size);
        }
        // Readers expect the values in this order, and only those whose 32-bit field holds the
        // marker, so the field carries 8, 16 or 24 bytes.
        if (far) put64(values, header_offset);
        put16(extra, kZip64Extra);
        put16(extra, values.size());
        extra += values;
    }
    if (!h.directory) extra += aes_extra(h);
    std::string s;
    put32(s, kCentralRecord);
    put16(s, kMadeByUnix | kVersionAes);
    common_fields(s, h, h.zip64 || far);
    put16(s, extra.size());
    put16(s, 0);   // comment
    put16(s, 0);   // disk
    put16(s, 0);   // internal attributes
    put32(s, h.directory ? (kFolderMode << 16 | kDosFolder) : kFileMode << 16);
    put32(s, fit32(header_offset));
    return s + h.name + extra;
}

std::string end_records(uint64_t entries, uint64_t directory_offset, uint64_t directory_size) {
    std::string s;
    // A count of exactly 65535 already goes wide, because that value is the 16-bit marker.
    const bool wide = entries >= kMax16 || directory_offset >= kMax32 || directory_size >= kMax32;
    if (wide) {
        // The 64-bit end record starts right behind the directory, so the caller must append this
        // string there with nothing between.
        const uint64_t at = directory_offset + directory_size;
        put32(s, kEnd64);
        put64(s, 44);   // size of the rest of this record
        put16(s, kMadeByUnix | kVersionAes);
        put16(s, kVersionZip64);
        put32(s, 0);
        put32(s, 0);
        put64(s, entries);
        put64(s, entries);
        put64(s, directory_size);
        put64(s, directory_offset);
        put32(s, kEnd64Locator);
        put32(s, 0);
        put64(s, at);
        put32(s, 1);
    }
    const uint16_t count = entries >= kMax16 ? kMax16 : static_cast<uint16_t>(entries);
    put32(s, kEnd);
    put16(s, 0);
    put16(s, 0);
    put16(s, count);
    put16(s, count);
    put32(s, fit32(directory_size));
    put32(s, fit32(directory_offset));
    put16(s, 0);   // comment
    return s;
}

}  // namespace server::zip
