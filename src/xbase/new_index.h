// Internal: the structural index of a table that is being written anew,
// built while its records are written. Each record's keys are taken as the
// record goes by, so that a rewrite reads its source once and its .cdx
// goes into place with the table's other new files, as one set.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/dbf_header.h"
#include "xbase/index.h"

namespace xbase {

class NewIndex {
public:
    // The tags of `tags` that compute on the fields of `header` (the first
    // of each name), the others left out as Table::fitting_tags leaves them.
    NewIndex(const DbfHeader& header, const std::filesystem::path& dbf, const std::vector<TagInfo>& tags);
    ~NewIndex();
    NewIndex(const NewIndex&) = delete;
    NewIndex& operator=(const NewIndex&) = delete;

    // Tags named by their definitions, as Table::set_tags takes them.
    static std::vector<TagInfo> declared(const std::vector<TagDef>& defs);

    bool empty() const { return tags_.empty(); }
    // `record`: the whole record bytes (deletion flag first) of record `recno`.
    void add(uint32_t recno, std::string_view record);
    // The .cdx of every record added, in the layout IndexSet writes.
    std::string file_bytes();

private:
    struct Tag;
    class Fields;
    std::unique_ptr<Fields> fields_;
    std::vector<Tag> tags_;
};

}  // namespace xbase
