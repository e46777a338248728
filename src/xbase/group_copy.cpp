// Splitting one table into many: each group of records becomes a new table,
// all written in few passes over the source and without flushes of their
// own, for a caller that makes the whole work folder durable at once.
#include <algorithm>
#include <memory>

#include "xbase/file_set.h"
#include "xbase/record_mapper.h"
#include "xbase/table.h"
#include "xbase/table_file_impl.h"
#include "xbase/table_writer.h"

namespace xbase {
namespace {

TableFileImpl& impl(TableFile& f) { return static_cast<TableFileImpl&>(f); }

uint16_t block_size_of(TableFileImpl& t) { return t.memo() ? t.memo()->block_size() : 64; }

// Memo files of the old set that the new set does not have.
void drop_other_memos(FileSetReplacement& set, const fs::path& dbf, const std::optional<fs::path>& keep) {
    for (const char* ext : {"fpt", "dbt"}) {
        fs::path p = sibling_path(dbf, ext);
        if (file_exists(p) && p != keep) set.remove_on_commit(p);
    }
}

}  // namespace

void Table::copy_groups_to(const RecordGroups& groups, const std::function<void(size_t)>& fertig) {
    require_open();
    auto& t = impl(*file_);
    t.commit();
    const uint32_t n = t.record_count();
    for (const auto& [target, recnos] : groups) {
        if (!std::is_sorted(recnos.begin(), recnos.end()))
            throw Error(ErrorKind::InvalidArgument, target, "the records of a group must be in ascending order");
        if (!recnos.empty() && (recnos.front() < 1 || recnos.back() > n))
            throw Error(ErrorKind::InvalidArgument, target, "no such record");
    }
    // Each open target holds a file and a write buffer; a batch keeps their
    // number well below the process's limits.
    constexpr size_t kJeDurchgang = 200;
    struct Ziel {
        FileSetReplacement set;
        NewTableFiles out;
        RecordMapper mapper;
        Ziel(TableFileImpl& t, const fs::path& target)
            : set(target), out(set, target, t.header(), block_size_of(t)), mapper(t, out.header(), t.code_page(), target) {
            out.set_flags(t.header().flags & ~kFlagIndex);
        }
    };
    std::vector<int32_t> besitzer(static_cast<size_t>(n) + 1, -1);
    std::string rec;
    for (size_t anfang = 0; anfang < groups.size(); anfang += kJeDurchgang) {
        const size_t ende = std::min(groups.size(), anfang + kJeDurchgang);
        std::vector<std::unique_ptr<Ziel>> ziele;
        for (size_t g = anfang; g < ende; ++g) {
            ziele.push_back(std::make_unique<Ziel>(t, groups[g].first));
            for (uint32_t r : groups[g].second) besitzer[r] = static_cast<int32_t>(g - anfang);
        }
        for (uint32_t r = 1; r <= n; ++r) {
            if (besitzer[r] < 0) continue;
            Ziel& z = *ziele[static_cast<size_t>(besitzer[r])];
            z.mapper.map(t.record_view(r), rec, z.out.memo());
            z.out.add(rec);
            besitzer[r] = -1;
        }
        for (size_t g = anfang; g < ende; ++g) {
            Ziel& z = *ziele[g - anfang];
            z.out.finish(false);
            drop_other_memos(z.set, groups[g].first, z.out.memo_final());
            const fs::path cdx = sibling_path(groups[g].first, "cdx");
            if (file_exists(cdx)) z.set.remove_on_commit(cdx);
            z.set.commit_unsynced();
        }
        if (fertig) fertig(ende);
    }
}

}  // namespace xbase
