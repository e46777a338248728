// The indexes of one open table, kept as sorted key lists in memory.
//
// Technique: a tag's keys are loaded once (from the .cdx, or built from the
// records) into a KeyList. Changes reported by the table code are noted per
// record with the key the record had before; they are applied just before
// the next seek or walk (one binary-search insert/erase each when there are
// few, one merge pass when there are many), and the .cdx is written anew,
// crash-safely, when the last handle closes (sync) and something changed.
// This keeps single changes cheap, mass updates linear, and the file always
// a fresh, fully packed build. The keys of an unchanged file are loaded only
// when a tag is used or written: changes noted before wait against the file,
// which still shows the records before them. A tag whose records change by
// the thousand (a walk that moves nearly every key) stops noting changes one
// by one once they outnumber an eighth of the records: its keys are dropped
// and built from the records at its next use or at the close, which gives
// the same keys as noting each change would. Noting starts again after such
// a build, so a seek between changes costs at most one build per eighth of
// the records changed. A file that held the keys of the records
// before the first change (a stamp of this process says so) still holds
// them at the close when no change moved a key: it is stamped again then,
// so that a later rebuild asking for the same tags passes it over.
#include "xbase/index_set.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "xbase/cdx_key.h"
#include "xbase/cdx_layout.h"
#include "xbase/cdx_reader.h"
#include "xbase/cdx_writer.h"
#include "xbase/error.h"
#include "xbase/expr_compiler.h"
#include "xbase/index_keys.h"
#include "xbase/index_stamps.h"
#include "xbase/os_file.h"
#include "xbase/table_file.h"

namespace xbase {
namespace {

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Up to this many pending changes are applied one by one; more in one merge.
constexpr size_t kSingleUpdates = 64;

// More changed records than this are not noted one by one: the tag is built
// from the records instead (at least this many, at most an eighth of them).
size_t tracking_limit(uint32_t records) { return std::max<size_t>(kSingleUpdates * 4, records / 8); }

using ByteRanges = std::vector<std::pair<uint32_t, uint32_t>>;   // offset, length

bool same_bytes(const ByteRanges& ranges, const char* before, const char* after) {
    for (const auto& [at, n] : ranges)
        if (std::memcmp(before + at, after + at, n) != 0) return false;
    return true;
}

struct Tag {
    TagInfo info;
    expr::Expression key;
    std::optional<expr::Expression> condition;
    const cdx::TagHeader* header = nullptr;   // in the file, while the file is trusted for this tag
    std::optional<KeyList> keys;              // every record passing the FOR clause
    // recno -> key before the change: against `keys` when they are loaded,
    // else against the file (`header`), which still shows the records before.
    std::unordered_map<uint32_t, std::optional<std::string>> pending;
    // Too many records changed to note them: the keys are built from the
    // records at the tag's next use or at the close.
    bool stale = false;
    // The record bytes the key and the FOR clause read: the deletion flag and
    // their fields. Empty when they read more (memos, null or length bits).
    ByteRanges reads;

    // Whether a change from `before` to `after` can move the record's key.
    bool touched(std::string_view before, std::string_view after) const {
        return reads.empty() || !same_bytes(reads, before.data(), after.data());
    }

    // The file holds the keys of every record (a unique tag holds only the
    // lowest record of each key), as they were before the first change.
    bool loadable() const { return header && !info.def.unique; }

    // The record's key, or nullopt when the FOR clause leaves it out.
    std::optional<std::string> key_for(std::string_view record, TableFile& file) const {
        expr::Context ctx{record, &file};
        if (condition && !condition->test(ctx)) return std::nullopt;
        std::string k(info.key_length, '\0');
        key.key(ctx, k.data());
        return k;
    }
};

struct CompiledTag {
    expr::Expression key;
    std::optional<expr::Expression> condition;
};

// The key expression and FOR clause of a tag compiled for a table's fields.
// Throws Error(BadExpression) when they do not compute there: a field the
// table lacks or of another type, a FOR clause that is not logical, keys
// of no or too many bytes.
CompiledTag compile_tag(const TagDef& def, const expr::Schema& schema) {
    CompiledTag c{expr::Expression::compile(def.expression, schema), std::nullopt};
    if (!def.for_expression.empty()) {
        c.condition.emplace(expr::Expression::compile(def.for_expression, schema));
        if (c.condition->type() != 'L')
            throw Error(ErrorKind::BadExpression, schema.table,
                        "FOR clause \"" + def.for_expression + "\" of tag " + def.name + " is not logical");
    }
    const uint16_t length = c.key.key_length();
    if (length == 0 || length > cdx::kMaxCharKey)
        throw Error(ErrorKind::BadExpression, schema.table,
                    "key expression \"" + def.expression + "\" gives keys of " + std::to_string(length) + " bytes");
    return c;
}

// The tags as an index file declares them: names upper case, a candidate
// tag unique, the option bits set.
std::vector<TagInfo> declared_tags(const std::vector<TagDef>& defs) {
    std::vector<TagInfo> out;
    for (const TagDef& d : defs) {
        TagInfo info;
        info.def = d;
        info.def.name = upper_ascii(d.name);
        info.def.unique = d.unique || d.candidate;
        info.options = static_cast<uint8_t>((d.unique || d.candidate ? cdx::kOptUnique : 0) |
                                            (d.candidate ? cdx::kOptCandidate : 0));
        out.push_back(std::move(info));
    }
    return out;
}

class CdxIndexSet final : public IndexSet {
public:
    CdxIndexSet(TableFile& file, std::filesystem::path cdx) : file_(file), cdx_(std::move(cdx)) {}

    bool has_index() const override { return loaded_ ? !tags_.empty() : std::filesystem::exists(cdx_); }

    std::vector<TagInfo> tags() override {
        load();
        return infos();
    }

    void record_changed(uint32_t recno, std::string_view before, std::string_view after) override {
        load();
        before_first_change();
        stamp_fresh_ = false;
        // Most writes change fields no tag reads: one look at the bytes any tag reads.
        if (read_by_all_ && same_bytes(*read_by_all_, before.data(), after.data())) return;
        for (Tag& t : tags_) {
            if (t.stale || !t.touched(before, after)) continue;
            auto old_key = t.key_for(before, file_);
            auto new_key = t.key_for(after, file_);
            if (old_key != new_key) note(t, recno, std::move(old_key));
        }
    }

    void record_appended(uint32_t recno, std::string_view record) override {
        load();
        before_first_change();
        stamp_fresh_ = false;
        for (Tag& t : tags_)
            if (!t.stale && t.key_for(record, file_)) note(t, recno, std::nullopt);
    }

    void all_changed() override {
        load();
        // The fields may have moved: compile again, build from the records.
        set_tags_list(compile(infos(), false));
        reader_.reset();
        dirty_ = !tags_.empty();
        stamp_fresh_ = false;
    }

    void sync() override {
        if (loaded_ && (dirty_ || repair_)) write_or_keep();
        // A file passed over by its stamp has not been read: its tags are those asked for.
        if (!file_true_ || dirty_ || stamp_fresh_) return;
        index_stamps::remember(file_.path(), cdx_, loaded_ ? infos() : stamped_tags_);
        stamp_fresh_ = true;
    }

    void set_tags(const std::vector<TagDef>& defs) override {
        const std::vector<TagInfo> wanted = declared_tags(defs);
        if (!unchanged(wanted)) rebuild(wanted);
    }

    void reindex() override {
        // The declared tags come from the directory and tag headers only, so
        // damaged trees do not stand in the way.
        reader_.reset();
        loaded_ = false;
        load_declared();
        const std::vector<TagInfo> declared = infos();
        if (!unchanged(declared)) rebuild(declared);
    }

    void rebuild_keeping_same(const std::vector<TagDef>& defs) override {
        keep_same_ = true;
        try {
            if (defs.empty()) reindex();
            else set_tags(defs);
        } catch (...) {
            keep_same_ = false;
            throw;
        }
        keep_same_ = false;
    }

    const TagInfo& tag(std::string_view name) override { return find(name).info; }

    std::string key_of(std::string_view name, uint32_t recno) override {
        Tag& t = find(name);
        std::string k(t.info.key_length, '\0');
        std::string rec = file_.read_record(recno);
        t.key.key(expr::Context{rec, &file_}, k.data());
        return k;
    }

    std::vector<uint32_t> walk(std::string_view name) override {
        Tag& t = ready(name);
        const KeyList& keys = *t.keys;
        std::vector<uint32_t> out;
        out.reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            if (in_view(t, i)) out.push_back(keys.recno(i));
        if (t.info.def.descending) std::reverse(out.begin(), out.end());
        return out;
    }

    std::optional<uint32_t> seek(std::string_view name, const Value& value, bool soft) override {
        const TagInfo& info = find(name).info;
        return seek_encoded(name, cdx::encode_seek_value(value, info.key_type, info.key_length), soft);
    }

    std::vector<uint32_t> matching(std::string_view name, const Value& value) override {
        const TagInfo& info = find(name).info;
        return matching_key(name, cdx::encode_seek_value(value, info.key_type, info.key_length));
    }

    const std::vector<size_t>& key_fields(std::string_view name) override { return find(name).key.fields(); }

    std::string key_of_image(std::string_view name, std::string_view record) override {
        Tag& t = find(name);
        std::string k(t.info.key_length, '\0');
        t.key.key(expr::Context{record, &file_}, k.data());
        return k;
    }

    std::optional<uint32_t> seek_key(std::string_view name, const std::string& key) override {
        return seek_encoded(name, key, false);
    }

    std::vector<uint32_t> matching_key(std::string_view name, const std::string& k) override {
        Tag& t = ready(name);
        const KeyList& keys = *t.keys;
        if (k.size() > t.info.key_length) return {};
        auto [lo, hi] = prefix_run(keys, k);
        std::vector<uint32_t> out;
        for (size_t i = lo; i < hi; ++i)
            if (in_view(t, i)) out.push_back(keys.recno(i));
        if (t.info.def.descending) std::reverse(out.begin(), out.end());
        return out;
    }

    std::optional<uint32_t> neighbour(std::string_view name, uint32_t recno, bool forward) override {
        Tag& t = ready(name);
        const KeyList& keys = *t.keys;
        std::string rec = file_.read_record(recno);
        auto k = t.key_for(rec, file_);
        size_t i = k ? keys.find(*k, recno) : keys.size();
        if (i == keys.size() || !in_view(t, i))
            throw Error(ErrorKind::InvalidArgument, file_.path(),
                        "record " + std::to_string(recno) + " is not in index tag " + t.info.def.name);
        bool up = forward != t.info.def.descending;
        if (up) {
            for (size_t j = i + 1; j < keys.size(); ++j)
                if (in_view(t, j)) return keys.recno(j);
            return std::nullopt;
        }
        for (size_t j = i; j-- > 0;)
            if (in_view(t, j)) return keys.recno(j);
        return std::nullopt;
    }

    std::optional<uint32_t> edge(std::string_view name, bool last) override {
        Tag& t = ready(name);
        const KeyList& keys = *t.keys;
        if (keys.empty()) return std::nullopt;
        // In ascending key order: the first entry, or the last key's representative.
        bool high = last != t.info.def.descending;
        return keys.recno(high ? representative(t, keys.size() - 1) : 0);
    }

private:
    // `k`: an encoded key, shorter than the tag's keys for a prefix seek.
    std::optional<uint32_t> seek_encoded(std::string_view name, const std::string& k, bool soft) {
        Tag& t = ready(name);
        const KeyList& keys = *t.keys;
        auto [lo, hi] = prefix_run(keys, k.substr(0, t.info.key_length));
        if (k.size() > t.info.key_length) lo = hi;   // longer than any key: it stands after its prefix
        if (lo < hi) return keys.recno(t.info.def.descending ? representative(t, hi - 1) : lo);
        if (!soft) return std::nullopt;
        // Where the value would stand in tag order; the record there, if any.
        if (!t.info.def.descending) return lo < keys.size() ? std::optional(keys.recno(lo)) : std::nullopt;
        return lo > 0 ? std::optional(keys.recno(representative(t, lo - 1))) : std::nullopt;
    }

    std::vector<TagInfo> infos() const {
        std::vector<TagInfo> out;
        for (const Tag& t : tags_) out.push_back(t.info);
        return out;
    }

    // Whether the file already holds exactly these tags with the keys of the
    // records: one this process wrote for them, with neither the table nor
    // the file changed since. Building it again would give the same bytes.
    bool unchanged(const std::vector<TagInfo>& wanted) {
        if (dirty_ || !index_stamps::current(file_.path(), cdx_, wanted)) return false;
        file_true_ = stamp_fresh_ = true;
        stamped_tags_ = wanted;
        return true;
    }

    // Called with the first change, while the table on disk still shows the
    // records before it: whether the file holds their keys. Every change
    // from here on is told to this set, so it knows whether one moves a key.
    void before_first_change() {
        if (changed_) return;
        changed_ = true;
        if (!file_true_ && !repair_ && reader_ && !tags_.empty())
            file_true_ = index_stamps::current(file_.path(), cdx_, infos());
    }

    void write_or_keep() {
        if (dirty_) return write();
        // Only a repair of a file we did not trust: the orders in memory were
        // right, so a table we may not write keeps its old file.
        try {
            write();
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::Io) throw;
            repair_ = false;
        }
    }

    // Unique tags show the lowest record number of each key.
    static bool in_view(const Tag& t, size_t i) {
        return !t.info.def.unique || i == 0 || t.keys->key(i) != t.keys->key(i - 1);
    }
    static size_t representative(const Tag& t, size_t i) {
        if (t.info.def.unique)
            while (i > 0 && t.keys->key(i) == t.keys->key(i - 1)) --i;
        return i;
    }
    static std::pair<size_t, size_t> prefix_run(const KeyList& keys, const std::string& k) {
        size_t lo = keys.lower_bound_prefix(k);
        size_t hi = lo;
        while (hi < keys.size() && keys.key(hi).substr(0, k.size()) == k) ++hi;
        return {lo, hi};
    }

    // A record's key changed. Without keys in memory the change waits
    // against the file, which still shows the records before it; a tag the
    // file cannot give is built from the records, which already show it, at
    // its next use. Past the tracking limit the tag is built so as well.
    void note(Tag& t, uint32_t recno, std::optional<std::string> old_key) {
        dirty_ = true;
        if (!t.keys && !t.loadable()) return make_stale(t);
        t.pending.try_emplace(recno, std::move(old_key));
        if (t.pending.size() > tracking_limit(file_.record_count())) make_stale(t);
    }

    static void make_stale(Tag& t) {
        t.stale = true;
        t.keys.reset();
        t.pending.clear();
        t.header = nullptr;
    }

    // Loads the tag's keys: from the file, with the changes noted against
    // it applied on the next settle; a damaged tree under noted changes is
    // built from the records instead, which show them.
    void load_for_use(Tag& t) {
        if (t.keys) return;
        if (t.stale) return build({&t});
        if (t.pending.empty()) return load_keys(t);
        try {
            load_keys(t);
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::DamagedIndex) throw;
            t.header = nullptr;
            build({&t});
        }
    }

    Tag& find(std::string_view name) {
        load();
        std::string wanted = upper_ascii(name);
        for (Tag& t : tags_)
            if (t.info.def.name == wanted) return t;
        throw Error(ErrorKind::NoSuchTag, file_.path(), std::string(name));
    }

    // The tag with its keys loaded and every pending change applied.
    Tag& ready(std::string_view name) {
        Tag& t = find(name);
        load_for_use(t);
        settle(t);
        return t;
    }

    void load() {
        if (!loaded_) load_declared();
    }

    void load_declared() {
        std::vector<TagInfo> infos;
        if (std::filesystem::exists(cdx_)) {
            reader_.emplace(cdx::Reader::open(cdx_));
            for (const cdx::TagHeader& h : reader_->tags()) infos.push_back(cdx::tag_info(h));
        }
        set_tags_list(compile(infos, true));
        loaded_ = true;
    }

    // The tags in use, with the bytes any of them reads.
    void set_tags_list(std::vector<Tag> tags) {
        tags_ = std::move(tags);
        read_by_all_.reset();
        ByteRanges all;
        for (const Tag& t : tags_) {
            if (t.reads.empty()) return;   // a tag reads more than fixed bytes
            all.insert(all.end(), t.reads.begin(), t.reads.end());
        }
        std::sort(all.begin(), all.end());
        ByteRanges merged;
        for (const auto& [at, n] : all) {
            if (!merged.empty() && at <= merged.back().first + merged.back().second)
                merged.back().second = std::max(merged.back().second, at + n - merged.back().first);
            else
                merged.emplace_back(at, n);
        }
        read_by_all_ = std::move(merged);
    }

    // Compiles the expressions of the tags against the table's fields. Tags
    // read from the file keep their header while the file can be trusted for
    // them: MACHINE order and the key length the expression gives.
    std::vector<Tag> compile(const std::vector<TagInfo>& infos, bool from_file) {
        expr::Schema schema{&file_.layout(), file_.code_page(), file_.path()};
        std::vector<Tag> tags;
        for (const TagInfo& in : infos) {
            if (in.def.name.empty() || in.def.name.size() > cdx::kTagNameLength)
                throw Error(ErrorKind::BadExpression, file_.path(), "bad index tag name \"" + in.def.name + "\"");
            for (const Tag& other : tags)
                if (other.info.def.name == in.def.name)
                    throw Error(ErrorKind::BadExpression, file_.path(), "index tag " + in.def.name + " declared twice");
            CompiledTag c = compile_tag(in.def, schema);
            Tag t{in, std::move(c.key), std::move(c.condition), nullptr, std::nullopt, {}, false, {}};
            const uint16_t length = t.key.key_length();
            t.info.key_type = t.key.type();
            if (from_file && reader_) {
                const cdx::TagHeader* h = reader_->find(in.def.name);
                if (h && !h->collation && h->key_length == length) t.header = h;
                else repair_ = true;   // rebuilt rather than trusted, and the file written anew
            }
            t.info.key_length = length;
            t.reads = bytes_read(t);
            tags.push_back(std::move(t));
        }
        return tags;
    }

    ByteRanges bytes_read(const Tag& t) const {
        ByteRanges reads{{0, 1}};
        std::vector<size_t> fields = t.key.fields();
        if (t.condition) fields.insert(fields.end(), t.condition->fields().begin(), t.condition->fields().end());
        for (size_t f : fields) {
            const FieldLayout& l = file_.layout().at(f);
            if (l.def.is_memo() || l.null_bit >= 0 || l.varlen_bit >= 0) return {};
            reads.emplace_back(l.offset, l.def.length);
        }
        return reads;
    }

    void load_keys(Tag& t) {
        if (t.loadable()) {
            KeyList keys(t.info.key_length);
            reader_->walk(*t.header, cdx::fill_byte(t.info.key_type), file_.record_count(),
                          [&](std::string_view k, uint32_t recno) { keys.push(k.data(), recno); });
            t.keys.emplace(std::move(keys));
            return;
        }
        build({&t});
    }

    // Builds the keys of these tags from the records, in one pass.
    void build(const std::vector<Tag*>& tags) {
        for (Tag* t : tags) {
            t->keys.emplace(t->info.key_length);
            t->keys->reserve(file_.record_count());
            t->pending.clear();
            t->stale = false;
        }
        std::string k;
        file_.scan([&](uint32_t recno, std::string_view record) {
            expr::Context ctx{record, &file_};
            for (Tag* t : tags) {
                if (t->condition && !t->condition->test(ctx)) continue;
                k.resize(t->info.key_length);
                t->key.key(ctx, k.data());
                t->keys->push(k.data(), recno);
            }
        });
        for (Tag* t : tags) t->keys->sort();
    }

    void settle(Tag& t) {
        if (t.pending.empty()) return;
        KeyList& keys = *t.keys;
        if (t.pending.size() <= kSingleUpdates) {
            for (auto& [recno, old_key] : t.pending) {
                if (old_key) keys.erase(*old_key, recno);
                if (auto k = current_key(t, recno)) keys.insert(*k, recno);
            }
        } else {
            std::vector<bool> removed(file_.record_count() + 1, false);
            KeyList added(t.info.key_length);
            // The records read in physical order: one large read per block.
            std::vector<uint32_t> recnos;
            recnos.reserve(t.pending.size());
            for (const auto& entry : t.pending) recnos.push_back(entry.first);
            std::sort(recnos.begin(), recnos.end());
            for (uint32_t recno : recnos) {
                if (recno < removed.size()) removed[recno] = true;
                if (auto k = current_key(t, recno)) added.push(k->data(), recno);
            }
            keys.replace(removed, std::move(added));
        }
        t.pending.clear();
    }

    std::optional<std::string> current_key(const Tag& t, uint32_t recno) {
        if (recno < 1 || recno > file_.record_count()) return std::nullopt;
        return t.key_for(file_.read_record(recno), file_);
    }

    void rebuild(const std::vector<TagInfo>& infos) {
        reader_.reset();
        set_tags_list(compile(infos, false));
        loaded_ = true;
        if (tags_.empty()) {
            std::error_code ec;
            std::filesystem::remove(cdx_, ec);
            if (ec) throw Error(ErrorKind::Io, cdx_, "cannot remove index file: " + ec.message());
            if (file_.index_flag()) file_.set_index_flag(false);
            dirty_ = repair_ = file_true_ = stamp_fresh_ = false;
            return;
        }
        write();
    }

    // Brings every tag up to date and writes the whole file.
    void write() {
        std::vector<Tag*> missing;
        for (Tag& t : tags_)
            if (!t.keys && (t.stale || !t.loadable())) missing.push_back(&t);
        build(missing);
        std::vector<cdx::TagImage> images;
        for (Tag& t : tags_) {
            load_for_use(t);
            settle(t);
            images.push_back({t.info.def.name, t.info.def.expression, t.info.def.for_expression, t.info.options,
                              t.info.def.descending, cdx::fill_byte(t.info.key_type), &*t.keys});
        }
        std::string bytes;
        try {
            bytes = cdx::build_file(images);
        } catch (const std::invalid_argument& e) {
            throw Error(ErrorKind::BadExpression, file_.path(), e.what());
        }
        if (!(keep_same_ && file_holds(bytes))) cdx::write_file(cdx_, bytes);
        // The file now holds exactly the keys in memory.
        reader_.reset();
        for (Tag& t : tags_) t.header = nullptr;
        if (!file_.index_flag()) file_.set_index_flag(true);
        dirty_ = repair_ = stamp_fresh_ = false;
        file_true_ = true;
    }

    // Whether the index file has exactly these bytes.
    bool file_holds(const std::string& bytes) const {
        auto f = os::File::open_existing(cdx_, true);
        if (!f || f->size() != bytes.size()) return false;
        std::string on_disk(bytes.size(), '\0');
        return f->read_some(on_disk.data(), on_disk.size(), 0) == on_disk.size() && on_disk == bytes;
    }

    TableFile& file_;
    std::filesystem::path cdx_;
    bool keep_same_ = false;   // a rebuild that keeps a file already holding what it writes
    bool loaded_ = false;
    bool dirty_ = false;    // records changed since the file was read or written
    bool repair_ = false;   // the file holds a tag we rebuilt rather than trusted
    bool file_true_ = false;   // the file holds the keys of the records: written here, or checked by its stamp
    bool changed_ = false;     // a record changed or was appended since the table was opened
    std::vector<TagInfo> stamped_tags_;   // the tags a stamp showed on a file not read
    bool stamp_fresh_ = false;   // the stamps know the file and the table as they are: nothing written since
    std::optional<cdx::Reader> reader_;
    std::vector<Tag> tags_;
    // The bytes any tag reads, merged; none when a tag reads more than fixed bytes.
    std::optional<ByteRanges> read_by_all_;
};

}  // namespace

std::unique_ptr<IndexSet> IndexSet::create(TableFile& file, std::filesystem::path cdx) {
    return std::make_unique<CdxIndexSet>(file, std::move(cdx));
}

bool index_holds(const std::filesystem::path& dbf, const std::filesystem::path& cdx, const std::vector<TagDef>& tags) {
    return !tags.empty() && index_stamps::current(dbf, cdx, declared_tags(tags));
}

bool tag_computes(const TagDef& tag, const TableFile& file) {
    try {
        compile_tag(tag, expr::Schema{&file.layout(), file.code_page(), file.path()});
        return true;
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::BadExpression || e.kind() == ErrorKind::NoSuchField) return false;
        throw;
    }
}

}  // namespace xbase
