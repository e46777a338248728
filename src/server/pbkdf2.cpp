/*
 * Derives key bytes from a password by repeated HMAC, written once as a template so that both
 * hashes share the same code. pbkdf2_hmac checks the round count and picks the hash; pbkdf2 then
 * builds one Hmac from the password and calls mac() once per round, folding the results into each
 * output block. The Hmac keeps two prepared hash states that mac() copies and leaves unchanged, so
 * one object serves all blocks. Working buffers that depend on the password are wiped after use;
 * the returned key is left to the caller.
 */
#include "server/pbkdf2.h"

// The HMAC hashes with SHA1_* / SHA256_* directly: its inner and outer hash
// states are copied as plain structs.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace server {
namespace {

// Puts the SHA-1 calls under the names that Hmac expects, so the hash is chosen at compile time.
// Sha256 has to offer the same members.
struct Sha1 {
    using Context = SHA_CTX;
    static constexpr size_t kBlock = SHA_CBLOCK;
    static constexpr size_t kDigest = SHA_DIGEST_LENGTH;
    static void init(Context& c) { SHA1_Init(&c); }
    static void update(Context& c, const void* data, size_t size) { SHA1_Update(&c, data, size); }
    static void final(unsigned char* out, Context& c) { SHA1_Final(out, &c); }
};

struct Sha256 {
    using Context = SHA256_CTX;
    static constexpr size_t kBlock = SHA256_CBLOCK;
    static constexpr size_t kDigest = SHA256_DIGEST_LENGTH;
    static void init(Context& c) { SHA256_Init(&c); }
    static void update(Context& c, const void* data, size_t size) { SHA256_Update(&c, data, size); }
    static void final(unsigned char* out, Context& c) { SHA256_Final(out, &c); }
};

// HMAC with the hash states after the inner and outer key blocks made once.
template <class Hash>
class Hmac {
public:
    // HMAC wants a key of exactly one block. A longer key is replaced by its digest, a shorter one
    // is filled up by the zeros `block` starts with: with SHA-1, 70 key bytes become 20 digest
    // bytes and 44 zeros.
    explicit Hmac(std::string_view key) {
        unsigned char block[Hash::kBlock] = {};
        if (key.size() > Hash::kBlock) {
            typename Hash::Context c;
            Hash::init(c);
            Hash::update(c, key.data(), key.size());
            Hash::final(block, c);
            OPENSSL_cleanse(&c, sizeof c);
        } else {
            std::memcpy(block, key.data(), key.size());
        }
        start(inner_, block, 0x36);
        start(outer_, block, 0x5c);
        OPENSSL_cleanse(block, sizeof block);
    }
    // The two states are enough to compute HMACs under this key without knowing it, so they are
    // wiped like the key itself.
    ~Hmac() {
        OPENSSL_cleanse(&inner_, sizeof inner_);
        OPENSSL_cleanse(&outer_, sizeof outer_);
    }
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    // out = HMAC(a || b); `out` may be `a`.
    void mac(const unsigned char* a, size_t a_size, const unsigned char* b, size_t b_size,
             unsigned char out[Hash::kDigest]) const {
        typename Hash::Context c = inner_;
        Hash::update(c, a, a_size);
        if (b_size > 0) Hash::update(c, b, b_size);
        // The inner digest is parked in `out`. By now `a` and `b` have been read completely, which
        // is why `out` may overlap `a`.
        Hash::final(out, c);
        c = outer_;
        Hash::update(c, out, Hash::kDigest);
        Hash::final(out, c);
        OPENSSL_cleanse(&c, sizeof c);
    }

private:
    static void start(typename Hash::Context& c, const unsigned char* key_block, unsigned char pad) {
        unsigned char padded[Hash::kBlock];
        for (size_t i = 0; i < Hash::kBlock; ++i) padded[i] = key_block[i] ^ pad;
        Hash::init(c);
        Hash::update(c, padded, Hash::kBlock);
        OPENSSL_cleanse(padded, sizeof padded);
    }

    typename Hash::Context inner_;
    typename Hash::Context outer_;
};

// Block i of the key is U1 ^ U2 ^ ... with U1 = HMAC(salt || i),
// Uj = HMAC(Uj-1).
template <class Hash>
std::string pbkdf2(std::string_view password, std::string_view salt, uint32_t iterations, size_t size) {
    const Hmac<Hash> hmac(password);
    const auto* salt_bytes = reinterpret_cast<const unsigned char*>(salt.data());
    std::string out;
    out.reserve(size);
    // Block numbers start at 1 and are hashed as four bytes, highest first. For 32 bytes with
    // SHA-1, block 1 gives 20 bytes and block 2 its first 12; a size of 0 returns an empty key
    // without any round.
    for (uint32_t block = 1; out.size() < size; ++block) {
        const unsigned char number[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                         static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
        unsigned char u[Hash::kDigest], t[Hash::kDigest];
        hmac.mac(salt_bytes, salt.size(), number, sizeof number, u);
        std::memcpy(t, u, sizeof t);
        // U1 is already in `t`, so the loop starts at 1 and a single iteration skips it.
        for (uint32_t j = 1; j < iterations; ++j) {
            hmac.mac(u, sizeof u, nullptr, 0, u);
            for (size_t k = 0; k < sizeof t; ++k) t[k] ^= u[k];
        }
        out.append(reinterpret_cast<const char*>(t), std::min(sizeof t, size - out.size()));
        OPENSSL_cleanse(u, sizeof u);
        OPENSSL_cleanse(t, sizeof t);
    }
    return out;
}

}  // namespace

std::string pbkdf2_hmac(Pbkdf2Hash hash, std::string_view password, std::string_view salt, uint32_t iterations,
                        size_t size) {
    // Zero has to be refused here: the loop in pbkdf2 computes U1 regardless and would return the
    // same key as for one round.
    if (iterations == 0) throw std::invalid_argument("PBKDF2: at least one round");
    return hash == Pbkdf2Hash::sha1 ? pbkdf2<Sha1>(password, salt, iterations, size)
                                    : pbkdf2<Sha256>(password, salt, iterations, size);
}

}  // namespace server
