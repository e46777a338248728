// Internal: reads a .cdx compound index: the tag directory, each tag's
// header and the keys of a tag in order. Every offset, count and length is
// checked against the file before it is used; anything that does not add
// up is Error(DamagedIndex) naming the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/index.h"

namespace xbase::cdx {

// A tag header as stored.
struct TagHeader {
    std::string name;          // upper case, blanks removed
    uint32_t offset = 0;       // of the 1024-byte header
    uint32_t root = 0;
    uint16_t key_length = 0;
    uint8_t options = 0;
    bool descending = false;
    bool collation = false;    // bytes 494-499 not all zero: not MACHINE order
    std::string key_expression;
    std::string for_expression;
};

// The tag as the rest of the engine sees it. The key type is a guess from
// the key length (the expression decides it, and that needs the table).
TagInfo tag_info(const TagHeader& h);

// Problems a strict check reports but a reader can live with.
using Warnings = std::vector<std::string>;

class Reader {
public:
    // Reads the whole file and its tag directory.
    static Reader open(const std::filesystem::path& cdx);
    Reader(std::filesystem::path path, std::string bytes);

    const std::filesystem::path& path() const { return path_; }
    // In creation order (the order of the headers in the file).
    const std::vector<TagHeader>& tags() const { return tags_; }
    const TagHeader* find(std::string_view name) const;

    // Calls `fn` for every key of the tag in ascending (key, record number)
    // order, i.e. the physical leaf order. `fill` is the byte that trailing
    // compression removed (blank for character keys, 0 otherwise); record
    // numbers outside 1..max_recno are damage when max_recno is given.
    void walk(const TagHeader& tag, char fill, std::optional<uint32_t> max_recno,
              const std::function<void(std::string_view key, uint32_t recno)>& fn,
              Warnings* warnings = nullptr) const;

    [[noreturn]] void damaged(const std::string& what) const;

private:
    TagHeader read_header(uint32_t offset, std::string name) const;
    const char* page(uint32_t offset, uint32_t size) const;

    std::filesystem::path path_;
    std::string bytes_;
    std::vector<TagHeader> tags_;
};

}  // namespace xbase::cdx
