#include "crypt_file.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

#include "server/cipher.h"
#include "xbase/os_file.h"

namespace dbfenc {
namespace {

constexpr char kMagic[] = "\xE5NXENC";
constexpr size_t kMagicSize = 6;
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 48;
constexpr uint32_t kIterations = 100000;
constexpr size_t kChunk = 4 << 20;
// A large file goes to disk while it is written, in steps of this size, so
// that the flush at its end has little left to wait for.
constexpr uint64_t kWritebackStep = 16 << 20;

void put_le(std::string& s, size_t at, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

uint64_t get_le(const std::string& s, size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

std::string make_header(uint64_t length) {
    std::string h(kHeaderSize, '\0');
    std::memcpy(h.data(), kMagic, kMagicSize);
    h[6] = static_cast<char>(kVersion);
    put_le(h, 8, kIterations, 4);
    const std::string salt = server::random_bytes(server::kSaltSize);
    const std::string nonce = server::random_bytes(server::kNonceSize);
    std::memcpy(h.data() + 12, salt.data(), salt.size());
    std::memcpy(h.data() + 28, nonce.data(), nonce.size());
    put_le(h, 40, length, 8);
    return h;
}

// A file read front to back through the engine's positioned reads.
class Reader {
public:
    explicit Reader(const fs::path& p) : file_(open(p)) {}
    size_t read(char* buf, size_t n) {
        const size_t got = file_.read_some(buf, n, pos_);
        pos_ += got;
        return got;
    }
    uint64_t size() const { return file_.size(); }

private:
    static xbase::os::File open(const fs::path& p) {
        auto f = xbase::os::File::open_existing(p, true);
        if (!f) throw std::runtime_error("cannot open " + p.string() + ": no such file");
        return std::move(*f);
    }
    xbase::os::File file_;
    uint64_t pos_ = 0;
};

// The new file, written through a large buffer and readable by its owner
// only: a run killed before the files are replaced leaves no plain text
// that others may read. The caller gives it the permissions of the file it
// replaces just before it replaces it.
class Writer {
public:
    explicit Writer(const fs::path& out) : file_(xbase::os::File::create(out, 0600)), out_(file_, 0) {}
    void write(std::string_view data) {
        out_.append(data);
        if (out_.written() - written_back_ >= kWritebackStep) {
            file_.start_writeback(written_back_, out_.written() - written_back_);
            written_back_ = out_.written();
        }
    }
    void finish() {
        out_.flush();
        file_.sync();
        file_.close();
    }

private:
    xbase::os::File file_;
    xbase::os::BufferedWriter out_;
    uint64_t written_back_ = 0;
};

}  // namespace

bool is_encrypted(const fs::path& file) {
    Reader f(file);
    char head[kMagicSize];
    return f.read(head, kMagicSize) == kMagicSize && std::memcmp(head, kMagic, kMagicSize) == 0;
}

void encrypt_file(const fs::path& plain, const fs::path& out, const std::string& key_text) {
    Reader in(plain);
    const std::string header = make_header(in.size());
    const std::string salt = header.substr(12, server::kSaltSize);
    server::Aes256Gcm gcm(server::Aes256Gcm::Direction::Encrypt,
                          server::derive_key(key_text, salt, kIterations), header.substr(28, server::kNonceSize),
                          header);
    Writer dst(out);
    dst.write(header);
    std::string buf(kChunk, '\0'), sealed;
    uint64_t total = 0;
    for (;;) {
        const size_t n = in.read(buf.data(), buf.size());
        if (n == 0) break;
        total += n;
        sealed.clear();
        gcm.update(std::string_view(buf.data(), n), sealed);
        dst.write(sealed);
    }
    if (total != get_le(header, 40, 8))
        throw std::runtime_error("the file changed while it was encrypted: " + plain.string());
    dst.write(gcm.finish_encrypt());
    dst.finish();
}

namespace {

// Reads and authenticates an encrypted file; the plain text goes to `out`
// when one is given. False when the key is wrong or the file was changed
// or cut short.
bool open_sealed(const fs::path& encrypted, Writer* out, const std::string& key_text) {
    Reader in(encrypted);
    std::string header(kHeaderSize, '\0');
    const uint64_t file_size = in.size();
    if (in.read(header.data(), kHeaderSize) != kHeaderSize || header.compare(0, kMagicSize, kMagic) != 0 ||
        static_cast<uint8_t>(header[6]) != kVersion)
        return false;
    const uint64_t length = get_le(header, 40, 8);
    const auto iterations = static_cast<uint32_t>(get_le(header, 8, 4));
    if (file_size != kHeaderSize + length + server::kTagSize || iterations == 0 || iterations > 10'000'000)
        return false;
    server::Aes256Gcm gcm(server::Aes256Gcm::Direction::Decrypt,
                          server::derive_key(key_text, header.substr(12, server::kSaltSize), iterations),
                          header.substr(28, server::kNonceSize), header);
    std::string buf(kChunk, '\0'), plain;
    uint64_t left = length;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
        if (in.read(buf.data(), want) != want) break;
        plain.clear();
        gcm.update(std::string_view(buf.data(), want), plain);
        if (out) out->write(plain);
        left -= want;
    }
    std::string tag(server::kTagSize, '\0');
    return left == 0 && in.read(tag.data(), tag.size()) == tag.size() && gcm.finish_decrypt(tag);
}

}  // namespace

bool decrypt_file(const fs::path& encrypted, const fs::path& out, const std::string& key_text) {
    bool ok = false;
    {
        Writer dst(out);
        ok = open_sealed(encrypted, &dst, key_text);
        if (ok) dst.finish();
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(out, ec);
    }
    return ok;
}

bool key_opens(const fs::path& encrypted, const std::string& key_text) {
    return open_sealed(encrypted, nullptr, key_text);
}

}  // namespace dbfenc
