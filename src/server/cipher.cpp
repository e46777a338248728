/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL's EVP calls, and packs short
 * values into a base64 form that carries its own salt and nonce. On writing, StoredValueKeys picks
 * salt and key, and the sealing helper builds header, ciphertext and tag in one buffer. On
 * reading, the shape is checked before a key is derived, and the salt and nonce come from the
 * header. An Aes256Gcm object serves one message: construction, then update calls, then the finish
 * call of its direction. Setup failures throw, while input that does not decode or authenticate
 * gives nullopt or false.
 */
#include "server/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "server/error.h"
#include "server/pbkdf2.h"

namespace server {
namespace {

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

[[noreturn]] void crypto_failure(const char* what) {
    throw std::runtime_error(std::string("cipher: ") + what + " failed");
}

// Stored values: version 1 = PBKDF2 with this many iterations, AES-256-GCM.
constexpr unsigned char kStoredVersion = 1;
// The count is not written into the value; only the version byte implies it. Changing it under the
// same version would make values already stored unreadable.
constexpr uint32_t kStoredIterations = 100000;
// 1 + 16 + 12 = 29 bytes. With the 16-byte tag, an empty value takes 45 bytes, which is 60 base64
// characters.
constexpr size_t kStoredHeader = 1 + kSaltSize + kNonceSize;

}  // namespace

std::string random_bytes(size_t n) {
    std::string out(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        crypto_failure("random source");
    return out;
}

std::string derive_key(std::string_view key_text, std::string_view salt, uint32_t iterations) {
    if (iterations == 0) crypto_failure("key derivation");
    return pbkdf2_hmac(Pbkdf2Hash::sha256, key_text, salt, iterations, kKeySize);
}

struct Aes256Gcm::Context {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Direction direction;
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

// If a check below throws, ctx_ is already a complete member, so the OpenSSL context is still
// freed.
Aes256Gcm::Aes256Gcm(Direction direction, std::string_view key, std::string_view nonce,
                     std::string_view associated_data)
    : ctx_(std::make_unique<Context>()) {
    ctx_->direction = direction;
    if (!ctx_->ctx) crypto_failure("cipher context");
    if (key.size() != kKeySize || nonce.size() != kNonceSize)
        throw std::invalid_argument("cipher: key or nonce of the wrong size");
    const bool enc = direction == Direction::Encrypt;
    auto init = enc ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    // The order matters: the cipher is chosen first, then the nonce length is set, and only then
    // are key and nonce given, since the nonce is read at the length in force.
    if (init(ctx_->ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx_->ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        init(ctx_->ctx, nullptr, nullptr, bytes(key), bytes(nonce)) != 1)
        crypto_failure("cipher setup");
    if (!associated_data.empty()) {
        int len = 0;
        auto upd = enc ? EVP_EncryptUpdate : EVP_DecryptUpdate;
        // A null output pointer makes EVP authenticate these bytes without producing output. This
        // has to happen before the first update of the message itself.
        if (upd(ctx_->ctx, nullptr, &len, bytes(associated_data), static_cast<int>(associated_data.size())) != 1)
            crypto_failure("cipher setup");
    }
}

// Defined here because unique_ptr needs the complete Context to delete it.
Aes256Gcm::~Aes256Gcm() = default;

void Aes256Gcm::update(std::string_view in, std::string& out) {
    auto upd = ctx_->direction == Direction::Encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    constexpr size_t kPiece = 1 << 30;   // EVP lengths are int
    while (!in.empty()) {
        const size_t n = std::min(in.size(), kPiece);
        const size_t at = out.size();
        // Output goes behind what `out` already holds, with one spare block of room; the second
        // resize cuts it to the length EVP reports.
        out.resize(at + n + 16);
        int len = 0;
        if (upd(ctx_->ctx, reinterpret_cast<unsigned char*>(out.data() + at), &len, bytes(in),
                static_cast<int>(n)) != 1)
            crypto_failure("cipher update");
        out.resize(at + static_cast<size_t>(len));
        in.remove_prefix(n);
    }
}

std::string Aes256Gcm::finish_encrypt() {
    unsigned char rest[16];
    int len = 0;
    // GCM leaves no bytes over for the final call, so `rest` is not used. The call is still
    // needed, as the tag can be fetched only after it.
    if (EVP_EncryptFinal_ex(ctx_->ctx, rest, &len) != 1) crypto_failure("cipher finish");
    std::string tag(kTagSize, '\0');
    if (EVP_CIPHER_CTX_ctrl(ctx_->ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
        crypto_failure("cipher tag");
    return tag;
}

bool Aes256Gcm::finish_decrypt(std::string_view tag) {
    if (tag.size() != kTagSize) return false;
    std::string copy(tag);
    // The expected tag must be set before the final call, which does the comparison. The copy is
    // there because the control call takes a non-const pointer.
    if (EVP_CIPHER_CTX_ctrl(ctx_->ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), copy.data()) != 1)
        crypto_failure("cipher tag");
    unsigned char rest[16];
    int len = 0;
    return EVP_DecryptFinal_ex(ctx_->ctx, rest, &len) == 1;
}

std::optional<std::string> legacy_ecb_decrypt(std::string_view ciphertext, std::string_view key) {
    constexpr size_t kBlock = 16;
    if (ciphertext.empty() || ciphertext.size() % kBlock != 0 || key.size() != kKeySize) return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    if (!ctx) crypto_failure("cipher context");
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, bytes(key), nullptr) != 1)
        crypto_failure("cipher setup");
    // With padding on, EVP would look for PKCS#7 bytes in the last block and reject text filled up
    // with NULs.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string plain(ciphertext.size() + kBlock, '\0');
    int n = 0, rest = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_DecryptUpdate(ctx.get(), out, &n, bytes(ciphertext), static_cast<int>(ciphertext.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + n, &rest) != 1)
        return std::nullopt;
    plain.resize(static_cast<size_t>(n + rest));
    return plain;
}

std::string base64_encode(std::string_view in) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock appends: 45 bytes need 61, and the resize below leaves 60.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(in),
                                  static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // EVP_DecodeBlock skips white space at the ends by itself, so the alphabet is checked first to
    // make such text malformed.
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='))
            return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(text),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as decoded zero bytes: "QUI=" reports 3, and taking off one
    // '=' leaves the 2 bytes "AB".
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

namespace {

// Seals `value` under `key`, derived from the key text with `salt`.
std::string seal_stored_value(std::string_view value, std::string_view key, std::string_view salt) {
    // Values of one run share a key, and GCM must not meet the same nonce twice under one key, so
    // each value draws its own.
    const std::string nonce = random_bytes(kNonceSize);
    std::string header(1, static_cast<char>(kStoredVersion));
    header += salt;
    header += nonce;
    // The header goes in as associated data, so a changed version, salt or nonce makes the tag
    // fail just as changed ciphertext does.
    Aes256Gcm gcm(Aes256Gcm::Direction::Encrypt, key, nonce, header);
    std::string sealed = header;
    gcm.update(value, sealed);
    sealed += gcm.finish_encrypt();
    return base64_encode(sealed) + '\0';
}

// A stored value in its parts: version byte, salt and nonce (the header,
// authenticated with the ciphertext), ciphertext, tag.
struct StoredParts {
    std::string sealed;
    std::string_view all() const { return sealed; }
    std::string_view header() const { return all().substr(0, kStoredHeader); }
    std::string_view salt() const { return all().substr(1, kSaltSize); }
    std::string_view nonce() const { return all().substr(1 + kSaltSize, kNonceSize); }
    // For 75 sealed bytes the body is 75 - 29 - 16 = 30 bytes from offset 29. The subtraction
    // relies on the minimum size that parse_stored_value enforces.
    std::string_view body() const { return all().substr(kStoredHeader, sealed.size() - kStoredHeader - kTagSize); }
    std::string_view tag() const { return all().substr(sealed.size() - kTagSize); }
};

// Nullopt when `stored` is not in the stored form.
std::optional<StoredParts> parse_stored_value(std::string_view stored) {
    while (!stored.empty() && (stored.back() == '\0' || stored.back() == ' ')) stored.remove_suffix(1);
    auto sealed = base64_decode(stored);
    if (!sealed || sealed->size() < kStoredHeader + kTagSize ||
        static_cast<unsigned char>((*sealed)[0]) != kStoredVersion)
        return std::nullopt;
    return StoredParts{std::move(*sealed)};
}

std::optional<std::string> open_stored_value(const StoredParts& p, std::string_view key) {
    Aes256Gcm gcm(Aes256Gcm::Direction::Decrypt, key, p.nonce(), p.header());
    std::string plain;
    gcm.update(p.body(), plain);
    // The plain text leaves this function only once the tag has been accepted.
    if (!gcm.finish_decrypt(p.tag())) return std::nullopt;
    return plain;
}

// Only encryption throws on an empty key text; decryption answers nullopt.
void require_stored_key(std::string_view key_text) {
    if (key_text.empty()) throw Error("proxyencrypt", "the key of the stored form ('speicher') is empty");
}

}  // namespace

std::string encrypt_stored_value(std::string_view value, std::string_view key_text) {
    // The temporary holder draws a new salt and derives a key for this one call, then wipes that
    // key.
    return StoredValueKeys().encrypt(value, key_text);
}

std::optional<std::string> decrypt_stored_value(std::string_view stored, std::string_view key_text) {
    return StoredValueKeys().decrypt(stored, key_text);
}

StoredValueKeys::~StoredValueKeys() {
    for (auto& [id, key] : keys_) OPENSSL_cleanse(key.data(), key.size());
}

// The returned reference stays valid while further keys are added, because std::map does not move
// its entries.
const std::string& StoredValueKeys::key(std::string_view key_text, std::string_view salt) {
    auto id = std::make_pair(std::string(key_text), std::string(salt));
    auto it = keys_.find(id);
    if (it == keys_.end()) it = keys_.emplace(std::move(id), derive_key(key_text, salt, kStoredIterations)).first;
    return it->second;
}

std::string StoredValueKeys::encrypt(std::string_view value, std::string_view key_text) {
    require_stored_key(key_text);
    auto salt = run_salts_.find(key_text);
    // Only the first value under a key text draws a salt. Three values under one text therefore
    // cost one derivation but get three nonces.
    if (salt == run_salts_.end()) salt = run_salts_.emplace(std::string(key_text), random_bytes(kSaltSize)).first;
    return seal_stored_value(value, key(key_text, salt->second), salt->second);
}

std::optional<std::string> StoredValueKeys::decrypt(std::string_view stored, std::string_view key_text) {
    // Parsing comes first so that malformed text does not cost a derivation.
    const auto parts = parse_stored_value(stored);
    if (!parts || key_text.empty()) return std::nullopt;
    return open_stored_value(*parts, key(key_text, parts->salt()));
}

}  // namespace server
