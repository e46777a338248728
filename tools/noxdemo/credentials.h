// Credentials in the forms an older release left them: tables encrypted
// with the application's table key, and proxy and e-mail settings stored
// under the legacy cipher.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace noxdemo {

// The legacy stored form of a settings value: base64 of the value,
// NUL-padded to whole 16-byte blocks, encrypted with AES-256-ECB under the
// 32-character legacy key.
std::string legacy_stored_value(std::string_view plain, std::string_view key);

// The tables of each data directory that the older release kept encrypted.
inline const std::vector<std::string> encrypted_tables = {"diabetik.dbf", "verlauf.dbf"};

// Encrypts those tables in place with the installation's dbfenc ("1") and
// the table key. Throws std::runtime_error naming the table on failure.
void encrypt_tables(const std::filesystem::path& root, const std::vector<std::string>& data_directories,
                    const std::string& table_key);

}  // namespace noxdemo
