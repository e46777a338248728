#include "server/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "platform/files.h"
#include "platform/paths.h"
#include "server/error.h"
#include "server/winzip_aes.h"
#include "server/zip_writer.h"
#include "xbase/table.h"

namespace server {
namespace {

constexpr const char* kPack = "verpacken_datenbankupdate";

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string with_backslashes(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

bool matches_any(const std::vector<std::string>& masks, const std::string& name, const std::string& rel) {
    for (const auto& mask : masks) {
        const bool whole_path = mask.find('\\') != std::string::npos;
        if (platform::wildcard_match(mask, whole_path ? rel : name)) return true;
    }
    return false;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Walks `dir` in name order (without regard to case), folders after the
// files of their parent; symbolic links are passed over (what they point at
// may lie outside the archived folder).
void collect(const fs::path& dir, const std::string& prefix, const Exclusions& ex,
             const fs::path& archive, std::vector<PackItem>& items) {
    std::vector<fs::directory_entry> entries;
    for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return platform::iless(a.path().filename().string(), b.path().filename().string());
    });
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        const std::string rel = prefix + name;
        if (e.is_symlink()) continue;
        if (e.is_directory()) {
            if (matches_any(ex.folder_names, name, with_backslashes(rel))) continue;
            items.push_back({e.path(), rel + "/", true, 0});
            collect(e.path(), rel + "/", ex, archive, items);
        } else if (e.is_regular_file()) {
            if (matches_any(ex.file_masks, name, with_backslashes(rel))) continue;
            if (same_file(e.path(), archive)) continue;
            items.push_back({e.path(), rel, false, e.file_size()});
        }
    }
}

void fsync_path(const fs::path& p, bool directory) {
    const int fd = ::open(p.c_str(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0) throw Error(kPack, "cannot open " + p.string() + ": " + std::strerror(errno));
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    if (rc != 0) throw Error(kPack, "cannot flush " + p.string() + ": " + std::strerror(saved));
}

// A backup cut short (killed, power lost) leaves "<name>.zip.part" and
// libzip's "<name>.zip.part.XXXXXX" beside the archives; they never become
// archives and are removed before the next one is written.
void remove_interrupted_archives(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = platform::lower(e.path().filename().string());
        if (e.is_regular_file() && name.find(".zip.part") != std::string::npos) {
            std::error_code ec;
            fs::remove(e.path(), ec);
        }
    }
}

// Feeds `n` bytes of an entry to `sink`, counting them.
template <typename Sink>
bool deliver(Sink& sink, const char* p, size_t n, uint64_t& total) {
    total += n;
    return sink(p, n);
}

// AES entries are decrypted here from their raw bytes rather than by
// libzip: libzip 1.7 cannot read WinZip AE-2 entries (what 7-Zip and WinZip
// write; they carry no CRC and it reports a CRC error at their end), and its
// AES runs one cipher call per 16 bytes, which makes reading back a large
// backup slow. The authentication code is checked, and the CRC too where
// the entry has one (AE-1).
int aes_key_bits(const zip_stat_t& st) {
    if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD)) return 0;
    switch (st.encryption_method) {
        case ZIP_EM_AES_128: return 128;
        case ZIP_EM_AES_192: return 192;
        case ZIP_EM_AES_256: return 256;
        default: return 0;
    }
}

// Inflates raw deflate data piece by piece, or passes stored data through.
class Expander {
public:
    explicit Expander(bool deflated) : deflated_(deflated), done_(!deflated) {
        if (deflated_ && inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::runtime_error("zlib: inflateInit failed");
    }
    ~Expander() {
        if (deflated_) inflateEnd(&z_);
    }
    template <typename Out>
    bool feed(std::string_view in, Out&& out) {
        if (!deflated_) return out(in.data(), in.size());
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z_.avail_in = static_cast<uInt>(in.size());
        while (z_.avail_in > 0) {
            if (done_) return false;   // data after the end of the stream
            z_.next_out = reinterpret_cast<Bytef*>(buf_.data());
            z_.avail_out = static_cast<uInt>(buf_.size());
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) return false;
            if (!out(buf_.data(), buf_.size() - z_.avail_out)) return false;
            done_ = rc == Z_STREAM_END;
        }
        return true;
    }
    bool complete() const { return done_; }

private:
    bool deflated_;
    bool done_;
    z_stream z_{};
    std::vector<char> buf_ = std::vector<char>(1 << 20);
};

template <typename Sink>
bool read_aes_entry(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const char* password, Sink& sink,
                    uint64_t& total) {
    if (!password || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)) return false;
    ZipFileHandle f(zip_fopen_index(za, index, ZIP_FL_ENCRYPTED));
    if (!f) return false;
    WinzipAesDecryptor aes(aes_key_bits(st), password);
    Expander expander(st.comp_method == ZIP_CM_DEFLATE);
    uLong crc = crc32(0L, Z_NULL, 0);
    auto out = [&](const char* p, size_t n) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
        return deliver(sink, p, n, total);
    };
    std::vector<char> raw(1 << 20);
    std::string plain;
    uint64_t raw_total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), raw.data(), raw.size());
        // Stored entries end with libzip's CRC complaint once all bytes are delivered.
        if (n < 0 && raw_total == st.comp_size) break;
        if (n < 0) return false;
        if (n == 0) break;
        raw_total += static_cast<uint64_t>(n);
        plain.clear();
        if (!aes.feed(std::string_view(raw.data(), static_cast<size_t>(n)), plain)) return false;
        if (!expander.feed(plain, out)) return false;
    }
    return raw_total == st.comp_size && aes.finish() && expander.complete() && total == st.size &&
           (st.crc == 0 || crc == st.crc);
}

// Reads one entry to its end (libzip checks the CRC, and for AES entries the
// authentication code, when the whole entry is read). Calls `sink` per piece.
template <typename Sink>
bool read_entry(zip_t* za, zip_uint64_t index, const char* password, Sink&& sink, uint64_t& total) {
    total = 0;
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) != 0) return false;
    if (aes_key_bits(st)) return read_aes_entry(za, index, st, password, sink, total);
    ZipFileHandle f(zip_fopen_index(za, index, 0));
    if (!f) return false;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const zip_int64_t n = zip_fread(f.get(), buffer.data(), buffer.size());
        if (n < 0) return false;
        if (n == 0) break;
        if (!deliver(sink, buffer.data(), static_cast<size_t>(n), total)) return false;
    }
    return zip_fclose(f.release()) == 0;
}

// Archives of other programs are read with libzip's ordinary checks; our
// own is checked strictly after writing.
ZipHandle open_for_reading(const fs::path& file, const std::string& password, bool strict = false) {
    int err = 0;
    ZipHandle za(zip_open(file.c_str(), ZIP_RDONLY | (strict ? ZIP_CHECKCONS : 0), &err));
    if (za && !password.empty()) zip_set_default_password(za.get(), password.c_str());
    return za;
}

// The archive just written is read back from disk (headers, authentication
// codes, CRCs) and must open with the strict checks of the reader that
// restores it, with every entry.
void verify_archive(const fs::path& file, const WrittenArchive& written, const std::string& password) {
    verify_zip(file, written);
    ZipHandle za = open_for_reading(file, password, true);
    if (!za) throw Error(kPack, "the archive just written cannot be opened again: " + file.string());
    if (zip_get_num_entries(za.get(), 0) != static_cast<zip_int64_t>(written.entries.size()))
        throw Error(kPack, "the archive just written lacks entries: " + file.string());
}

// Entry names that would leave the target folder: absolute paths, drive
// letters, ".." components.
bool safe_entry_name(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

bool write_entry_file(zip_t* za, zip_uint64_t index, const char* password, const fs::path& dest) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    const fs::path part = dest.parent_path() / ("." + dest.filename().string() + platform::unique_name() + ".part");
    bool ok = false;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        uint64_t total = 0;
        ok = out && read_entry(za, index, password, [&](const char* p, size_t n) {
            return static_cast<bool>(out.write(p, static_cast<std::streamsize>(n)));
        }, total);
        out.close();
        ok = ok && !out.fail();
    }
    if (ok) {
        fs::rename(part, dest, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(part, ec);
    return ok;
}

void set_mtime(const fs::path& p, time_t t) {
    std::error_code ec;
    const auto when = std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t));
    fs::last_write_time(p, when, ec);   // the time is a courtesy; a failure changes nothing else
}

}  // namespace

Exclusions read_exclusion_table(const fs::path& dbf) {
    Exclusions ex;
    auto table = xbase::Table::open(dbf);
    for (auto rec : table.records()) {
        if (rec.deleted()) continue;
        std::string mask = rec.text("fmask");
        mask.erase(0, mask.find_first_not_of(' '));
        if (mask.empty()) continue;
        const std::string type = platform::lower(rec.text("ftype"));
        if (type == "dat") ex.file_masks.push_back(mask);
        else if (type == "dir") ex.folder_names.push_back(mask);
    }
    return ex;
}

size_t pack_folder(const fs::path& folder, const fs::path& archive, const Exclusions& exclusions,
                   const std::string& password, PackOptions options) {
    if (password.empty()) throw Error(kPack, "no password given for " + archive.string());
    if (!fs::is_directory(folder)) throw Error(kPack, "no such data directory: " + folder.string());
    std::vector<PackItem> items;
    collect(folder, "", exclusions, archive, items);

    fs::create_directories(archive.parent_path());
    remove_interrupted_archives(archive.parent_path());
    const fs::path part = archive.string() + ".part";
    try {
        verify_archive(part, write_zip(part, items, password, options.compress), password);
        fsync_path(part, false);
        fs::rename(part, archive);
        fsync_path(archive.parent_path(), true);
    } catch (...) {
        std::error_code ec;
        fs::remove(part, ec);
        throw;
    }
    return static_cast<size_t>(std::count_if(items.begin(), items.end(), [](const PackItem& i) { return !i.directory; }));
}

bool entry_matches(const std::string& mask, const std::string& entry_path) {
    const std::string path = with_backslashes(entry_path);
    const std::string m = with_backslashes(mask);
    if (platform::wildcard_match(m, path)) return true;
    // "name.*" also takes "name" (Windows: "*.*" is every file).
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".*") == 0)
        return platform::wildcard_match(m.substr(0, m.size() - 2), path);
    return false;
}

bool extract_archive(const fs::path& archive, const std::string& password, const fs::path& target,
                     const std::string& mask) {
    ZipHandle za = open_for_reading(archive, password);
    if (!za) return false;

    struct Wanted { zip_uint64_t index; std::string name; bool directory; time_t mtime; };
    std::vector<Wanted> wanted;
    const zip_int64_t n = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return false;
        std::string name = st.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        const bool directory = !name.empty() && name.back() == '/';
        const std::string bare = directory ? name.substr(0, name.size() - 1) : name;
        if (!entry_matches(mask, bare)) continue;
        if (!safe_entry_name(bare)) return false;
        wanted.push_back({static_cast<zip_uint64_t>(i), bare, directory,
                          (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0});
    }

    std::error_code ec;
    fs::create_directories(target, ec);
    if (!fs::is_directory(target)) return false;
    for (const auto& w : wanted) {
        const fs::path dest = target / fs::path(w.name);
        if (w.directory) {
            fs::create_directories(dest, ec);
            if (!fs::is_directory(dest)) return false;
            continue;
        }
        if (!write_entry_file(za.get(), w.index, password.empty() ? nullptr : password.c_str(), dest)) return false;
        if (w.mtime) set_mtime(dest, w.mtime);
    }
    return true;
}

}  // namespace server
