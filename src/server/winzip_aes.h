// WinZip AES for zip entries (AE-1 and AE-2): an entry's data is its salt,
// a 2-byte password verifier, the AES-CTR ciphertext of the (compressed)
// bytes, little-endian counter from 1, and a 10-byte HMAC-SHA1 of the
// ciphertext. Keys come from the password and the salt by PBKDF2-HMAC-SHA1
// (1000 rounds). libzip 1.7 cannot read AE-2 entries, which carry no CRC (it
// reports a CRC error at their end), so the archive reader decrypts those
// itself; the backup writer encrypts with the same pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace server {

constexpr size_t kWinzipAesVerifierSize = 2;
constexpr size_t kWinzipAesMacSize = 10;

// The keys of one entry, derived once from the password and its salt.
struct WinzipAesKeys {
    int key_bits = 256;
    std::string salt;        // key size / 2 bytes
    std::string cipher_key;  // key size bytes
    std::string mac_key;     // key size bytes
    std::string verifier;    // 2 bytes, stored after the salt
};

// key_bits: 128, 192 or 256. An empty salt draws a fresh random one.
WinzipAesKeys derive_winzip_aes_keys(int key_bits, std::string_view password, std::string salt = {});

// The key stream of an entry: XORs it into data at any offset of the
// entry's ciphertext, so pieces can be en- or decrypted independently.
class WinzipAesCipher {
public:
    explicit WinzipAesCipher(const WinzipAesKeys& keys);
    ~WinzipAesCipher();
    WinzipAesCipher(const WinzipAesCipher&) = delete;
    WinzipAesCipher& operator=(const WinzipAesCipher&) = delete;

    // Encryption and decryption are the same XOR.
    void apply(uint64_t offset, char* data, size_t size);

private:
    struct State;
    std::unique_ptr<State> s_;
};

// The authentication code of an entry: HMAC-SHA1 over its ciphertext.
class WinzipAesMac {
public:
    explicit WinzipAesMac(const WinzipAesKeys& keys);
    ~WinzipAesMac();
    WinzipAesMac(const WinzipAesMac&) = delete;
    WinzipAesMac& operator=(const WinzipAesMac&) = delete;

    void update(std::string_view ciphertext);
    // The 10 bytes stored after the ciphertext.
    std::string code();

private:
    struct State;
    std::unique_ptr<State> s_;
};

class WinzipAesDecryptor {
public:
    // key_bits: 128, 192 or 256.
    WinzipAesDecryptor(int key_bits, std::string password);
    ~WinzipAesDecryptor();
    WinzipAesDecryptor(const WinzipAesDecryptor&) = delete;
    WinzipAesDecryptor& operator=(const WinzipAesDecryptor&) = delete;

    // Takes the next raw bytes of the entry and appends the plain bytes
    // that can be released to `plain`. False when the password is wrong.
    bool feed(std::string_view raw, std::string& plain);
    // After the last raw byte: whether the authentication code matches.
    bool finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace server
