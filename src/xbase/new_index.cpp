/*
 * Builds the keys of a new table's index while its records are being written, then lays them out
 * as one .cdx image. The constructor compiles the expressions of the usable tags against Fields,
 * which knows the table only by its header; add() evaluates them on raw record bytes and fills one
 * KeyList per tag; file_bytes() sorts those lists and hands them to the layout code. Add the
 * records before calling file_bytes(). Fields keeps a reference to the header, so the caller's
 * header must outlive this object.
 */
#include "xbase/new_index.h"

#include <optional>
#include <stdexcept>

#include "xbase/cdx_key.h"
#include "xbase/cdx_layout.h"
#include "xbase/cdx_writer.h"
#include "xbase/codepage.h"
#include "xbase/error.h"
#include "xbase/expr_compiler.h"
#include "xbase/field_codec.h"
#include "xbase/index_keys.h"
#include "xbase/index_set.h"
#include "xbase/table_file.h"

namespace xbase {

// The new table as the expressions see it: its fields and the decoding of
// a record's bytes, nothing that reads the table.
class NewIndex::Fields final : public TableFile {
public:
    Fields(const DbfHeader& h, fs::path dbf) : h_(h), path_(std::move(dbf)) {}

    const fs::path& path() const override { return path_; }
    int code_page() const override { return code_page_of_mark(h_.code_page_mark); }
    const std::vector<FieldLayout>& layout() const override { return h_.fields; }
    std::optional<size_t> find_field(std::string_view name) const override {
        for (size_t i = 0; i < h_.fields.size(); ++i)
            if (same_name(h_.fields[i].def.name, name)) return i;
        return std::nullopt;
    }
    uint16_t record_length() const override { return h_.record_length; }
    uint32_t record_count() const override { return 0; }
    std::string read_record(uint32_t) override { unavailable(); }
    void scan(const std::function<void(uint32_t, std::string_view)>&) override { unavailable(); }
    Value decode(std::string_view record, size_t field) override {
        // No memo file is passed: only the record's own bytes are at hand here.
        return decode_field(record, h_, h_.fields[field], nullptr, path_);
    }
    bool index_flag() const override { return true; }
    void set_index_flag(bool) override {}
    int handle_count() const override { return 1; }
    IndexSet& indexes() override { unavailable(); }

private:
    // An expression that asks for stored records or for the index fails with this error instead of
    // reading a half-written table.
    [[noreturn]] void unavailable() const {
        throw Error(ErrorKind::InvalidArgument, path_, "the table is still being written");
    }
    const DbfHeader& h_;
    fs::path path_;
};

struct NewIndex::Tag {
    TagInfo info;
    expr::Expression key;
    std::optional<expr::Expression> condition;
    KeyList keys;
};

NewIndex::NewIndex(const DbfHeader& header, const fs::path& dbf, const std::vector<TagInfo>& tags)
    : fields_(std::make_unique<Fields>(header, dbf)) {
    const expr::Schema schema{&fields_->layout(), fields_->code_page(), dbf};
    for (const TagInfo& in : tags) {
        bool named_before = false;
        for (const Tag& t : tags_) named_before = named_before || t.info.def.name == in.def.name;
        // Only kept tags are compared, so a tag that does not compute leaves its name free: of two
        // tags named A, the second is used when the first cannot be computed. Names are compared
        // exactly, case included.
        if (named_before || !tag_computes(in.def, *fields_)) continue;
        Tag t{in, expr::Expression::compile(in.def.expression, schema), std::nullopt, KeyList()};
        if (!in.def.for_expression.empty()) t.condition.emplace(expr::Expression::compile(in.def.for_expression, schema));
        // Type and length come from the expression as compiled on the new fields, whatever the
        // incoming TagInfo says, and the key list must be made with that length.
        t.info.key_type = t.key.type();
        t.info.key_length = t.key.key_length();
        t.keys = KeyList(t.info.key_length);
        tags_.push_back(std::move(t));
    }
}

// Defined here because Fields and Tag are incomplete types in the header, and destroying the
// members needs them complete.
NewIndex::~NewIndex() = default;

std::vector<TagInfo> NewIndex::declared(const std::vector<TagDef>& defs) {
    std::vector<TagInfo> out;
    for (const TagDef& d : defs) {
        TagInfo info;
        info.def = d;
        for (char& c : info.def.name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // A candidate tag is also unique: a definition with only candidate set gets both option
        // bits.
        info.def.unique = d.unique || d.candidate;
        info.options = static_cast<uint8_t>((info.def.unique ? cdx::kOptUnique : 0) | (d.candidate ? cdx::kOptCandidate : 0));
        out.push_back(std::move(info));
    }
    return out;
}

void NewIndex::add(uint32_t recno, std::string_view record) {
    const expr::Context ctx{record, fields_.get()};
    char key[cdx::kMaxCharKey + 8];
    for (Tag& t : tags_) {
        // A record that fails the tag's condition gets no key in this tag but may still get one in
        // the others.
        if (t.condition && !t.condition->test(ctx)) continue;
        t.key.key(ctx, key);
        t.keys.push(key, recno);
    }
}

std::string NewIndex::file_bytes() {
    std::vector<cdx::TagImage> images;
    for (Tag& t : tags_) {
        t.keys.sort();
        // The image points to the tag's own key list, so tags_ must stay unchanged until
        // build_file() returns.
        images.push_back({t.info.def.name, t.info.def.expression, t.info.def.for_expression, t.info.options,
                          t.info.def.descending, cdx::fill_byte(t.info.key_type), &t.keys});
    }
    try {
        return cdx::build_file(images);
    } catch (const std::invalid_argument& e) {
        throw Error(ErrorKind::BadExpression, fields_->path(), e.what());
    }
}

}  // namespace xbase
