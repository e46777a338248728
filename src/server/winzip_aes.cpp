#include "server/winzip_aes.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstring>
#include <stdexcept>

namespace server {
namespace {

constexpr size_t kVerifierSize = 2;
constexpr size_t kMacSize = 10;
constexpr int kIterations = 1000;
constexpr size_t kBlock = 16;

const EVP_CIPHER* ecb_for(int key_bits) {
    switch (key_bits) {
        case 128: return EVP_aes_128_ecb();
        case 192: return EVP_aes_192_ecb();
        case 256: return EVP_aes_256_ecb();
    }
    throw std::invalid_argument("WinZip AES: key size must be 128, 192 or 256 bits");
}

}  // namespace

struct WinzipAesDecryptor::State {
    size_t key_size;
    size_t salt_size;
    std::string password;
    bool started = false;
    std::string pending;          // raw bytes not yet processed (header, or the possible MAC at the end)
    EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* hmac = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    uint64_t counter = 0;         // last counter value used
    unsigned char stream[kBlock * 256];
    size_t stream_pos = 0, stream_len = 0;
    const EVP_CIPHER* cipher;

    ~State() {
        EVP_CIPHER_CTX_free(ecb);
        EVP_MAC_CTX_free(hmac);
        EVP_MAC_free(mac);
    }

    bool start() {
        const std::string_view salt(pending.data(), salt_size);
        std::string keys(2 * key_size + kVerifierSize, '\0');
        if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                                   reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                   kIterations, static_cast<int>(keys.size()),
                                   reinterpret_cast<unsigned char*>(keys.data())) != 1)
            throw std::runtime_error("WinZip AES: key derivation failed");
        if (keys.compare(2 * key_size, kVerifierSize, pending, salt_size, kVerifierSize) != 0) return false;
        if (EVP_EncryptInit_ex(ecb, cipher, nullptr, reinterpret_cast<const unsigned char*>(keys.data()), nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(ecb, 0) != 1 ||
            !init_mac(reinterpret_cast<const unsigned char*>(keys.data()) + key_size))
            throw std::runtime_error("WinZip AES: cipher setup failed");
        pending.erase(0, salt_size + kVerifierSize);
        started = true;
        return true;
    }

    bool init_mac(const unsigned char* key) {
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        return EVP_MAC_init(hmac, key, key_size, params) == 1;
    }

    // Key stream: AES of the counter blocks 1, 2, 3, ... (little-endian).
    void refill() {
        unsigned char blocks[sizeof stream];
        std::memset(blocks, 0, sizeof blocks);
        for (size_t b = 0; b < sizeof blocks / kBlock; ++b) {
            const uint64_t c = ++counter;
            for (size_t i = 0; i < 8; ++i) blocks[b * kBlock + i] = static_cast<unsigned char>(c >> (8 * i));
        }
        int len = 0;
        if (EVP_EncryptUpdate(ecb, stream, &len, blocks, sizeof blocks) != 1 || len != static_cast<int>(sizeof stream))
            throw std::runtime_error("WinZip AES: decryption failed");
        stream_pos = 0;
        stream_len = sizeof stream;
    }

    void decrypt(std::string_view data, std::string& plain) {
        if (EVP_MAC_update(hmac, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
            throw std::runtime_error("WinZip AES: authentication failed");
        const size_t at = plain.size();
        plain.resize(at + data.size());
        for (size_t i = 0; i < data.size(); ++i) {
            if (stream_pos == stream_len) refill();
            plain[at + i] = static_cast<char>(data[i] ^ static_cast<char>(stream[stream_pos++]));
        }
    }
};

WinzipAesDecryptor::WinzipAesDecryptor(int key_bits, std::string password) : s_(std::make_unique<State>()) {
    s_->cipher = ecb_for(key_bits);
    s_->key_size = static_cast<size_t>(key_bits / 8);
    s_->salt_size = s_->key_size / 2;
    s_->password = std::move(password);
    if (!s_->ecb || !s_->hmac) throw std::runtime_error("WinZip AES: out of memory");
}

WinzipAesDecryptor::~WinzipAesDecryptor() = default;

bool WinzipAesDecryptor::feed(std::string_view raw, std::string& plain) {
    s_->pending.append(raw);
    if (!s_->started) {
        if (s_->pending.size() < s_->salt_size + kVerifierSize) return true;
        if (!s_->start()) return false;
    }
    // The last 10 bytes may be the authentication code: hold them back.
    if (s_->pending.size() > kMacSize) {
        const size_t n = s_->pending.size() - kMacSize;
        s_->decrypt(std::string_view(s_->pending.data(), n), plain);
        s_->pending.erase(0, n);
    }
    return true;
}

bool WinzipAesDecryptor::finish() {
    if (!s_->started || s_->pending.size() != kMacSize) return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t len = 0;
    if (EVP_MAC_final(s_->hmac, digest, &len, sizeof digest) != 1 || len < kMacSize) return false;
    return std::memcmp(digest, s_->pending.data(), kMacSize) == 0;
}

}  // namespace server
