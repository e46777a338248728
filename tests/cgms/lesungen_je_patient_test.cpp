// The legacy readings of many patients grouped and split on several
// threads: each patient's readings complete and in the order of the legacy
// table, as one walk through the table finds them.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/test_support.h"
#include "xbase/group_copy.h"
#include "xbase/table.h"

namespace {

using namespace xbase;

// Patient numbers spread over the whole table, so that the readings of
// each patient lie in every stretch the threads read; each reading numbered
// in its order; every 13th deleted.
Table lesungen(const fs::path& dbf, uint32_t anzahl) {
    Table t = Table::create(dbf, TableDef{{numeric_field("PAT_NR", 6), numeric_field("LFD", 7)}});
    for (uint32_t i = 0; i < anzahl; ++i) {
        t.append({{"PAT_NR", static_cast<int>((i * 7919u) % 611u)}, {"LFD", static_cast<int>(i)}});
        if (i % 13 == 5) t.record(t.record_count()).remove();
    }
    return t;
}

TEST(LesungenJePatient, GroupedAndSplitOnThreadsAsOneWalkFindsThem) {
    testsupport::TempDir dir;
    Table alt = lesungen(dir / "alt.dbf", 200003);
    std::map<int64_t, std::vector<uint32_t>> erwartet;
    for (uint32_t r = 1; r <= alt.record_count(); ++r)
        if (!alt.record(r).deleted()) erwartet[alt.record(r).integer("PAT_NR")].push_back(r);
    const auto jePatient = live_records_by_integer(alt, alt.field_index("PAT_NR"));
    ASSERT_EQ(jePatient, erwartet);

    fs::create_directories(dir / "neu");
    Table::RecordGroups gruppen;
    for (const auto& [pat_nr, saetze] : jePatient) gruppen.push_back({dir / "neu" / ("p" + std::to_string(pat_nr) + ".dbf"), saetze});
    copy_groups(alt, gruppen, {});
    for (const auto& [pfad, saetze] : gruppen) {
        SCOPED_TRACE(pfad.string());
        Table neu = Table::open(pfad);
        ASSERT_EQ(neu.record_count(), saetze.size());
        for (uint32_t i = 0; i < saetze.size(); ++i) {
            ASSERT_EQ(neu.record(i + 1).number("LFD"), alt.record(saetze[i]).number("LFD"));
            ASSERT_EQ(neu.record(i + 1).number("PAT_NR"), alt.record(saetze[i]).number("PAT_NR"));
        }
    }
}

}  // namespace
