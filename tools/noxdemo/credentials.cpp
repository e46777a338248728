/*
 * Produces both encrypted forms: single values in memory through OpenSSL, whole tables by running
 * an external program once per file. Failures throw, and encrypt_tables leaves the tables finished
 * before that encrypted.
 */
#include "credentials.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "platform/process.h"
#include "release.h"
#include "server/cipher.h"

namespace noxdemo {

namespace fs = std::filesystem;

std::string legacy_stored_value(std::string_view plain, std::string_view key) {
    // OpenSSL reads 32 bytes from the pointer without knowing the string's length, so a shorter
    // key would be read past its end.
    if (key.size() != 32) throw std::runtime_error("the legacy key must have 32 characters");
    std::string block(plain);
    // Rounds up to whole blocks, as padding is switched off below: 4 bytes become 16, 16 stay 16,
    // and an empty value stays empty.
    block.resize((block.size() + 15) / 16 * 16, '\0');
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    std::string out(block.size() + 16, '\0');
    int n = 0, rest = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(block.data()),
                          static_cast<int>(block.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), o + n, &rest) != 1)
        throw std::runtime_error("the legacy cipher failed");
    out.resize(static_cast<size_t>(n + rest));
    return server::base64_encode(out);
}

void encrypt_tables(const fs::path& root, const std::vector<std::string>& data_directories,
                    const std::string& table_key) {
    const fs::path dbfenc = root / "dbfenc";
    // Checked first, so that no table is touched when the program is absent.
    if (!fs::is_regular_file(dbfenc)) throw std::runtime_error("encrypted tables need a built dbfenc");
    for (const std::string& dir : data_directories) {
        for (const std::string& name : encrypted_tables) {
            // Absolute, so the path does not depend on the working directory.
            const fs::path table = fs::absolute(below(root, dir) / name);
            if (!fs::exists(table)) continue;
            if (platform::run_and_wait(dbfenc.string(), {table.string(), table_key, "1"}) != 0)
                throw std::runtime_error("dbfenc could not encrypt " + table.string());
        }
    }
}

}  // namespace noxdemo
