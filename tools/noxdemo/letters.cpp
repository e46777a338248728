/*
 * Builds the letter folder from strings held in memory: a XAML letterhead, a bitmap assembled byte
 * by byte, and small Office Open XML documents packed with libzip. write_letter_files drives the
 * rest, and its call of write_letterhead comes first because that call creates the folder, which
 * write_docx expects to exist. Failures of the zip steps surface as std::runtime_error with the
 * path in the message.
 */
#include "letters.h"

#include <zip.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"

namespace noxdemo {

namespace fs = std::filesystem;

namespace {


// Low byte first, as bitmap headers need it, whatever the byte order of the machine: 0x1234
// becomes 34 12.
void put16(std::string& b, uint16_t v) { b += char(v & 0xFF); b += char(v >> 8); }
void put32(std::string& b, uint32_t v) { put16(b, uint16_t(v & 0xFFFF)); put16(b, uint16_t(v >> 16)); }

// A small 24-bit bitmap: a blue bar on white, enough to stand for a logo.
std::string logo_bmp() {
    const int w = 64, h = 16, row = w * 3;   // 192 bytes a row: a multiple of 4, no padding
    std::string b = "BM";
    // File header: total size 54 + 192 * 16 = 3126, a reserved zero, and the offset of the pixels,
    // 54 = 14 bytes of file header + 40 of info header.
    put32(b, 54 + row * h); put32(b, 0); put32(b, 54);
    put32(b, 40); put32(b, w); put32(b, h); put16(b, 1); put16(b, 24);
    put32(b, 0); put32(b, row * h); put32(b, 2835); put32(b, 2835); put32(b, 0); put32(b, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows 5 to 10 and columns 4 to 59 are blue. The margins are equal, 5 rows above and
            // below, so the bottom-up row order of a bitmap with positive height makes no
            // difference here.
            bool bar = y >= 5 && y < 11 && x >= 4 && x < 60;
            // A 24-bit pixel is stored as blue, green, red: B0 60 20 is blue 176, green 96, red
            // 32.
            b += bar ? std::string("\xB0\x60\x20", 3) : std::string("\xFF\xFF\xFF", 3);
        }
    return b;
}

// A minimal word-processing document: content types, relations, body.
std::vector<std::pair<std::string, std::string>> docx_parts(const std::string& body_utf8) {
    // The names must agree across the parts: the relation's Target and the Override's PartName
    // both point to word/document.xml. The body text is inserted as it stands, so it has to arrive
    // as valid XML text.
    return {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body><w:p><w:r><w:t>" + body_utf8 + "</w:t></w:r></w:p></w:body></w:document>"},
    };
}

// Discarding closes the archive without writing it, so an exception before zip_close leaves no
// half-filled document.
struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};

}  // namespace

void write_docx(const fs::path& path, const std::string& body_utf8) {
    int error = 0;
    std::unique_ptr<zip_t, ZipDiscard> archive(
        zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
    if (!archive) throw std::runtime_error("cannot create " + path.string());
    auto parts = docx_parts(body_utf8);   // must outlive zip_close: the sources point into it
    for (const auto& [name, content] : parts) {
        // The last argument 0 means that libzip neither copies nor frees the buffer.
        zip_source_t* source = zip_source_buffer(archive.get(), content.data(), content.size(), 0);
        // A successful zip_file_add takes over the source; after a failed one it still belongs to
        // the caller and is freed here.
        if (!source || zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            if (source) zip_source_free(source);
            throw std::runtime_error("cannot write " + path.string() + ": " + zip_strerror(archive.get()));
        }
    }
    // The contents are read and written only now. A failed zip_close leaves the archive open, so
    // its error text can still be read and the unique_ptr discards it.
    if (zip_close(archive.get()) != 0)
        throw std::runtime_error("cannot write " + path.string() + ": " + zip_strerror(archive.get()));
    archive.release();   // closed: nothing left to discard
}

void write_letterhead(const fs::path& folder, const std::string& xaml_utf8) {
    fs::create_directories(folder);
    platform::write_text((folder / "briefkopf.xaml").string(), xaml_utf8);
    platform::write_text((folder / "logo.bmp").string(), logo_bmp());
}

std::string letterhead_xaml(const std::string& name_utf8, const std::string& address_utf8) {
    return "<FlowDocument xmlns=\"http://schemas.microsoft.com/winfx/2006/xaml/presentation\">\n"
           "  <Paragraph FontSize=\"14\" FontWeight=\"Bold\">" + name_utf8 + "</Paragraph>\n"
           "  <Paragraph>" + address_utf8 + "</Paragraph>\n"
           "</FlowDocument>\n";
}

void write_letter_files(const fs::path& folder) {
    // The literals are split after a hex escape because a following "e" or "b" is a hex digit too
    // and would be read as part of the escape.
    write_letterhead(folder, letterhead_xaml("Diabetologische Schwerpunktpraxis",
                                             "Musterstra\xC3\x9F" "e 1 \xC2\xB7 12345 Musterstadt \xC2\xB7 Telefon 01234 56789"));
    write_docx(folder / "Arztbrief1-de-DE.docx",
               "Sehr geehrte Frau Kollegin, sehr geehrter Herr Kollege, wir berichten \xC3\xBC" "ber "
               "unseren gemeinsamen Patienten.");
    write_docx(folder / "Arztbrief1 kurz-de-DE.docx", "Kurzbrief: Befund und Therapieempfehlung.");
    write_docx(folder / "Arztbrief1-en-GB.docx", "Dear colleague, we report on our joint patient.");
}

}  // namespace noxdemo
