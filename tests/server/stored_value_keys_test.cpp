// The stored form of secret settings values written and read with the keys
// of one run: one derivation per key text and salt, values written before
// still read, wrong keys and changed values refused.
#include <gtest/gtest.h>

#include <set>

#include "server/cipher.h"

namespace {

const std::string kSpeicher = "Speicher01234567";

// Stored values written by an independent implementation (PBKDF2-HMAC-SHA256
// with 100,000 iterations, AES-256-GCM, the header as associated data), each
// with a salt of its own, as earlier runs wrote them.
struct Altwert {
    const char* gespeichert;
    const char* klar;
};
const Altwert altwerte[] = {
    {"AQABAgMEBQYHCAkKCwwNDg9kZWZnaGlqa2xtbm/Kx1FUBRzGn+t9H5euLrMaWrtxUDo+grxMw385", "proxy.alt.de"},
    {"ARAREhMUFRYXGBkaGxwdHh/IycrLzM3Oz9DR0tPWG2FLWOBM4+2qHr4bW2B4XOSObMEa5yq4ihB4Ksh+mw==",
     "\xe4rztin@praxis.de"},
};

// The salt of a stored value (bytes 1..16 of the sealed form).
std::string salzVon(const std::string& gespeichert) {
    return server::base64_decode(gespeichert.substr(0, gespeichert.size() - 1))->substr(1, server::kSaltSize);
}

TEST(StoredValueKeys, ValuesOfOneRunShareOneDerivationAndStillDiffer) {
    server::StoredValueKeys lauf;
    std::set<std::string> gesehen;
    std::vector<std::pair<std::string, std::string>> geschrieben;
    for (const std::string& wert :
         std::vector<std::string>{"proxy.klinik.local", "8080", "8080", std::string(140, 'x'), ""}) {
        const std::string s = lauf.encrypt(wert, kSpeicher);
        EXPECT_TRUE(gesehen.insert(s).second) << "a value written twice gets different bytes";
        EXPECT_EQ(s.back(), '\0');
        EXPECT_LE(s.size(), 254u);
        geschrieben.emplace_back(wert, s);
    }
    EXPECT_EQ(lauf.derivations(), 1u);
    EXPECT_EQ(salzVon(geschrieben[0].second), salzVon(geschrieben[1].second)) << "one salt per run";

    // Read back in this run, in a later run and by the one-value form.
    server::StoredValueKeys spaeter;
    for (const auto& [wert, s] : geschrieben) {
        EXPECT_EQ(lauf.decrypt(s, kSpeicher), wert);
        EXPECT_EQ(spaeter.decrypt(s + "   ", kSpeicher), wert);
        EXPECT_EQ(server::decrypt_stored_value(s, kSpeicher), wert);
    }
    EXPECT_EQ(lauf.derivations(), 1u);
    EXPECT_EQ(spaeter.derivations(), 1u);

    // Another run draws a salt of its own.
    server::StoredValueKeys naechster;
    EXPECT_NE(salzVon(naechster.encrypt("proxy.klinik.local", kSpeicher)), salzVon(geschrieben[0].second));
}

TEST(StoredValueKeys, ValuesWrittenBeforeAreReadOneDerivationPerSalt) {
    server::StoredValueKeys lauf;
    for (int runde = 0; runde < 2; ++runde)
        for (const Altwert& a : altwerte) {
            EXPECT_EQ(lauf.decrypt(std::string(a.gespeichert) + '\0', kSpeicher), std::optional<std::string>(a.klar));
            EXPECT_EQ(server::decrypt_stored_value(a.gespeichert, kSpeicher), std::optional<std::string>(a.klar));
        }
    EXPECT_EQ(lauf.derivations(), 2u);
    // A value written now under the same key text reads beside them.
    const std::string neu = lauf.encrypt("proxy.neu.de", kSpeicher);
    EXPECT_EQ(server::decrypt_stored_value(neu, kSpeicher), std::optional<std::string>("proxy.neu.de"));
}

// A key derived and kept for the right key text never opens a value for
// another one, and a changed byte anywhere (the salt included, which then
// names another key) is refused.
TEST(StoredValueKeys, WrongKeyOrChangedValueFails) {
    server::StoredValueKeys lauf;
    const std::string s = lauf.encrypt("Geheim!42", kSpeicher);
    ASSERT_EQ(lauf.decrypt(s, kSpeicher), std::optional<std::string>("Geheim!42"));
    EXPECT_EQ(lauf.decrypt(s, kSpeicher + "x"), std::nullopt);
    EXPECT_EQ(lauf.decrypt(s, ""), std::nullopt);
    EXPECT_EQ(lauf.decrypt(altwerte[0].gespeichert, "Speicher0123456X"), std::nullopt);

    const std::string sealed = *server::base64_decode(s.substr(0, s.size() - 1));
    for (size_t at : {size_t{0}, size_t{1}, size_t{1} + server::kSaltSize, sealed.size() / 2, sealed.size() - 1}) {
        std::string geaendert = sealed;
        geaendert[at] = static_cast<char>(geaendert[at] ^ 0x01);
        EXPECT_EQ(lauf.decrypt(server::base64_encode(geaendert) + '\0', kSpeicher), std::nullopt) << "byte " << at;
    }
    EXPECT_THROW(lauf.encrypt("x", ""), std::exception);
}

}  // namespace
