// Authenticated encryption for the server and for dbfenc: AES-256-GCM under
// a key derived from a key text with PBKDF2-HMAC-SHA256, and the stored form
// of secret settings values (proxy and e-mail credentials).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace server {

inline constexpr size_t kKeySize = 32;
inline constexpr size_t kSaltSize = 16;
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;

// Bytes from the operating system's random source.
std::string random_bytes(size_t n);

// 32-byte key from a key text (bytes as given) with PBKDF2-HMAC-SHA256.
std::string derive_key(std::string_view key_text, std::string_view salt, uint32_t iterations);

// One AES-256-GCM pass, fed in pieces so that files of any size stream
// through it. Decrypted output must not be trusted before finish_decrypt()
// has accepted the tag.
class Aes256Gcm {
public:
    enum class Direction { Encrypt, Decrypt };
    Aes256Gcm(Direction direction, std::string_view key, std::string_view nonce,
              std::string_view associated_data = {});
    ~Aes256Gcm();
    Aes256Gcm(const Aes256Gcm&) = delete;
    Aes256Gcm& operator=(const Aes256Gcm&) = delete;

    // Appends the output for `in` to `out`.
    void update(std::string_view in, std::string& out);
    // Encryption: the 16-byte tag.
    std::string finish_encrypt();
    // Decryption: whether `tag` authenticates everything fed in.
    bool finish_decrypt(std::string_view tag);

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

// The legacy cipher of older releases' stored settings values: AES-256 in
// ECB mode without padding of its own (the plain text was padded with NUL
// bytes to whole 16-byte blocks), the 32-byte key used as it stands. Gives
// the decrypted blocks, padding included, or nullopt when the ciphertext is
// not a whole number of blocks or the key is not 32 bytes.
std::optional<std::string> legacy_ecb_decrypt(std::string_view ciphertext, std::string_view key);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);   // nullopt when malformed

// The current stored form of a secret settings value: base64 of
// version byte, salt, nonce, ciphertext and tag, followed by one NUL
// character (the mark by which callers recognise a value already in this
// form). The key is derived from `key_text` (the "speicher" key of the
// settings file). The stored form is 4/3 of (value + 45 bytes), rounded up
// to a multiple of 4, plus the NUL: values up to 144 bytes fit a registry
// value field of 254 characters. Throws server::Error when the key text is
// empty.
std::string encrypt_stored_value(std::string_view value, std::string_view key_text);
// The plain value, or nullopt for a wrong key, a changed or a malformed value.
// Trailing blanks and NULs of the stored text are ignored.
std::optional<std::string> decrypt_stored_value(std::string_view stored, std::string_view key_text);

// The stored form for the values of one run, with each key derived once.
// A derivation costs 100,000 PBKDF2 iterations (tens of milliseconds), and
// a run stores and reads several values in every data directory. The values
// a run writes under one key text share a salt drawn at random for the run,
// and so one derived key; each still gets a random nonce of its own, so a
// value written twice gives different bytes. Values written before keep
// their own salts: each distinct salt is derived once. The stored form is
// the same as that of encrypt_stored_value, read by decrypt_stored_value
// and the other way round. The derived keys are wiped when the object ends.
// Not for use by several threads at once.
class StoredValueKeys {
public:
    StoredValueKeys() = default;
    ~StoredValueKeys();
    StoredValueKeys(const StoredValueKeys&) = delete;
    StoredValueKeys& operator=(const StoredValueKeys&) = delete;

    // As encrypt_stored_value, under the run's salt for `key_text`.
    std::string encrypt(std::string_view value, std::string_view key_text);
    // As decrypt_stored_value.
    std::optional<std::string> decrypt(std::string_view stored, std::string_view key_text);
    // How many keys have been derived so far.
    size_t derivations() const { return keys_.size(); }

private:
    const std::string& key(std::string_view key_text, std::string_view salt);
    std::map<std::pair<std::string, std::string>, std::string> keys_;   // (key text, salt) -> key
    std::map<std::string, std::string, std::less<>> run_salts_;         // key text -> salt of this run
};

}  // namespace server
