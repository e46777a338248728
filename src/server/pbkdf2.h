// PBKDF2 (password-based key derivation) with HMAC-SHA1 or HMAC-SHA256.
//
// The HMAC's hash states after its inner and outer key blocks are made once
// per derivation, so that a round costs two short hashes. OpenSSL's own
// PBKDF2 sets up and wipes whole digest and MAC contexts every round, which
// made it four times slower: one table key of 100,000 rounds took 60 ms
// instead of 15 ms, and an update derives several of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace server {

enum class Pbkdf2Hash { sha1, sha256 };

// `size` bytes of key derived from `password` and `salt` in `iterations`
// rounds (at least 1); the same bytes as PKCS5_PBKDF2_HMAC.
std::string pbkdf2_hmac(Pbkdf2Hash hash, std::string_view password, std::string_view salt, uint32_t iterations,
                        size_t size);

}  // namespace server
