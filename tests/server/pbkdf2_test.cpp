// The project's PBKDF2 against published vectors and against OpenSSL's own:
// the keys of every encrypted table, stored value and backup entry hang on
// it giving the same bytes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "server/cipher.h"
#include "server/pbkdf2.h"

namespace {

std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Vektor {
    server::Pbkdf2Hash hash;
    std::string password, salt;
    uint32_t iterations;
    size_t size;
    const char* expected;
};

// RFC 6070 (HMAC-SHA1) and RFC 7914 (HMAC-SHA256), plus keys longer than a
// hash block (hashed first) and outputs of several blocks, cut mid-block.
TEST(Pbkdf2, PublishedAndEdgeVectors) {
    using server::Pbkdf2Hash;
    const Vektor vektoren[] = {
        {Pbkdf2Hash::sha1, "password", "salt", 1, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {Pbkdf2Hash::sha1, "password", "salt", 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
        {Pbkdf2Hash::sha1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {Pbkdf2Hash::sha1, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
         "56fa6aa75548099dcc37d7f03425e0c3"},
        {Pbkdf2Hash::sha1, std::string(65, 'x'), "salt", 1000, 66,
         "282ec1439ebf040ca8a698bb4a30bfff53908aea052979de399fb6579ed9c189029835ee9035ce8a39a1c13bfb0b9ada1fb82a2c27a732"
         "e6cc797f5b24e0bfb5cfab"},
        {Pbkdf2Hash::sha256, "passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30b"
         "d509112041d3a19783"},
        {Pbkdf2Hash::sha256, "Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d0"
         "78478f62b397f33c8d"},
        {Pbkdf2Hash::sha256, std::string(100, 'k'), "0123456789abcdef", 3, 32,
         "c2e505b38045fae9855ae60fe528bc2e3933801fae8813918cefbe25c608116f"},
    };
    for (const Vektor& v : vektoren) {
        SCOPED_TRACE(v.password.substr(0, 12) + " / " + std::to_string(v.iterations));
        EXPECT_EQ(hex(server::pbkdf2_hmac(v.hash, v.password, v.salt, v.iterations, v.size)), v.expected);
    }
}

// The table and stored-value keys (100,000 rounds of HMAC-SHA256) as OpenSSL
// derives them, for key texts of the sizes that occur and around a block.
TEST(Pbkdf2, TableKeysAsOpenSslDerivesThem) {
    const std::string salt = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10";
    for (size_t laenge : {0u, 1u, 32u, 63u, 64u, 65u, 200u}) {
        const std::string text(laenge, static_cast<char>('a' + laenge % 26));
        std::string erwartet(server::kKeySize, '\0');
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(text.data(), static_cast<int>(text.size()),
                                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                    100000, EVP_sha256(), static_cast<int>(erwartet.size()),
                                    reinterpret_cast<unsigned char*>(erwartet.data())),
                  1);
        EXPECT_EQ(hex(server::derive_key(text, salt, 100000)), hex(erwartet)) << "key text of " << laenge;
    }
    EXPECT_THROW(server::derive_key("key", salt, 0), std::exception);
}

}  // namespace
