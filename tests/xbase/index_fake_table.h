// A TableFile held in memory, so that expressions and index sets can be
// tested without the table code: fixed-width records built from field texts.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <cstring>
#include <memory>

#include "support/test_support.h"
#include "xbase/index_set.h"
#include "xbase/table_file.h"

namespace indextest {

// An in-memory table that keeps each record as one fixed-width byte string and passes every append
// and change on to the index set it owns. The constructor lays the fields out one after another,
// make() turns texts into a record that fits this layout, and append() and change() store it
// before telling the index set. Record numbers start at 1, so record n sits in records_[n - 1].
// Pushing into records_ directly stores a record without the index set hearing of it.
class FakeTable final : public xbase::TableFile {
public:
    FakeTable(std::filesystem::path path, std::vector<xbase::FieldDef> fields) : path_(std::move(path)) {
        // Byte 0 holds the deletion flag, so fields start at 1. Fields of length 8 and 1 get
        // offsets 1 and 9, and the record length becomes 10.
        uint32_t offset = 1;
        for (auto& f : fields) {
            xbase::FieldLayout l;
            l.def = f;
            if (l.def.length == 0) l.def.length = natural_width(f.type);
            l.offset = offset;
            offset += l.def.length;
            layout_.push_back(l);
        }
        record_length_ = static_cast<uint16_t>(offset);
        // replace_extension() changes the path it is called on, so it works on a copy and path_
        // keeps the table's name.
        std::filesystem::path cdx = path_;
        indexes_ = xbase::IndexSet::create(*this, cdx.replace_extension(".cdx"));
    }

    static uint16_t natural_width(char type) {
        switch (type) {
        case 'L': return 1;
        case 'I': case 'M': case 'G': case 'W': return 4;
        default: return 8;
        }
    }

    // Field bytes as stored, in field order; shorter texts are blank padded.
    std::string make(const std::vector<std::string>& values, bool deleted = false) const {
        // Starting from blanks pads short texts and leaves fields without a value blank; values
        // beyond the last field are ignored.
        std::string r(record_length_, ' ');
        r[0] = deleted ? '*' : ' ';
        for (size_t i = 0; i < values.size() && i < layout_.size(); ++i)
            r.replace(layout_[i].offset, std::min<size_t>(values[i].size(), layout_[i].def.length), values[i]);
        return r;
    }
    uint32_t append(const std::string& record) {
        records_.push_back(record);
        // The record is stored first, so record_count() is already its own number.
        indexes_->record_appended(record_count(), record);
        return record_count();
    }
    void change(uint32_t recno, const std::string& record) {
        // A copy, because the next line overwrites the slot and the index set needs the old bytes
        // as well as the new.
        std::string before = records_[recno - 1];
        records_[recno - 1] = record;
        indexes_->record_changed(recno, before, record);
    }

    const std::filesystem::path& path() const override { return path_; }
    int code_page() const override { return 1252; }
    const std::vector<xbase::FieldLayout>& layout() const override { return layout_; }
    std::optional<size_t> find_field(std::string_view) const override { return std::nullopt; }
    uint16_t record_length() const override { return record_length_; }
    uint32_t record_count() const override { return static_cast<uint32_t>(records_.size()); }
    std::string read_record(uint32_t recno) override { return records_.at(recno - 1); }
    void scan(const std::function<void(uint32_t, std::string_view)>& fn) override {
        for (size_t i = 0; i < records_.size(); ++i) fn(static_cast<uint32_t>(i + 1), records_[i]);
    }
    xbase::Value decode(std::string_view, size_t) override { return {}; }
    bool index_flag() const override { return flag_; }
    void set_index_flag(bool on) override { flag_ = on; }
    int handle_count() const override { return 1; }
    xbase::IndexSet& indexes() override { return *indexes_; }

    std::vector<std::string> records_;

private:
    std::filesystem::path path_;
    std::vector<xbase::FieldLayout> layout_;
    uint16_t record_length_ = 1;
    bool flag_ = false;
    // Declared last and so destroyed first, while the records and layout of the table it was
    // created on still exist.
    std::unique_ptr<xbase::IndexSet> indexes_;
};

}  // namespace indextest

namespace indextest {

// A table file's fields and records as a FakeTable (deleted flags kept),
// read straight from the bytes so that index tests need no table code.
inline std::unique_ptr<FakeTable> load_dbf(const std::filesystem::path& dbf, const std::filesystem::path& as) {
    std::string b = testsupport::read_file(dbf);
    // Low byte first: 0x48 0x01 gives 328. Going through uint8_t keeps bytes above 0x7F from being
    // sign-extended into the result.
    auto u16 = [&](size_t o) { return static_cast<uint16_t>(static_cast<uint8_t>(b[o]) | static_cast<uint8_t>(b[o + 1]) << 8); };
    uint32_t count = static_cast<uint8_t>(b[4]) | static_cast<uint8_t>(b[5]) << 8 | static_cast<uint8_t>(b[6]) << 16 |
                     static_cast<uint32_t>(static_cast<uint8_t>(b[7])) << 24;
    uint16_t header = u16(8), length = u16(10);
    std::vector<xbase::FieldDef> fields;
    // Field descriptors take 32 bytes each from offset 32, and end at a carriage return or where
    // the header does.
    for (size_t o = 32; o + 32 <= header && b[o] != '\r'; o += 32) {
        xbase::FieldDef f;
        f.name = std::string(b.data() + o, strnlen(b.data() + o, 11));
        f.type = b[o + 11];
        f.length = static_cast<uint8_t>(b[o + 16]);
        f.decimals = static_cast<uint8_t>(b[o + 17]);
        if (f.type != '0') fields.push_back(f);
    }
    auto t = std::make_unique<FakeTable>(as, fields);
    // Goes round append(), so the index set gets no record_appended() for loaded records. The
    // size_t product keeps large offsets from wrapping at 32 bits.
    for (uint32_t i = 0; i < count; ++i) t->records_.push_back(b.substr(header + size_t{i} * length, length));
    return t;
}

}  // namespace indextest
