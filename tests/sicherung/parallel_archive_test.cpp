// The backup archive written on several threads: a standard AES-256 zip
// that 7-Zip, Python's zipfile and our own restore read with every byte,
// including empty files and files cut into several deflate pieces; a wrong
// password fails clearly; the read-back finds a damaged byte anywhere, even
// one whose authentication code was made to match.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <random>

#include "server/winzip_aes.h"
#include "server/zip_archive.h"
#include "server/zip_writer.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

const std::string kPassword = "Ab3$dE6&gH";
constexpr size_t kMiB = size_t{1} << 20;

// The seed is fixed by the caller, so a failing run can be repeated with the same bytes.
std::string random_bytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

// Blank runs between random runs, as in table files.
std::string table_like(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out;
    while (out.size() < size) {
        const size_t run = gen() % 300 + 1;
        // Each random run gets a seed drawn from the outer generator, so runs differ from one
        // another while the whole still depends on one seed.
        if (gen() % 2) out.append(run, ' ');
        else out += random_bytes(run, gen());
    }
    // The loop stops after the run that reaches the size, up to 299 bytes too far; exact lengths
    // matter to the piece counts below.
    out.resize(size);
    return out;
}

// Relative path -> contents; folders end with '/'.
using Files = std::map<std::string, std::string>;

// Seven files and three folders. Every parent folder is listed, since differences counts the
// folders it meets on disk as well. The split literal in the last name keeps its b out of the hex
// escape.
Files sample_files() {
    return {
        {"leer.dbf", ""},
        {"klein.txt", "x"},
        {"verlauf.dbf", table_like(3 * kMiB + 12'345, 1)},   // four pieces, the last one short
        {"genau.fpt", table_like(2 * kMiB, 2)},              // ends on a piece boundary
        {"zufall.bin", random_bytes(kMiB + 17, 3)},          // does not deflate: stored blocks
        {"sub/", ""},
        {"sub/tief/", ""},
        {"sub/tief/notiz.txt", "text"},
        {"leerordner/", ""},
        {"\xc3\xbc" "bersicht.txt", "umlaut name"},
    };
}

// Parent folders are made for each file as well, so the result does not depend on a folder's own
// entry coming first.
void write_files(const fs::path& root, const Files& files) {
    for (const auto& [rel, content] : files) {
        if (rel.back() == '/') fs::create_directories(root / rel);
        else {
            fs::create_directories((root / rel).parent_path());
            testsupport::write_file(root / rel, content);
        }
    }
}

// The files of `files` not as they are below `root`, and files there that `files` lacks.
std::string differences(const fs::path& root, const Files& files) {
    // The walk sees only what is on disk, so a missing file shows in the count, not by name: nine
    // of the ten sample entries give "found 9 of 10". One missing and one extra leave the counts
    // equal, but the extra one then has a line of its own.
    std::string diff;
    size_t found = 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : "");
        ++found;
        const auto it = files.find(rel);
        if (it == files.end()) diff += "extra " + rel + "\n";
        else if (!e.is_directory() && testsupport::read_file(e.path()) != it->second) diff += "differs " + rel + "\n";
    }
    if (found != files.size()) diff += "found " + std::to_string(found) + " of " + std::to_string(files.size()) + "\n";
    return diff;
}

// Name, folder or not, method, size and the method inside the encryption,
// as Python's zipfile reads the central directory.
std::string python_listing(const fs::path& zip) {
    // The extra field is a chain of blocks, each with a two-byte tag and a two-byte length before
    // its data; the loop steps by 4 + n until fewer than four bytes remain. Tag 0x9901 is the AES
    // block, which holds the real compression method, because the header itself says 99.
    const auto r = testsupport::python(R"(
import struct, sys, zipfile
lines = []
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    inner, x = '-', i.extra
    while len(x) >= 4:
        tag, n = struct.unpack('<HH', x[:4])
        if tag == 0x9901:
            version, vendor, strength, method = struct.unpack('<H2sBH', x[4:4 + n])
            inner = '%d/%s/%d/%d' % (version, vendor.decode(), strength, method)
        x = x[4 + n:]
    lines.append('%s %s %d %d %d %s' % (i.filename, i.is_dir(), i.compress_type, i.flag_bits & 1, i.file_size, inner))
print('\n'.join(sorted(lines)))
)", {zip.string()});
    // EXPECT and not ASSERT, which returns without a value and so works only in void functions.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

// Builds the text python_listing should return. In the AES block, 1/AE/3/8 means version AE-1,
// which keeps the CRC, key strength 3 for 256 bits, and method 8 for deflate or 0 for stored.
std::string expected_listing(const Files& files, bool compress) {
    std::vector<std::string> lines;
    for (const auto& [name, content] : files) {
        const bool folder = name.back() == '/';
        // klein.txt with its one byte becomes "klein.txt False 99 1 1 1/AE/3/8" when deflated.
        // Folders are neither encrypted nor compressed and have no AES block, hence the zeros and
        // the dash.
        lines.push_back(name + (folder ? " True 0 0 0 -\n"
                                       : " False 99 1 " + std::to_string(content.size()) +
                                             (compress ? " 1/AE/3/8\n" : " 1/AE/3/0\n")));
    }
    // The script sorts whole lines, not names, so the same is done here; the map's order by name
    // alone need not agree with it.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& l : lines) out += l;
    return out;
}

TEST(ParallelArchive, ReadsBackWholeWith7ZipPythonAndOurRestore) {
    // Each pass has a TempDir of its own, so the stored archive is not unpacked over files of the
    // deflated one.
    for (const bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "deflated" : "stored");
        TempDir root;
        const Files files = sample_files();
        write_files(root / "src", files);
        const fs::path zip = root / "out/a.zip";
        // Seven counts the files only. The folder out does not exist yet; packing has to create
        // it.
        EXPECT_EQ(server::pack_folder(root / "src", zip, {}, kPassword, {.compress = compress}), 7u);

        const auto test = testsupport::run({"7z", "t", "-p" + kPassword, zip.string()});
        EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
        const auto x = testsupport::run({"7z", "x", "-y", "-p" + kPassword, "-o" + (root / "7z").string(), zip.string()});
        ASSERT_EQ(x.exit_code, 0) << x.out << x.err;
        EXPECT_EQ(differences(root / "7z", files), "");

        ASSERT_TRUE(server::extract_archive(zip, kPassword, root / "ours", "*.*"));
        EXPECT_EQ(differences(root / "ours", files), "");

        // Complete contents do not show how they were stored. This comparison catches an entry
        // left unencrypted or packed with the wrong method.
        EXPECT_EQ(python_listing(zip), expected_listing(files, compress));
    }
}

TEST(ParallelArchive, WrongPasswordFailsClearly) {
    TempDir root;
    write_files(root / "src", sample_files());
    const fs::path zip = root / "a.zip";
    server::pack_folder(root / "src", zip, {}, kPassword);

    const auto test = testsupport::run({"7z", "t", "-pfalsch", zip.string()});
    EXPECT_NE(test.exit_code, 0);
    EXPECT_NE((test.out + test.err).find("Wrong password"), std::string::npos) << test.out << test.err;

    EXPECT_FALSE(server::extract_archive(zip, "falsch", root / "ziel", "*.*"));
    // A wrong password may be noticed before the target is created, and the iterator would throw
    // on a missing folder.
    if (fs::exists(root / "ziel")) {
        for (const auto& e : fs::recursive_directory_iterator(root / "ziel"))
            EXPECT_FALSE(e.is_regular_file() && e.file_size() > 0) << "no file of a wrong password: " << e.path();
    }
}

// The items pack_folder would pass for the sample files, in archive order.
std::vector<server::PackItem> items_of(const fs::path& src) {
    // The tests below pick entries by position: 1 is leer.dbf and 2 is verlauf.dbf. A changed
    // order here moves those indexes.
    std::vector<server::PackItem> items;
    for (const std::string rel : {"genau.fpt", "leer.dbf", "verlauf.dbf", "leerordner/", "zufall.bin"}) {
        const bool folder = rel.back() == '/';
        // The size is taken now, before packing, as the figure write_zip later holds the file
        // against; folders have 0.
        items.push_back({src / rel, rel, folder, folder ? 0 : fs::file_size(src / rel)});
    }
    return items;
}

// Returns the message of the refusal so the caller can check what it names. If nothing is thrown,
// the test is marked as failed and the empty string makes the caller's search fail too.
std::string expect_refused(const fs::path& zip, const server::WrittenArchive& written) {
    try {
        server::verify_zip(zip, written);
    } catch (const std::exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "the damage was not found";
    return "";
}

TEST(ParallelArchive, ReadBackFindsADamagedByteAnywhere) {
    TempDir root;
    write_files(root / "src", sample_files());
    const fs::path zip = root / "a.zip";
    // write_zip returns a record of offsets, pieces, keys and codes, and verify_zip checks the
    // file against it. The archive is first accepted unchanged, so the later refusals can be put
    // down to the damage.
    const server::WrittenArchive written = server::write_zip(zip, items_of(root / "src"), kPassword, true);
    EXPECT_NO_THROW(server::verify_zip(zip, written));
    // Every case starts again from this copy, so only one byte is wrong at a time and an earlier
    // damage cannot be the one found.
    const std::string intact = testsupport::read_file(zip);

    const server::WrittenEntry& verlauf = written.entries[2];
    // Guards the fixed index and the piece count: 3 MiB and 12,345 bytes make three full pieces
    // and a short one, so pieces[2] below is in the middle of the file.
    ASSERT_EQ(verlauf.name, "verlauf.dbf");
    ASSERT_EQ(verlauf.pieces.size(), 4u);
    // An AES-256 entry starts with 16 bytes of salt and a 2-byte password check; the encrypted
    // data begins after these 18 bytes, and piece offsets count from there.
    const uint64_t data = verlauf.data_offset + 16 + 2;
    struct Case { const char* what; uint64_t at; std::string found; };
    // A local header has 30 fixed bytes, so offset 31 is the second letter of the name. The
    // authentication code follows the last piece, and 4 lies within its 10 bytes. Ten bytes before
    // the end of the file is inside the end record, which takes at least 22. The third column is
    // what the message must name: the entry, or the directory for damage behind the entries.
    for (const Case& c : std::vector<Case>{
             {"name in the local header", verlauf.header_offset + 31, "verlauf.dbf"},
             {"salt", verlauf.data_offset + 3, "verlauf.dbf"},
             {"third piece", data + verlauf.pieces[2].offset + verlauf.pieces[2].stored_size / 2, "verlauf.dbf"},
             {"authentication code", data + verlauf.pieces.back().offset + verlauf.pieces.back().stored_size + 4,
              "verlauf.dbf"},
             {"empty file", written.entries[1].data_offset + 18, "leer.dbf"},
             {"central directory", written.directory_offset + 20, "central directory"},
             {"end record", intact.size() - 10, "central directory"},
         }) {
        std::string bytes = intact;
        bytes[c.at] ^= 0x20;
        testsupport::write_file(zip, bytes);
        EXPECT_NE(expect_refused(zip, written).find(c.found), std::string::npos) << c.what;
    }
    // Nothing recorded has changed here; only the length of the file gives the extra byte away.
    testsupport::write_file(zip, intact + "x");
    EXPECT_NE(expect_refused(zip, written).find("central directory"), std::string::npos) << "bytes after the end";
}

// A change inside the deflate data, encrypted again and with an
// authentication code to match: only the CRC shows it.
TEST(ParallelArchive, ReadBackChecksTheCrcBehindAMatchingCode) {
    TempDir root;
    write_files(root / "src", sample_files());
    const fs::path zip = root / "a.zip";
    server::WrittenArchive written = server::write_zip(zip, items_of(root / "src"), kPassword, true);
    server::WrittenEntry& verlauf = written.entries[2];
    uint64_t stored = 0;
    // The pieces lie one after the other, so their stored sizes add up to the length of the
    // encrypted data and also give the place of the code behind it.
    for (const auto& p : verlauf.pieces) stored += p.stored_size;
    std::string bytes = testsupport::read_file(zip);
    const size_t data = verlauf.data_offset + 18;
    std::string cipher = bytes.substr(data, stored);

    // The cipher works in counter mode, so applying it twice from offset 0 gives back the input:
    // this call decrypts, the one after the change encrypts again.
    server::WinzipAesCipher(verlauf.keys).apply(0, cipher.data(), cipher.size());
    cipher[verlauf.pieces[1].offset + verlauf.pieces[1].stored_size / 2] ^= 0x01;
    server::WinzipAesCipher(verlauf.keys).apply(0, cipher.data(), cipher.size());
    // The code is computed over the encrypted bytes, so it can only be made after the second
    // apply.
    server::WinzipAesMac mac(verlauf.keys);
    mac.update(cipher);
    // The record has to carry the new code as well. Otherwise the comparison with it would already
    // refuse the archive and the CRC would not be reached.
    verlauf.mac = mac.code();
    // Both replacements keep their lengths, so all offsets in the record and in the central
    // directory stay valid.
    bytes.replace(data, stored, cipher);
    bytes.replace(data + stored, verlauf.mac.size(), verlauf.mac);
    testsupport::write_file(zip, bytes);

    const std::string message = expect_refused(zip, written);
    EXPECT_NE(message.find("verlauf.dbf"), std::string::npos) << message;
    EXPECT_NE(message.find("CRC"), std::string::npos) << message;
}

TEST(ParallelArchive, FileThatChangesSizeWhilePackedIsRefused) {
    TempDir root;
    write_files(root / "src", sample_files());
    auto items = items_of(root / "src");
    // Stating one byte more than the file has gives the same mismatch as a file that shrank after
    // it was listed, without having to time a change during packing.
    items[2].size += 1;   // as walked; the file then shrank
    try {
        server::write_zip(root / "a.zip", items, kPassword, true);
        ADD_FAILURE() << "packed anyway";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("verlauf.dbf changed while it was packed"), std::string::npos) << e.what();
    }
}

// The derivation of the keys against OpenSSL's PBKDF2: every key size,
// passwords empty, short, of one hash block and longer than one.
TEST(ParallelArchive, KeysAreThoseOfPbkdf2) {
    // A password of 64 bytes just fills a SHA-1 block; a longer one is hashed by HMAC before use,
    // which is a path of its own. The empty password is the other border.
    for (const int bits : {128, 192, 256})
        for (const std::string& password : {std::string(), std::string("Ab3$dE6&gH"), std::string(64, 'k'),
                                           std::string(100, 'l') + "\xc3\xbc"}) {
            // The salt is half as long as the key: 8, 12 or 16 bytes for 128, 192 and 256 bits.
            const std::string salt = random_bytes(static_cast<size_t>(bits / 16), bits);
            const server::WinzipAesKeys keys = server::derive_winzip_aes_keys(bits, password, salt);
            // One derivation yields the cipher key, a MAC key of the same length and the 2-byte
            // password check. For 256 bits that is 32 + 32 + 2 = 66 bytes, the same as 256 / 4 +
            // 2.
            std::string expected(static_cast<size_t>(bits / 4 + 2), '\0');
            ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                                             reinterpret_cast<const unsigned char*>(salt.data()),
                                             static_cast<int>(salt.size()), 1000, static_cast<int>(expected.size()),
                                             reinterpret_cast<unsigned char*>(expected.data())),
                      1);
            EXPECT_EQ(keys.salt, salt);
            // The order of the three parts matters: joined in another order, the right bytes would
            // not equal the derived block.
            EXPECT_EQ(keys.cipher_key + keys.mac_key + keys.verifier, expected) << bits << " " << password.size();
        }
    // Without a salt argument the function draws one itself. Equal salts under one password would
    // mean equal keys, and in counter mode the same key stream for two entries.
    EXPECT_NE(server::derive_winzip_aes_keys(256, "x").salt, server::derive_winzip_aes_keys(256, "x").salt)
        << "a fresh salt for every entry";
}

// More entries than the classic end record can count: the 64-bit end
// record and its locator, read by 7-Zip, Python and libzip.
TEST(ParallelArchive, MoreThan65535EntriesAreCounted) {
    TempDir root;
    fs::create_directories(root / "src");
    // Must stay above 65,535, the largest count that fits the 16-bit field of the classic end
    // record.
    constexpr size_t kEntries = 70'000;
    std::vector<server::PackItem> items;
    // All these items point to the one existing folder; each adds only a name to the archive, so
    // no 70,000 folders have to be made on disk.
    for (size_t i = 0; i < kEntries; ++i)
        items.push_back({root / "src", "d" + std::to_string(i) + "/", true, 0});
    testsupport::write_file(root / "src/last.txt", "the last one");
    // 12 is the length of "the last one" and has to match, since a file whose size differs from
    // its item is refused.
    items.push_back({root / "src/last.txt", "last.txt", false, 12});
    const fs::path zip = root / "many.zip";
    server::verify_zip(zip, server::write_zip(zip, items, kPassword, true));

    const auto count = testsupport::python("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).infolist()))",
                                           {zip.string()});
    // The one added is last.txt.
    EXPECT_EQ(count.out, std::to_string(kEntries + 1) + "\n") << count.err;
    const auto test = testsupport::run({"7z", "t", "-p" + kPassword, zip.string()});
    EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
    // The mask picks the entry behind all the folders, so our reader has to get past the 16-bit
    // limit to find it, and the folders are not written out.
    ASSERT_TRUE(server::extract_archive(zip, kPassword, root / "ziel", "last.txt"));
    EXPECT_EQ(testsupport::read_file(root / "ziel/last.txt"), "the last one");
}

// An entry of more than 4 GiB (a sparse file of zeros, so it costs no disk):
// 64-bit sizes in both headers, read by 7-Zip, Python and libzip.
TEST(ParallelArchive, EntryLargerThan4GiBHas64BitSizes) {
    TempDir root;
    // Above 4,294,967,295, the largest size a 32-bit field can hold.
    constexpr uint64_t kSize = 4'400'000'000;
    testsupport::write_file(root / "src/gross.dbf", "");
    // Extending the empty file fills it with zeros, which also deflate to very little, so the
    // archive stays small.
    fs::resize_file(root / "src/gross.dbf", kSize);
    testsupport::write_file(root / "src/danach.txt", "after the large one");
    const fs::path zip = root / "gross.zip";
    EXPECT_EQ(server::pack_folder(root / "src", zip, {}, kPassword), 2u);

    const auto listing = testsupport::python(
        "import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.file_size)",
        {zip.string()});
    // The script does not sort, so this also fixes the order of the entries, danach.txt first. 19
    // is the length of its text.
    EXPECT_EQ(listing.out, "danach.txt 19\ngross.dbf " + std::to_string(kSize) + "\n") << listing.err;
    const auto test = testsupport::run({"7z", "t", "-p" + kPassword, zip.string()});
    EXPECT_EQ(test.exit_code, 0) << test.out << test.err;
    // Only the small file is restored, so the test does not write 4.4 GB; the large entry has been
    // read in full by 7z just above.
    ASSERT_TRUE(server::extract_archive(zip, kPassword, root / "ziel", "danach.txt"));
    EXPECT_EQ(testsupport::read_file(root / "ziel/danach.txt"), "after the large one");
}

}  // namespace
