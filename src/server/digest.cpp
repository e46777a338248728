/*
 * Computes MD5 through OpenSSL and spells bytes as hex, two digits each.
 */
#include "server/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace server {

std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Reading each byte as unsigned keeps the table index within 0 to 15: byte 0xE4 gives 14, then
    // 4, hence "e4".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0f];
    }
    return out;
}

std::string md5_hex(std::string_view text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("md5sum: the MD5 digest could not be computed");
    return to_hex(std::string_view(reinterpret_cast<const char*>(md), len));
}

}  // namespace server
