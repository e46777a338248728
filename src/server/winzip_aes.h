// Decryption of WinZip AES zip entries (AE-1 and AE-2) from their raw bytes:
// salt, password verifier, AES-CTR ciphertext (little-endian counter from 1),
// 10-byte HMAC-SHA1 authentication code. libzip 1.7 cannot read AE-2
// entries, which carry no CRC (it reports a CRC error at their end), so the
// archive reader decrypts those itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace server {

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
