/*
 * Derives an entry's keys and runs its cipher and authentication code through OpenSSL's EVP
 * interface. Cipher and MAC both take the finished WinzipAesKeys, so derivation comes first. The
 * decryptor joins the three for input that arrives in pieces: it gathers raw bytes until salt and
 * verifier are complete, then authenticates and decrypts the ciphertext as it comes. Plain bytes
 * are released before the code can be compared, so they count as genuine only once finish() has
 * returned true.
 */
#include "server/winzip_aes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "server/pbkdf2.h"

namespace server {
namespace {

constexpr uint32_t kIterations = 1000;
constexpr size_t kBlock = 16;
constexpr size_t kStreamBlocks = 256;   // key stream made 4 KiB at a time

const EVP_CIPHER* ecb_for(int key_bits) {
    switch (key_bits) {
        case 128: return EVP_aes_128_ecb();
        case 192: return EVP_aes_192_ecb();
        case 256: return EVP_aes_256_ecb();
    }
    throw std::invalid_argument("WinZip AES: key size must be 128, 192 or 256 bits");
}

const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

WinzipAesKeys derive_winzip_aes_keys(int key_bits, std::string_view password, std::string salt) {
    // Called only for its check: an unsupported key size throws before a length is computed from
    // it.
    ecb_for(key_bits);
    const size_t key_size = static_cast<size_t>(key_bits / 8);
    WinzipAesKeys keys;
    keys.key_bits = key_bits;
    if (salt.empty()) {
        salt.resize(key_size / 2);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
            throw std::runtime_error("WinZip AES: no random salt");
    }
    if (salt.size() != key_size / 2) throw std::invalid_argument("WinZip AES: salt of the wrong size");
    // One derivation yields all three parts. For 256 bits it is 2 * 32 + 2 = 66 bytes: 0-31 the
    // cipher key, 32-63 the MAC key, 64-65 the verifier.
    std::string derived =
        pbkdf2_hmac(Pbkdf2Hash::sha1, password, salt, kIterations, 2 * key_size + kWinzipAesVerifierSize);
    keys.salt = std::move(salt);
    keys.cipher_key = derived.substr(0, key_size);
    keys.mac_key = derived.substr(key_size, key_size);
    keys.verifier = derived.substr(2 * key_size);
    return keys;
}

// Key stream: AES of the counter blocks 1, 2, 3, ... (little-endian), the
// block for byte `offset` being offset / 16 + 1.
struct WinzipAesCipher::State {
    EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
    // Zeroed once: make_stream rewrites only the low 8 bytes of each 16-byte block, so the upper 8
    // must start as zero.
    unsigned char counters[kBlock * kStreamBlocks] = {};
    unsigned char stream[kBlock * kStreamBlocks];

    ~State() { EVP_CIPHER_CTX_free(ecb); }

    // The key stream of `blocks` blocks from counter block `first`.
    void make_stream(uint64_t first, size_t blocks) {
        for (size_t b = 0; b < blocks; ++b) {
            const uint64_t c = first + b;
            for (size_t i = 0; i < 8; ++i) counters[b * kBlock + i] = static_cast<unsigned char>(c >> (8 * i));
        }
        int len = 0;
        const int n = static_cast<int>(blocks * kBlock);
        if (EVP_EncryptUpdate(ecb, stream, &len, counters, n) != 1 || len != n)
            throw std::runtime_error("WinZip AES: cipher failed");
    }
};

// The context is set up for encryption even when the data is to be decrypted, since the counter
// blocks are encrypted either way.
WinzipAesCipher::WinzipAesCipher(const WinzipAesKeys& keys) : s_(std::make_unique<State>()) {
    if (!s_->ecb || EVP_EncryptInit_ex(s_->ecb, ecb_for(keys.key_bits), nullptr, bytes(keys.cipher_key), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(s_->ecb, 0) != 1)
        throw std::runtime_error("WinZip AES: cipher setup failed");
}

WinzipAesCipher::~WinzipAesCipher() = default;

// Each round covers at most 4 KiB of key stream, and only the first can start inside a block.
// Offset 20 with size 30 gives skip 4, 3 blocks from counter 2, and all 30 bytes in one round.
void WinzipAesCipher::apply(uint64_t offset, char* data, size_t size) {
    while (size > 0) {
        const size_t skip = static_cast<size_t>(offset % kBlock);
        const size_t blocks = std::min(kStreamBlocks, (skip + size + kBlock - 1) / kBlock);
        s_->make_stream(offset / kBlock + 1, blocks);
        const size_t n = std::min(size, blocks * kBlock - skip);
        const unsigned char* k = s_->stream + skip;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            // memcpy allows any alignment of `data` and `k`; byte order does not matter to an XOR.
            uint64_t d, s;
            std::memcpy(&d, data + i, 8);
            std::memcpy(&s, k + i, 8);
            d ^= s;
            std::memcpy(data + i, &d, 8);
        }
        for (; i < n; ++i) data[i] = static_cast<char>(data[i] ^ static_cast<char>(k[i]));
        data += n;
        size -= n;
        offset += n;
    }
}

struct WinzipAesMac::State {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    // A failed fetch leaves ctx null, which the constructor turns into an exception.
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;

    ~State() {
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
    }
};

WinzipAesMac::WinzipAesMac(const WinzipAesKeys& keys) : s_(std::make_unique<State>()) {
    char digest[] = "SHA1";
    // Length 0 makes OpenSSL measure the string itself.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!s_->ctx || EVP_MAC_init(s_->ctx, bytes(keys.mac_key), keys.mac_key.size(), params) != 1)
        throw std::runtime_error("WinZip AES: authentication setup failed");
}

WinzipAesMac::~WinzipAesMac() = default;

void WinzipAesMac::update(std::string_view ciphertext) {
    if (EVP_MAC_update(s_->ctx, reinterpret_cast<const unsigned char*>(ciphertext.data()), ciphertext.size()) != 1)
        throw std::runtime_error("WinZip AES: authentication failed");
}

// Keeps the first 10 of the 20 SHA-1 bytes. This finalises the context, so call it once, after the
// last update().
std::string WinzipAesMac::code() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t len = 0;
    if (EVP_MAC_final(s_->ctx, digest, &len, sizeof digest) != 1 || len < kWinzipAesMacSize)
        throw std::runtime_error("WinZip AES: authentication failed");
    return std::string(reinterpret_cast<const char*>(digest), kWinzipAesMacSize);
}

struct WinzipAesDecryptor::State {
    int key_bits;
    std::string password;
    std::string pending;   // raw bytes not yet processed (header, or the possible MAC at the end)
    uint64_t offset = 0;   // of the next ciphertext byte
    std::unique_ptr<WinzipAesCipher> cipher;
    std::unique_ptr<WinzipAesMac> mac;

    size_t salt_size() const { return static_cast<size_t>(key_bits / 16); }

    // Needs salt and verifier complete in `pending`. Two bytes let about one wrong password in
    // 65536 pass; finish() catches those.
    bool start() {
        WinzipAesKeys keys = derive_winzip_aes_keys(key_bits, password, pending.substr(0, salt_size()));
        if (pending.compare(salt_size(), kWinzipAesVerifierSize, keys.verifier) != 0) return false;
        cipher = std::make_unique<WinzipAesCipher>(keys);
        mac = std::make_unique<WinzipAesMac>(keys);
        pending.erase(0, salt_size() + kWinzipAesVerifierSize);
        return true;
    }

    void decrypt(size_t n, std::string& plain) {
        // The code covers ciphertext, so it is updated from `pending`, while decryption works on
        // the copy in `plain`.
        mac->update(std::string_view(pending.data(), n));
        const size_t at = plain.size();
        plain.append(pending, 0, n);
        cipher->apply(offset, plain.data() + at, n);
        offset += n;
        pending.erase(0, n);
    }
};

WinzipAesDecryptor::WinzipAesDecryptor(int key_bits, std::string password) : s_(std::make_unique<State>()) {
    ecb_for(key_bits);
    s_->key_bits = key_bits;
    s_->password = std::move(password);
}

WinzipAesDecryptor::~WinzipAesDecryptor() = default;

// True with nothing appended means more input is needed. With 256 bits, a first piece of 50 bytes
// loses 18 to salt and verifier, releases 22 and holds back 10.
bool WinzipAesDecryptor::feed(std::string_view raw, std::string& plain) {
    s_->pending.append(raw);
    if (!s_->cipher) {
        if (s_->pending.size() < s_->salt_size() + kWinzipAesVerifierSize) return true;
        if (!s_->start()) return false;
    }
    // The last 10 bytes may be the authentication code: hold them back.
    if (s_->pending.size() > kWinzipAesMacSize) s_->decrypt(s_->pending.size() - kWinzipAesMacSize, plain);
    return true;
}

bool WinzipAesDecryptor::finish() {
    // Fewer than 10 bytes left means the entry was cut short; an entry with empty ciphertext still
    // has exactly 10.
    if (!s_->cipher || s_->pending.size() != kWinzipAesMacSize) return false;
    return s_->mac->code() == s_->pending;
}

}  // namespace server
