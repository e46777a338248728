/*
 * Produces the key material tests need in stored form: the text of a settings file, a single value
 * under the legacy cipher, and a table encrypted in place. Keys enter the settings text as lists
 * of decimal byte values, while the postcode placeholder goes in as plain text. The legacy value
 * is built in memory with OpenSSL, whereas a table is handed to the dbfenc program, whose failure
 * becomes an exception.
 */
#include "support/schluessel.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "server/cipher.h"
#include "support/test_support.h"

namespace fixture {

namespace {

// Joins the byte values with commas, so "AB" becomes "65,66". Reading through unsigned char keeps
// bytes above 127 positive.
std::string codes(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

}  // namespace

std::string einstellungsdatei(const std::string& tabelle) {
    return "; keys of this test installation\n"
           "[schluessel]\n"
           "tabelle        = " + codes(tabelle) + "\n"
           "tabelle_lyr    = " + codes(kTabellenschluesselLyr) + "\n"
           "sicherung      = " + codes(kSicherung) + "\n"
           "sicherung_fnox = " + codes(kSicherungFnox) + "\n"
           "proxy_alt      = " + codes(kProxyAlt) + "\n"
           "speicher       = " + codes(kSpeicher) + "\n"
           "[einstellungen]\n"
           "platzhalter_plz = " + kPlatzhalterPlz + "\n";
}

std::string altesChiffrat(const std::string& klartext, const std::string& schluessel) {
    std::string block = klartext;
    // Rounds up to whole 16-byte blocks and fills with NUL: 35 bytes give 48, 16 stay 16, an empty
    // text stays empty.
    block.resize((klartext.size() + 15) / 16 * 16, '\0');
    std::string chiffre(block.size() + 16, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    // AES-256 reads 32 bytes from the key pointer, so the key must have at least that many.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(schluessel.data()), nullptr);
    // The block is already a multiple of 16; OpenSSL's own padding would append another block.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(chiffre.data()), &n,
                      reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(chiffre.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    chiffre.resize(static_cast<size_t>(n + m));
    return server::base64_encode(chiffre);
}

void verschluessele(const fs::path& dbf, const std::string& schluessel) {
    auto r = testsupport::run({testsupport::bin("dbfenc").string(), dbf.string(), schluessel, "1"});
    if (r.exit_code != 0) throw std::runtime_error("dbfenc could not encrypt " + dbf.string() + ": " + r.err);
}

}  // namespace fixture
