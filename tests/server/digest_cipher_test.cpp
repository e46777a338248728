// MD5 digests and the stored form of secret settings values.
#include <gtest/gtest.h>

#include <set>

#include "server/cipher.h"
#include "server/server.h"

namespace {

TEST(Md5sum, KnownVectors) {
    const server::Datenserver server;
    struct Case { std::string text; const char* digest; };
    // The text is a std::string, so a NUL inside it counts: the last case passes its length 3,
    // since a plain literal would end after the "a".
    for (const auto& c : std::vector<Case>{
             {"", "d41d8cd98f00b204e9800998ecf8427e"},
             {"a", "0cc175b9c0f1b6a831c399e269772661"},
             {"abc", "900150983cd24fb0d6963f7d28e17f72"},
             {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
             {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
              "57edf4a22be3c955ac49da2e2107b67a"},
             {"\xe4", "c15bcc5577f9fade4b4a3256190a59b0"},   // code page 1252 byte, not UTF-8
             {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
         })
        EXPECT_EQ(server.md5sum(c.text), c.digest) << c.text;
}

const std::string kSpeicher = "speicher-schluessel aus der ini";

TEST(Proxyencrypt, RoundTripEndsWithOneNulAndVariesPerCall) {
    const server::Datenserver server;
    std::set<std::string> seen;
    // The longest value checks the size limit: 140 bytes plus 29 for version, salt and nonce and
    // 16 for the tag make 185, which is 248 characters in padded base64 and 249 with the NUL,
    // within 254.
    for (const std::string& value : std::vector<std::string>{"", "proxy.klinik.local", "\xe4rztin@klinik.de", std::string(140, 'x')}) {
        const std::string stored = server.proxyencrypt(value, kSpeicher);
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back(), '\0');
        EXPECT_EQ(stored.find('\0'), stored.size() - 1) << "only the final NUL";
        // Searching for an empty string succeeds at position 0, so the empty value is replaced by
        // two control bytes that base64 cannot contain.
        EXPECT_EQ(stored.find(value.empty() ? "\x01\x02" : value), std::string::npos) << "no plain text in the stored form";
        EXPECT_LE(stored.size(), 254u) << "fits the registry's value field";
        EXPECT_EQ(server.proxydecrypt(stored, kSpeicher), value);
        // As read back from a character field: blanks after the NUL.
        EXPECT_EQ(server.proxydecrypt(stored + "   ", kSpeicher), value);
        EXPECT_TRUE(seen.insert(stored).second) << "a fresh nonce every time";
    }
    // Value and key are the same in both calls, so the results can differ only by what is drawn
    // anew per call.
    EXPECT_NE(server.proxyencrypt("same", kSpeicher), server.proxyencrypt("same", kSpeicher));
}

TEST(Proxyencrypt, TamperingOrAnotherKeyIsDetected) {
    const server::Datenserver server;
    const std::string stored = server.proxyencrypt("geheimes passwort", kSpeicher);
    // A failed decryption is reported as nullopt, which stays distinct from a stored empty value;
    // an empty key gives nullopt here, whereas encrypting with one throws.
    EXPECT_EQ(server.proxydecrypt(stored, kSpeicher + "!"), std::nullopt);
    EXPECT_EQ(server.proxydecrypt(stored, ""), std::nullopt);
    // Every byte of the sealed value counts: version, salt, nonce, ciphertext, tag.
    const auto sealed = server::base64_decode(stored.substr(0, stored.size() - 1));
    // The loop below dereferences the decoded value and computes offsets from its size, so the
    // test has to stop here if decoding failed.
    ASSERT_TRUE(sealed.has_value());
    // version, salt, nonce, ciphertext (first, last), tag (first, last)
    for (size_t i : {size_t{0}, size_t{5}, size_t{20}, size_t{29}, size_t{45}, sealed->size() - 16, sealed->size() - 1}) {
        // Each round starts from the intact bytes, so exactly one bit differs. The 17-byte text
        // lies at offsets 29 to 45 and the tag at 46 to 61.
        std::string changed = *sealed;
        changed[i] ^= 0x01;
        EXPECT_EQ(server.proxydecrypt(server::base64_encode(changed) + '\0', kSpeicher), std::nullopt)
            << "byte " << i;
    }
    EXPECT_EQ(server.proxydecrypt("kein gespeicherter Wert", kSpeicher), std::nullopt);
    // Twenty base64 characters hold at most 15 bytes, fewer than the 45 that even an empty value
    // needs.
    EXPECT_EQ(server.proxydecrypt(stored.substr(0, 20), kSpeicher), std::nullopt);
}

TEST(Proxyencrypt, EmptyKeyIsRefusedWithoutNamingAKey) {
    const server::Datenserver server;
    try {
        server.proxyencrypt("wert", "");
        FAIL() << "an empty key must be refused";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("speicher"), std::string::npos);
    }
}

TEST(LegacyEcb, DecryptsTheStandardVectorAndRefusesPartialBlocks) {
    std::string key;
    for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
    // The explicit length is needed because the first byte is zero.
    const std::string two("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
    const std::string c16("\x8e\xa2\xb7\xca\x51\x67\x45\xbf\xea\xfc\x49\x90\x4b\x49\x60\x89", 16);
    EXPECT_EQ(server::legacy_ecb_decrypt(c16, key), two);
    // Blocks are independent: the same block twice decrypts to the plain block twice.
    EXPECT_EQ(server::legacy_ecb_decrypt(c16 + c16, key), two + two);
    EXPECT_EQ(server::legacy_ecb_decrypt(c16.substr(0, 15), key), std::nullopt);
    // Zero is a multiple of the block size, so empty input needs its own check: it gives nullopt,
    // not an empty text.
    EXPECT_EQ(server::legacy_ecb_decrypt("", key), std::nullopt);
    EXPECT_EQ(server::legacy_ecb_decrypt(c16, key.substr(0, 31)), std::nullopt);
}

}  // namespace
