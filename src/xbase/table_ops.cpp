// Whole-table operations: zap, pack, append from another table, copy to
// another path, structure changes. Those that replace files build the new
// set with NewTableFiles and put it in place through FileSetReplacement.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "xbase/cdx_reader.h"
#include "xbase/field_codec.h"
#include "xbase/file_set.h"
#include "xbase/folder_commit.h"
#include "xbase/index.h"
#include "xbase/index_set.h"
#include "xbase/index_stamps.h"
#include "xbase/open_tables.h"
#include "xbase/record_mapper.h"
#include "xbase/table.h"
#include "xbase/table_file_impl.h"
#include "xbase/table_writer.h"

namespace xbase {
namespace {

TableFileImpl& impl(TableFile& f) { return static_cast<TableFileImpl&>(f); }

uint16_t block_size_of(TableFileImpl& t) { return t.memo() ? t.memo()->block_size() : 64; }

// The memo files of the table at `dbf` that exist.
std::vector<fs::path> memo_files(const fs::path& dbf) {
    std::vector<fs::path> memos;
    for (const char* ext : {"fpt", "dbt"}) {
        fs::path p = sibling_path(dbf, ext);
        if (file_exists(p)) memos.push_back(std::move(p));
    }
    return memos;
}

// Memo files of the old set that the new set does not have.
void drop_memos_but(FileSetReplacement& set, const std::vector<fs::path>& memos, const std::optional<fs::path>& keep) {
    for (const fs::path& p : memos)
        if (p != keep) set.remove_on_commit(p);
}

void drop_other_memos(FileSetReplacement& set, const fs::path& dbf, const std::optional<fs::path>& keep) {
    drop_memos_but(set, memo_files(dbf), keep);
}

void copy_file_to(const fs::path& from, const fs::path& to) {
    auto in = os::File::open_existing(from, true);
    if (!in) throw Error(ErrorKind::Io, from, "the file vanished while it was copied");
    os::File out = os::File::create(to);
    std::string buf(1 << 20, '\0');
    uint64_t at = 0;
    for (;;) {
        size_t n = in->read_some(buf.data(), buf.size(), at);
        if (n == 0) break;
        out.write(buf.data(), n, at);
        at += n;
    }
    out.sync();
}

// The handle takes the index written with its new files as it stands:
// the stamp tells the index code that the file holds the keys of exactly
// these records, so nothing is built again.
void remember_written_index(const fs::path& dbf, const fs::path& cdx, uint64_t records) {
    if (!file_exists(cdx)) return;
    const cdx::Reader reader = cdx::Reader::open(cdx);
    std::vector<TagInfo> written;
    for (const auto& h : reader.tags()) written.push_back(cdx::tag_info(h));
    index_stamps::remember(dbf, cdx, written, records);
}

void take_written_index(TableFileImpl& t, uint64_t records) {
    remember_written_index(t.path(), t.cdx_path(), records);
    t.indexes().reindex();
}

}  // namespace

template <class Fill>
void Table::rewrite(const DbfHeader& header, Fill fill) {
    auto& t = impl(*file_);
    t.commit();
    const fs::path dbf = t.path();
    // The index is written with the new files when its keys can be taken
    // from the records as they are written; else it is built after them.
    const std::vector<TagInfo> tags = t.indexes().tags();
    auto set = std::make_unique<FileSetReplacement>(dbf);
    NewTableFiles out(*set, dbf, header, block_size_of(t));
    if (!tags.empty()) out.build_index(tags);
    fill(out);
    out.finish();
    drop_other_memos(*set, dbf, out.memo_final());
    // After the renames the handle's lock moves to the new table file (taken
    // before the renames, so no other program could slip in between), and
    // the handle takes the new files.
    const bool indexed = !tags.empty();
    const uint64_t digest = out.records_digest();
    auto take_new_files = [this, indexed, digest](os::File lock) {
        auto& t = impl(*file_);
        ::close(lock_fd_);
        lock_fd_ = lock.release();
        os::FileId old_id = t.id();
        t.reload();
        open_tables::rekey(old_id, t.id());
        if (indexed) take_written_index(t, digest);
    };
    if (FolderCommit* together = FolderCommit::deferring(dbf)) {
        together->add(std::move(set), out.lock(), take_new_files);
        return;
    }
    os::File lock = out.lock();
    set->commit();
    take_new_files(std::move(lock));
    set->finish();
}

void Table::zap() {
    require_exclusive("zap");
    impl(*file_).zap();
}

void Table::pack() {
    require_exclusive("pack");
    auto& t = impl(*file_);
    rewrite(t.header(), [&](NewTableFiles& out) {
        RecordMapper same(t, out.header(), t.code_page(), t.path());
        std::string rec;
        for (uint32_t r = 1; r <= t.record_count(); ++r) {
            std::string_view src = t.record_view(r);
            if (src[0] == kDeletedMark) continue;
            same.map(src, rec, out.memo());
            out.add(rec);
        }
    });
}

void Table::keep_records(const std::vector<uint32_t>& recnos) {
    require_exclusive("keep_records");
    auto& t = impl(*file_);
    for (uint32_t r : recnos) record(r);   // out of range: refused before anything is written
    rewrite(t.header(), [&](NewTableFiles& out) {
        RecordMapper same(t, out.header(), t.code_page(), t.path());
        std::string rec;
        for (uint32_t r : recnos) {
            same.map(t.record_view(r), rec, out.memo());
            out.add(rec);
        }
    });
}

void Table::copy_records_to(const fs::path& target, const std::vector<uint32_t>& recnos) {
    require_open();
    auto& t = impl(*file_);
    std::error_code ec;
    if (fs::equivalent(target, t.path(), ec))
        throw Error(ErrorKind::InvalidArgument, target, "a table cannot be copied onto itself");
    for (uint32_t r : recnos) record(r);
    t.commit();
    std::optional<os::File> target_lock;
    if (exists(target)) {
        target_lock = os::File::open_existing(target, true);
        if (target_lock && !target_lock->try_lock(true))
            throw Error(ErrorKind::InUse, target, "the table is open elsewhere");
    }
    FileSetReplacement set(target);
    DbfHeader header = t.header();
    NewTableFiles out(set, target, header, block_size_of(t));
    out.set_flags(header.flags & ~kFlagIndex);
    RecordMapper same(t, out.header(), t.code_page(), target);
    std::string rec;
    for (uint32_t r : recnos) {
        same.map(t.record_view(r), rec, out.memo());
        out.add(rec);
    }
    out.finish();
    drop_other_memos(set, target, out.memo_final());
    const fs::path target_cdx = sibling_path(target, "cdx");
    if (file_exists(target_cdx)) set.remove_on_commit(target_cdx);
    os::File lock = out.lock();
    set.commit();
    set.finish();
}

void Table::sync_folder(const fs::path& folder) {
    open_tables::commit_pending();   // changes still buffered by this process are part of the files
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        if (fd >= 0) ::close(fd);
        throw Error(ErrorKind::Io, folder, "the folder's files could not be written to disk");
    }
    ::close(fd);
    os::sync_dir(folder);
}

void Table::append_from(Table& source) {
    require_open();
    source.require_open();
    auto& t = impl(*file_);
    auto& s = impl(source.file());
    s.commit();
    const DbfHeader& h = t.header();
    RecordMapper mapper(s, h, t.code_page(), t.path());
    // Autoincrement fields: fed ones keep the source's numbers (and the
    // counter moves past them), the others count on.
    std::vector<size_t> counted, fed;
    for (size_t i = 0; i < h.fields.size(); ++i) {
        if (!h.fields[i].def.autoinc) continue;
        bool unfed = std::find(mapper.unmatched().begin(), mapper.unmatched().end(), i) != mapper.unmatched().end();
        (unfed ? counted : fed).push_back(i);
    }
    const uint32_t n = s.record_count();
    std::string src, rec;
    for (uint32_t r = 1; r <= n; ++r) {
        src.assign(s.record_view(r));
        mapper.map(src, rec, t.memo());
        for (size_t i : counted)
            encode_field(rec, h, h.fields[i], Value(static_cast<double>(t.next_autoinc(i))), nullptr, t.path());
        for (size_t i : fed) {
            double v = decode_field(rec, h, h.fields[i], nullptr, t.path()).number();
            while (v >= 0 && h.fields[i].def.autoinc_next <= v && h.fields[i].def.autoinc_next < 0xFFFFFFF0u)
                t.next_autoinc(i);
        }
        t.append_record(rec, false);
    }
    t.commit();
    t.indexes().all_changed();
}

void Table::copy_to(const fs::path& target) {
    require_open();
    auto& t = impl(*file_);
    std::error_code ec;
    if (fs::equivalent(target, t.path(), ec))
        throw Error(ErrorKind::InvalidArgument, target, "a table cannot be copied onto itself");
    t.commit();
    t.indexes().sync();

    // What the target's old index declares is kept; the target must be free.
    // Its sibling files are looked up before the new files join them in the
    // folder (their temporary names are no table's).
    std::vector<TagDef> keep_tags;
    bool target_has_cdx = false;
    std::optional<os::File> target_lock;
    const fs::path target_cdx = sibling_path(target, "cdx");
    if (exists(target)) {
        // An old table without an index file has no tags to keep: it is not opened.
        if (file_exists(target_cdx)) {
            try {
                Table old = open(target, OpenOptions{OpenMode::Exclusive, true});
                target_has_cdx = old.index_path().has_value();
                for (const auto& tag : old.tags()) keep_tags.push_back(tag.def);
            } catch (const Error& e) {
                if (e.kind() == ErrorKind::InUse) throw;
                // A damaged old table is simply replaced.
            }
        }
        auto lock = os::File::open_existing(target, true);
        if (lock && !lock->try_lock(true)) throw Error(ErrorKind::InUse, target, "the table is open elsewhere");
        target_lock = std::move(lock);
    }
    const std::vector<fs::path> target_memos = memo_files(target);
    const bool source_has_cdx = file_exists(t.cdx_path()) && t.indexes().has_index();
    // The target keeps its own tags; a target without an index takes this
    // table's tags; with neither the target has no index file.
    const bool rebuild = target_has_cdx && !keep_tags.empty();

    FileSetReplacement set(target);
    DbfHeader header = t.header();
    bool indexed = rebuild || (!target_has_cdx && source_has_cdx);
    NewTableFiles out(set, target, header, block_size_of(t));
    out.set_flags(indexed ? (header.flags | kFlagIndex) : (header.flags & ~kFlagIndex));
    // The target's own tags, as far as they fit the copy, are built as the
    // records are written and go into place with them.
    if (rebuild) out.build_index(NewIndex::declared(keep_tags));
    RecordMapper same(t, out.header(), t.code_page(), target);
    std::string rec;
    for (uint32_t r = 1; r <= t.record_count(); ++r) {
        same.map(t.record_view(r), rec, out.memo());
        out.add(rec);
    }
    out.finish();
    drop_memos_but(set, target_memos, out.memo_final());
    if (!rebuild) {
        if (!target_has_cdx && source_has_cdx) {
            // The records keep their numbers, so this table's index fits the copy.
            copy_file_to(t.cdx_path(), set.add(target_cdx));
        } else if (file_exists(target_cdx)) {
            set.remove_on_commit(target_cdx);
        }
    }
    os::File lock = out.lock();
    set.commit();
    target_lock.reset();
    if (rebuild) remember_written_index(target, target_cdx, out.records_digest());
    set.finish();
}

void Table::restructure(const std::vector<FieldDef>& fields,
                        const std::vector<std::pair<std::string, std::string>>& renames) {
    require_exclusive("changing the structure");
    auto& t = impl(*file_);
    const DbfHeader& old = t.header();
    uint8_t type = old.vfp() ? vfp_type_for(fields) : type_for_spec(old.type == 0x83 ? 0x03 : old.type, fields);
    std::vector<FieldDef> defs = normalize_fields(t.path(), fields, type);
    DbfHeader header = build_header(type, old.code_page_mark, defs);
    header.flags |= old.flags & kFlagIndex;
    header.store_flags();
    rewrite(header, [&](NewTableFiles& out) {
        RecordMapper mapper(t, out.header(), t.code_page(), t.path(), renames);
        std::string rec;
        for (uint32_t r = 1; r <= t.record_count(); ++r) {
            mapper.map(t.record_view(r), rec, out.memo());
            out.add(rec);
        }
    });
}

void Table::add_field(const FieldDef& field) { add_fields({field}); }

void Table::add_fields(const std::vector<FieldDef>& added) {
    require_open();
    std::vector<FieldDef> fields = this->fields();
    fields.insert(fields.end(), added.begin(), added.end());
    restructure(fields);
}

void Table::drop_field(std::string_view name) {
    std::vector<FieldDef> fields = this->fields();
    fields.erase(fields.begin() + static_cast<long>(field_index(name)));
    restructure(fields);
}

void Table::rename_field(std::string_view old_name, std::string_view new_name) {
    rename_fields({{std::string(old_name), std::string(new_name)}});
}

namespace {

// A field name as the header stores it: 1 to 10 characters, no blank or
// control character, upper case.
std::string checked_name(const fs::path& dbf, std::string name) {
    auto bad = [&](const std::string& why) {
        throw Error(ErrorKind::InvalidArgument, dbf, "field " + name + ": " + why);
    };
    if (name.empty() || name.size() > 10) bad("names have 1 to 10 characters");
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (static_cast<unsigned char>(c) <= ' ') bad("blanks and control characters are not allowed in names");
    }
    return name;
}

}  // namespace

void Table::rename_fields(const std::vector<std::pair<std::string, std::string>>& renames) {
    require_exclusive("renaming fields");
    auto& t = impl(*file_);
    std::vector<std::string> names;
    for (const FieldDef& f : fields()) names.push_back(f.name);
    std::vector<std::pair<size_t, std::string>> changed;
    for (const auto& rename : renames) {
        // A named reference: not every compiler lets a lambda capture a structured binding.
        const std::string& old_name = rename.first;
        const std::string& new_name = rename.second;
        const auto it = std::find_if(names.begin(), names.end(),
                                     [&](const std::string& n) { return same_name(n, old_name); });
        if (it == names.end()) throw Error(ErrorKind::NoSuchField, t.path(), "no field " + old_name);
        const size_t field = static_cast<size_t>(it - names.begin());
        std::string name = checked_name(t.path(), new_name);
        for (size_t k = 0; k < names.size(); ++k)
            if (k != field && same_name(names[k], name))
                throw Error(ErrorKind::InvalidArgument, t.path(), "field " + name + ": the name occurs twice");
        names[field] = name;
        changed.emplace_back(field, std::move(name));
    }
    std::vector<TagDef> before, after;
    for (const TagInfo& info : tags()) {
        TagDef tag = info.def;
        tag.expression = renamed_expression(tag.expression, renames);
        tag.for_expression = renamed_expression(tag.for_expression, renames);
        before.push_back(info.def);
        after.push_back(std::move(tag));
    }
    t.rename_fields(changed);
    if (after != before) set_tags(after);
}

void Table::alter_field(std::string_view name, const FieldDef& field) {
    std::vector<FieldDef> fields = this->fields();
    size_t i = field_index(name);
    std::string old_name = fields[i].name;
    fields[i] = field;
    restructure(fields, {{old_name, field.name}});
}

}  // namespace xbase
