/*
 * Writes an encrypted zip archive and checks it against what is on disk. write_zip cuts the items
 * into jobs; pool threads read, checksum and deflate them, while the calling thread takes the
 * results in job order, encrypts and authenticates them and appends them to the output. Along the
 * way it records keys, offsets, headers and checksums in a WrittenArchive, and verify_zip compares
 * the file with that record, so it needs the very object write_zip returned for that file. Each
 * local header is written twice: first without CRC and sizes to hold its place, then in full once
 * the entry's data has ended.
 */
#include "server/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "server/error.h"
#include "server/parallel.h"
#include "server/zip_records.h"

namespace server {
namespace {

constexpr const char* kPack = "verpacken_datenbankupdate";

// Deflate level of the backup: table files are mostly blanks and repeated
// bytes, so the fastest level already gives most of the gain.
constexpr int kDeflateLevel = 1;
// Files are deflated in pieces of this size; smaller files in one piece.
constexpr size_t kPieceSize = size_t{1} << 20;
// Pieces done ahead of the writer, per thread.
constexpr size_t kPiecesAheadPerThread = 3;
constexpr size_t kWriteBuffer = size_t{4} << 20;

std::string system_message() { return std::strerror(errno); }

// A file descriptor closed on scope exit.
class Descriptor {
public:
    // Takes ownership of `fd`; a negative value from a failed open is allowed and is not closed.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller, and the destructor then has nothing left to close.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Reads exactly `size` bytes at `offset`; false when the file ends first.
bool read_at(int fd, uint64_t offset, char* data, size_t size) {
    while (size > 0) {
        // pread may return less than asked, hence the loop. It leaves the descriptor's file
        // position alone, so several threads can read through one descriptor, as verify_zip does.
        const ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// The archive being written: appended through a buffer; headers written
// before their sizes were known are rewritten in place.
class ArchiveOutput {
public:
    explicit ArchiveOutput(const fs::path& file)
        : file_(file), fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
        if (fd_.get() < 0) throw Error(kPack, "cannot create " + file.string() + ": " + system_message());
    }

    // Counts the bytes still in the buffer, so it is the archive offset the next append will get.
    uint64_t position() const { return flushed_ + buffer_.size(); }

    void append(std::string_view bytes) {
        buffer_.append(bytes);
        if (buffer_.size() >= kWriteBuffer) flush();
    }

    // The range must have been appended already, and it may lie partly on disk and partly in the
    // buffer. With flushed_ at 100, 30 bytes for offset 90 go 10 to the file and 20 to the start
    // of the buffer.
    void rewrite(uint64_t at, std::string_view bytes) {
        if (at < flushed_) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes.size(), flushed_ - at));
            write_at(at, bytes.substr(0, n));
            bytes.remove_prefix(n);
            at += n;
        }
        if (!bytes.empty()) std::memcpy(buffer_.data() + (at - flushed_), bytes.data(), bytes.size());
    }

    // The last buffered bytes reach the file only here; the destructor closes the descriptor
    // without flushing. Releasing it first lets a failing close be reported and keeps it from
    // being closed twice.
    void close() {
        flush();
        if (::close(fd_.release()) != 0) fail();
    }

private:
    void flush() {
        write_at(flushed_, buffer_);
        flushed_ += buffer_.size();
        buffer_.clear();
    }

    void write_at(uint64_t at, std::string_view bytes) {
        while (!bytes.empty()) {
            // Writing at an explicit offset lets rewrite patch an earlier header without
            // disturbing where the next flush goes.
            const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail();
            bytes.remove_prefix(static_cast<size_t>(n));
            at += static_cast<uint64_t>(n);
        }
    }

    [[noreturn]] void fail() { throw Error(kPack, "cannot write " + file_.string() + ": " + system_message()); }

    fs::path file_;
    Descriptor fd_;
    std::string buffer_;
    uint64_t flushed_ = 0;
};

// A piece of a file to pack; a folder or an empty file is one piece of no bytes.
struct Job {
    // Index into the item list; write_zip uses the same index for the written entries.
    size_t item;
    uint64_t offset;
    size_t size;
    bool first;
    bool last;
};

std::vector<Job> cut_into_pieces(const std::vector<PackItem>& items) {
    std::vector<Job> jobs;
    for (size_t i = 0; i < items.size(); ++i) {
        const uint64_t size = items[i].directory ? 0 : items[i].size;
        uint64_t at = 0;
        // The body runs once even for size 0, so folders and empty files still get a job that is
        // both first and last, and with it their headers. A file of 2.5 MiB gives pieces of 1, 1
        // and 0.5 MiB at offsets 0, 1 MiB and 2 MiB.
        do {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceSize, size - at));
            jobs.push_back({i, at, n, at == 0, at + n == size});
            at += n;
        } while (at < size);
    }
    return jobs;
}

// A packed piece: its deflated (or stored) bytes and the CRC of its plain
// bytes; the first piece of a file brings the entry's keys.
struct Piece {
    std::string data;
    uint32_t crc = 0;
    // Stays empty for folders and later pieces, which is how write_zip knows when to start an
    // entry's encryption.
    std::optional<WinzipAesKeys> keys;
};

// What a packing thread keeps: its deflate stream, reset for every piece.
class Packer {
public:
    Packer() {
        // Negative window bits select a raw deflate stream without the zlib header and trailer, as
        // zip entries need.
        if (deflateInit2(&z_, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zlib: deflateInit failed");
    }
    ~Packer() { deflateEnd(&z_); }
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    Piece pack(const PackItem& item, const Job& job, bool compress, const std::string& password) {
        Piece piece;
        if (item.directory) return piece;
        // Done here so that the key derivation runs in the pool and not in the writing thread. An
        // empty file gets keys too, because its only piece is the first.
        if (job.first) piece.keys = derive_winzip_aes_keys(256, password);
        read(item, job);
        piece.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(input_.data()),
                                                static_cast<uInt>(input_.size())));
        if (compress) deflate_piece(job.last, piece.data);
        else piece.data = input_;
        return piece;
    }

private:
    void read(const PackItem& item, const Job& job) {
        const Descriptor fd(::open(item.path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) throw Error(kPack, "cannot read " + item.path.string() + ": " + system_message());
        input_.resize(job.size);
        struct stat st {};
        // A file that shrank ends the read early; one that grew would still satisfy every read, so
        // the last piece also compares the size with the one the jobs were cut from.
        if (!read_at(fd.get(), job.offset, input_.data(), input_.size()) ||
            (job.last && (::fstat(fd.get(), &st) != 0 || static_cast<uint64_t>(st.st_size) != item.size)))
            throw Error(kPack, item.path.string() + " changed while it was packed");
    }

    // A fresh stream for every piece; every piece but the last ends with a
    // sync flush (byte boundary, no final block), the last with the final
    // block, so that the pieces of a file join into one deflate stream and
    // each can be inflated on its own.
    void deflate_piece(bool last, std::string& out) {
        if (deflateReset(&z_) != Z_OK) throw std::runtime_error("zlib: deflateReset failed");
        // The bound is for finishing a stream; the extra bytes leave room for the flush marker.
        // Should it still not be enough, the loop below doubles the buffer.
        out.resize(deflateBound(&z_, static_cast<uLong>(input_.size())) + 64);
        z_.next_in = reinterpret_cast<Bytef*>(input_.data());
        z_.avail_in = static_cast<uInt>(input_.size());
        size_t produced = 0;
        for (;;) {
            // Set anew on every round, because resizing may have moved the buffer.
            z_.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            z_.avail_out = static_cast<uInt>(out.size() - produced);
            const int rc = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
            produced = out.size() - z_.avail_out;
            // A sync flush is complete only when deflate returns with output space left; a full
            // buffer may mean that more is waiting.
            if (rc == Z_STREAM_END || (!last && rc == Z_OK && z_.avail_out > 0)) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) throw std::runtime_error("zlib: deflate failed");
            out.resize(out.size() * 2);
        }
        out.resize(produced);
    }

    z_stream z_{};
    std::string input_;
};

// The entry being written by the calling thread.
class EntryWriter {
public:
    EntryWriter(ArchiveOutput& out, WrittenEntry& entry, const PackItem& item, bool compress)
        : out_(out), entry_(entry) {
        entry_.name = item.entry;
        entry_.directory = item.directory;
        entry_.deflated = compress && !item.directory;
        // Taken before the header is appended and data_offset after it, so the two enclose the
        // local header. finish rewrites at the first, the read-back finds the salt at the second.
        entry_.header_offset = out_.position();
        head_ = zip::describe(item.path, item.entry, item.directory, item.size, compress);
        entry_.local_header = zip::local_header(head_);
        out_.append(entry_.local_header);
        entry_.data_offset = out_.position();
    }

    // Must come before the first add of a file: it creates the cipher and the code, and puts salt
    // and verifier ahead of the ciphertext. Folders skip it, which leaves mac_ empty for finish to
    // test.
    void start(WinzipAesKeys keys) {
        entry_.keys = std::move(keys);
        cipher_.emplace(entry_.keys);
        mac_.emplace(entry_.keys);
        out_.append(entry_.keys.salt);
        out_.append(entry_.keys.verifier);
    }

    void add(Piece& piece, uint64_t size) {
        // Encrypts in place, continuing the key stream at stored_. The authentication code covers
        // the ciphertext, so it has to be updated after this step.
        cipher_->apply(stored_, piece.data.data(), piece.data.size());
        mac_->update(piece.data);
        out_.append(piece.data);
        entry_.pieces.push_back({stored_, piece.data.size(), size, piece.crc});
        // Joins the checksums as if the file had been read in one go, without touching the plain
        // bytes again; the length has to be the plain size, not the deflated one.
        entry_.crc = static_cast<uint32_t>(crc32_combine(entry_.crc, piece.crc, static_cast<z_off_t>(size)));
        entry_.size += size;
        stored_ += piece.data.size();
    }

    // The authentication code ends the data; the header gets its sizes.
    std::string finish() {
        if (mac_) {
            entry_.mac = mac_->code();
            out_.append(entry_.mac);
            head_.crc = entry_.crc;
            head_.size = entry_.size;
            // The frame adds 16 bytes of salt, 2 of verifier and 10 of code, so 1000 bytes of
            // ciphertext are stored as 1028.
            head_.stored_size = entry_.keys.salt.size() + kWinzipAesVerifierSize + stored_ + kWinzipAesMacSize;
        }
        entry_.local_header = zip::local_header(head_);
        // The new header overwrites the old one exactly: name, extra fields and the zip64 choice
        // are unchanged, only CRC and sizes differ.
        out_.rewrite(entry_.header_offset, entry_.local_header);
        return zip::central_record(head_, entry_.header_offset);
    }

private:
    ArchiveOutput& out_;
    WrittenEntry& entry_;
    zip::EntryHead head_;
    std::optional<WinzipAesCipher> cipher_;
    std::optional<WinzipAesMac> mac_;
    uint64_t stored_ = 0;
};

}  // namespace

// hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
// thread.
unsigned packing_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

WrittenArchive write_zip(const fs::path& file, const std::vector<PackItem>& items, const std::string& password,
                         bool compress) {
    ArchiveOutput out(file);
    WrittenArchive written;
    // Sized once up front, because EntryWriter keeps a reference to its element and a reallocation
    // would leave it dangling.
    written.entries.resize(items.size());
    const std::vector<Job> jobs = cut_into_pieces(items);
    const unsigned threads = packing_threads();
    // The tasks use jobs, items and password by reference, so these must outlive the pool. Eight
    // threads give a window of 24 pieces of at most 1 MiB of plain data each.
    OrderedPool<Piece, Packer> pool(jobs.size(), threads, kPiecesAheadPerThread * threads,
                                    [&](size_t i, Packer& packer) {
                                        const Job& job = jobs[i];
                                        return packer.pack(items[job.item], job, compress, password);
                                    });
    std::optional<EntryWriter> entry;
    for (const Job& job : jobs) {
        // The n-th result belongs to the n-th job; this pairing puts the pieces of a file in the
        // archive in order and without a gap.
        Piece piece = pool.take();
        const PackItem& item = items[job.item];
        if (job.first) entry.emplace(out, written.entries[job.item], item, compress);
        if (piece.keys) entry->start(std::move(*piece.keys));
        if (!item.directory) entry->add(piece, job.size);
        if (job.last) written.directory += entry->finish();
    }
    written.directory_offset = out.position();
    // At this point `directory` holds the central records alone, so its size is the one the end
    // records must state; afterwards it includes them as well.
    written.directory += zip::end_records(items.size(), written.directory_offset, written.directory.size());
    out.append(written.directory);
    out.close();
    return written;
}

namespace {

// What a reading thread keeps: an inflate stream and buffers.
class Checker {
public:
    Checker() {
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::runtime_error("zlib: inflateInit failed");
    }
    ~Checker() { inflateEnd(&z_); }
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // Authentication code, salt and verifier of the entry as they lie on disk.
    bool authentic(int fd, const WrittenEntry& e) {
        // Reads the entry's data from disk in the order it was written: salt and verifier,
        // ciphertext, code. The chunks need not match the written pieces, since the code depends
        // only on the sequence of bytes.
        const size_t head = e.keys.salt.size() + kWinzipAesVerifierSize;
        uint64_t stored = 0;
        for (const auto& p : e.pieces) stored += p.stored_size;
        raw_.resize(head);
        if (!read_at(fd, e.data_offset, raw_.data(), head) || raw_ != e.keys.salt + e.keys.verifier) return false;
        WinzipAesMac mac(e.keys);
        for (uint64_t at = 0; at < stored;) {
            raw_.resize(static_cast<size_t>(std::min<uint64_t>(kPieceSize, stored - at)));
            if (!read_at(fd, e.data_offset + head + at, raw_.data(), raw_.size())) return false;
            mac.update(raw_);
            at += raw_.size();
        }
        raw_.resize(kWinzipAesMacSize);
        // Both comparisons are needed: the first checks the code on disk, the second that the
        // ciphertext on disk still produces it.
        return read_at(fd, e.data_offset + head + stored, raw_.data(), raw_.size()) && raw_ == e.mac &&
               mac.code() == e.mac;
    }

    // One piece decrypted and inflated on its own gives its size and CRC.
    bool intact(int fd, const WrittenEntry& e, size_t index) {
        const WrittenPiece& p = e.pieces[index];
        raw_.resize(p.stored_size);
        const uint64_t at = e.data_offset + e.keys.salt.size() + kWinzipAesVerifierSize + p.offset;
        if (!read_at(fd, at, raw_.data(), raw_.size())) return false;
        // Starting the key stream at the piece's own offset lets pieces be decrypted in any order
        // and on any thread.
        WinzipAesCipher(e.keys).apply(p.offset, raw_.data(), raw_.size());
        const std::string* plain = &raw_;
        if (e.deflated) {
            if (!inflate_piece(index + 1 == e.pieces.size(), p.size)) return false;
            plain = &plain_;
        }
        return plain->size() == p.size &&
               crc32(0L, reinterpret_cast<const Bytef*>(plain->data()), static_cast<uInt>(plain->size())) == p.crc;
    }

private:
    bool inflate_piece(bool last, uint64_t size) {
        if (inflateReset(&z_) != Z_OK) return false;
        plain_.resize(static_cast<size_t>(size) + 1);   // one byte more shows data beyond the piece
        z_.next_in = reinterpret_cast<Bytef*>(raw_.data());
        z_.avail_in = static_cast<uInt>(raw_.size());
        z_.next_out = reinterpret_cast<Bytef*>(plain_.data());
        z_.avail_out = static_cast<uInt>(plain_.size());
        const int rc = inflate(&z_, Z_SYNC_FLUSH);
        plain_.resize(plain_.size() - z_.avail_out);
        const bool ended = rc == Z_STREAM_END;
        // All input must be used up, and the final block must appear in the last piece and in no
        // other; otherwise the joined pieces would not form one stream.
        return z_.avail_in == 0 && ended == last && (ended || rc == Z_OK || rc == Z_BUF_ERROR);
    }

    z_stream z_{};
    std::string raw_;
    std::string plain_;
};

// The read-back's tasks: the authentication code of every file entry, then
// every piece; entry index and piece index (none for the code).
struct Task {
    // Index into the written entries; folders get no tasks, as their header is all there is to
    // check.
    size_t entry;
    std::optional<size_t> piece;
};

[[noreturn]] void not_as_written(const fs::path& file, const std::string& entry, const std::string& what) {
    throw Error(kPack, "entry " + entry + " of the archive just written does not read back as written (" + what +
                           "): " + file.string());
}

}  // namespace

void verify_zip(const fs::path& file, const WrittenArchive& written) {
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw Error(kPack, "the archive just written cannot be opened again: " + file.string());
    struct stat st {};
    std::string bytes(written.directory.size(), '\0');
    // The exact file size is compared as well, so bytes missing or added at the end are noticed
    // before any entry is read.
    if (::fstat(fd.get(), &st) != 0 ||
        static_cast<uint64_t>(st.st_size) != written.directory_offset + written.directory.size() ||
        !read_at(fd.get(), written.directory_offset, bytes.data(), bytes.size()) || bytes != written.directory)
        throw Error(kPack, "the central directory of the archive just written does not read back: " + file.string());
    std::vector<Task> tasks;
    for (size_t i = 0; i < written.entries.size(); ++i) {
        const WrittenEntry& e = written.entries[i];
        bytes.resize(e.local_header.size());
        if (!read_at(fd.get(), e.header_offset, bytes.data(), bytes.size()) || bytes != e.local_header)
            not_as_written(file, e.name, "header");
        if (!e.directory) tasks.push_back({i, std::nullopt});
    }
    // Only files have pieces, because write_zip does not call add for folders; an empty file has
    // one piece of plain size 0.
    for (size_t i = 0; i < written.entries.size(); ++i)
        for (size_t p = 0; p < written.entries[i].pieces.size(); ++p) tasks.push_back({i, p});
    // All threads share the one descriptor, while the inflate stream and buffers belong to each
    // Checker.
    run_parallel<Checker>(tasks.size(), packing_threads(), [&](size_t t, Checker& checker) {
        const WrittenEntry& e = written.entries[tasks[t].entry];
        if (!tasks[t].piece && !checker.authentic(fd.get(), e)) not_as_written(file, e.name, "authentication code");
        if (tasks[t].piece && !checker.intact(fd.get(), e, *tasks[t].piece)) not_as_written(file, e.name, "CRC");
    });
}

}  // namespace server
