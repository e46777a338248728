// Placeholder until the compound-index code lands: a table without orders.
#include "xbase/index_set.h"

#include "xbase/error.h"
#include "xbase/table_file.h"

namespace xbase {
namespace {

class NoIndexes final : public IndexSet {
public:
    explicit NoIndexes(TableFile& f) : file_(f) {}
    bool has_index() const override { return false; }
    std::vector<TagInfo> tags() override { return {}; }
    void record_changed(uint32_t, std::string_view, std::string_view) override {}
    void record_appended(uint32_t, std::string_view) override {}
    void all_changed() override {}
    void sync() override {}
    void set_tags(const std::vector<TagDef>&) override {}
    void reindex() override {}
    const TagInfo& tag(std::string_view name) override { throw missing(name); }
    std::string key_of(std::string_view name, uint32_t) override { throw missing(name); }
    std::vector<uint32_t> walk(std::string_view name) override { throw missing(name); }
    std::optional<uint32_t> seek(std::string_view name, const Value&, bool) override { throw missing(name); }
    std::vector<uint32_t> matching(std::string_view name, const Value&) override { throw missing(name); }
    std::optional<uint32_t> neighbour(std::string_view name, uint32_t, bool) override { throw missing(name); }

private:
    Error missing(std::string_view name) const {
        return Error(ErrorKind::NoSuchTag, file_.path(), "no such index tag: " + std::string(name));
    }
    TableFile& file_;
};

}  // namespace

std::unique_ptr<IndexSet> IndexSet::create(TableFile& file, std::filesystem::path) {
    return std::make_unique<NoIndexes>(file);
}

}  // namespace xbase
