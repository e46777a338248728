// The encrypted-table file format of dbfenc (this project's own).
//
//   offset  size  content
//        0     6  magic: 0xE5 "NXENC" (0xE5 is the first byte of no plain
//                 table, and the whole magic that of no memo file)
//        6     1  format version (1)
//        7     1  reserved (0)
//        8     4  PBKDF2-HMAC-SHA256 iteration count, little-endian
//       12    16  salt
//       28    12  AES-256-GCM nonce
//       40     8  length of the original file, little-endian
//       48     n  ciphertext of the whole original file
//     48+n    16  GCM tag over the header (as associated data) and the ciphertext
//
// The key is derived from the key text with the salt and iteration count of
// the header, so every file carries what is needed to open it.
#pragma once

#include <filesystem>
#include <string>

namespace dbfenc {

namespace fs = std::filesystem;

// Whether the file begins with the format's magic.
bool is_encrypted(const fs::path& file);

// Writes the encryption of `plain` to `out` (created or replaced), flushed
// to disk, readable by its owner only.
void encrypt_file(const fs::path& plain, const fs::path& out, const std::string& key_text);

// Writes the decryption of `encrypted` to `out`, flushed to disk, readable
// by its owner only. Returns false (and removes `out`) when the key
// is wrong or the file has been changed or cut short; throws on I/O failures.
bool decrypt_file(const fs::path& encrypted, const fs::path& out, const std::string& key_text);

// Whether the key opens the encrypted file: the whole file is read and
// authenticated, nothing is written.
bool key_opens(const fs::path& encrypted, const std::string& key_text);

}  // namespace dbfenc
