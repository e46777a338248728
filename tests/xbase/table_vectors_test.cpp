// The tables written by an independent engine (shared test vectors) read
// exactly as their manifest says: field descriptors through the engine's
// API, every value of every record through `dbftool dump`.
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"
#include "xbase/table.h"
#include "xbase/table_file_impl.h"

using namespace testsupport;
using namespace xbase;

namespace {

// Turns the manifest into lines of plain words that the test can read with >>: a table line, then
// one line for each of its fields. Flags become 0 or 1 and a missing memo block size becomes 0.
// Fields of type '0' are left out, so the engine must not list them either.
const char* kFieldsScript = R"(
import json, sys
m = json.load(open(sys.argv[1], encoding='utf-8'))
for t in m['tables']:
    h = t['header']
    print('table', t['name'], h['type_byte'], h['code_page_mark'], t['record_count'], t['header_length'],
          t['record_length'], t['memo_block_size'] or 0)
    for f in t['fields']:
        if f['type'] == '0':
            continue
        print('field', f['name'], f['type'], f['offset'], f['length'], f['decimals'],
              int(f['nullable']), int(f['binary']), int(f['autoinc']))
)";

// Compares every record of every table with the manifest; prints one line
// per difference and "ok N" at the end.
const char* kValuesScript = R"(
import json, subprocess, sys
m = json.load(open(sys.argv[1], encoding='utf-8'))
tool, folder = sys.argv[2], sys.argv[3]
bad = 0
checked = 0
def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return abs(a - b) <= 1e-9 * max(1.0, abs(a))
    return a == b
for t in m['tables']:
    out = subprocess.run([tool, 'dump', folder + '/' + t['dbf']], capture_output=True, check=True).stdout
    got = [json.loads(line) for line in out.decode('utf-8').splitlines()]
    if len(got) != len(t['records']):
        print(t['name'], 'record count', len(got), 'expected', len(t['records'])); bad += 1; continue
    for want, have in zip(t['records'], got):
        checked += 1
        if want['recno'] != have['recno'] or want['deleted'] != have['deleted']:
            print(t['name'], want['recno'], 'recno/deleted', have['recno'], have['deleted']); bad += 1
        for name, value in want['values'].items():
            if name not in have['values'] or not same(value, have['values'][name]):
                print(t['name'], want['recno'], name, repr(value)[:80], '!=', repr(have['values'].get(name))[:80]); bad += 1
print('ok' if bad == 0 else 'differences', checked)
)";

}  // namespace

TEST(TableVectors, FieldDescriptorsAndHeadersMatchTheManifest) {
    auto r = python(kFieldsScript, {testdata_path("xbase/manifest.json").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::istringstream in(r.out);
    std::string kind;
    std::optional<Table> t;
    size_t next_field = 0;
    int tables = 0;
    // The first word of a line decides how many words follow, so both branches must read just what
    // the script prints, or later lines are misread.
    while (in >> kind) {
        if (kind == "table") {
            std::string name;
            int type, mark, count, hlen, rlen, block;
            in >> name >> type >> mark >> count >> hlen >> rlen >> block;
            SCOPED_TRACE(name);
            // A new table line ends the field list before it: the table opened last must have just
            // as many fields as the manifest listed.
            if (t) EXPECT_EQ(next_field, t->fields().size());
            t.emplace(Table::open(testdata_path("xbase/" + name + ".dbf")));
            ++tables;
            next_field = 0;
            EXPECT_EQ(t->type_byte(), type);
            EXPECT_EQ(t->code_page_mark(), mark);
            EXPECT_EQ(t->record_count(), static_cast<uint32_t>(count));
            // Header and record length are read from the file implementation behind the table,
            // hence the cast to the concrete type.
            auto& impl = static_cast<TableFileImpl&>(t->file());
            EXPECT_EQ(impl.header().header_length, hlen);
            EXPECT_EQ(impl.record_length(), rlen);
            EXPECT_EQ(t->memo_block_size(), block);
        } else {
            std::string name, type;
            unsigned offset, length, decimals;
            int nullable, binary, autoinc;
            in >> name >> type >> offset >> length >> decimals >> nullable >> binary >> autoinc;
            ASSERT_TRUE(t.has_value());
            SCOPED_TRACE(t->path().string() + " " + name);
            ASSERT_LT(next_field, t->fields().size());
            const FieldDef& f = t->fields()[next_field];
            EXPECT_EQ(f.name, name);
            EXPECT_EQ(std::string(1, f.type), type);
            // The layout is indexed in step with fields(): the same position means the same field.
            EXPECT_EQ(t->file().layout()[next_field].offset, offset);
            EXPECT_EQ(f.length, length);
            EXPECT_EQ(f.decimals, decimals);
            EXPECT_EQ(f.nullable, nullable != 0);
            EXPECT_EQ(f.binary, binary != 0);
            EXPECT_EQ(f.autoinc, autoinc != 0);
            EXPECT_EQ(t->find_field(name), next_field);
            ++next_field;
        }
    }
    // Without this count the test would pass on empty script output, since the loop would then
    // check nothing.
    EXPECT_EQ(tables, 7);
}

// The comparison runs in the script, which allows numbers a difference of 1e-9, scaled up for
// values above 1, and turns a failing dump into an error of its own, so that the exit code reports
// it.
TEST(TableVectors, EveryValueOfEveryRecordMatchesTheManifest) {
    auto r = python(kValuesScript, {testdata_path("xbase/manifest.json").string(), bin("dbftool").string(),
                                    testdata_path("xbase").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
    // A difference adds a line, so the output must match as a whole; the number proves that 3028
    // records were really compared.
    EXPECT_EQ(r.out, "ok 3028\n");
}

TEST(TableVectors, TypedAccessByNameAndPosition) {
    Table t = Table::open(testdata_path("xbase/typen.dbf"));
    Record r1 = t.record(1);
    EXPECT_EQ(r1.integer("id"), 1);
    // The expected bytes are in a single-byte code page. The literal is split after \xFC because
    // the d and e that follow would otherwise be read as more hex digits.
    EXPECT_EQ(r1.text("Name"), "M\xFCller-L\xFC" "denscheidt");
    EXPECT_EQ(r1.str(1).size(), 30u);
    EXPECT_DOUBLE_EQ(r1.number("BETRAG"), 1234.56);
    EXPECT_EQ(r1.date("geb_dat"), Date::from_ymd(1961, 4, 12));
    EXPECT_EQ(r1.datetime("ZEITSTEMPL"), DateTime::from(Date::from_ymd(2024, 2, 29), 13, 45, 30, 250));
    EXPECT_TRUE(r1.logical("AKTIV"));
    EXPECT_DOUBLE_EQ(r1.number("PREIS"), 19.99);
    EXPECT_EQ(r1.str("KURZTEXT"), "\xD6l");
    EXPECT_EQ(r1.memo("NOTIZ"), "Kurze Notiz: Gr\xF6\xDF" "e \xE4ndern.");
    EXPECT_FALSE(r1.deleted());
    EXPECT_TRUE(t.record(4).deleted());
    // Record 3 was appended blank: blank and empty; record 6 holds zeros: empty, not blank.
    Record r3 = t.record(3);
    EXPECT_TRUE(r3.is_blank("NAME"));
    EXPECT_TRUE(r3.is_blank("BETRAG"));
    EXPECT_TRUE(r3.is_blank("GEB_DAT"));
    EXPECT_TRUE(r3.is_empty("NAME"));
    // In a record appended blank ANZAHL_N holds null, which get passes on as a null value instead
    // of zero.
    EXPECT_TRUE(r3.is_null("ANZAHL_N"));
    EXPECT_TRUE(r3.get("ANZAHL_N").is_null());
    Record r6 = t.record(6);
    EXPECT_FALSE(r6.is_blank("ANZAHL_N"));
    EXPECT_TRUE(r6.is_empty("ANZAHL_N"));
    EXPECT_FALSE(r6.is_null("ANZAHL_N"));
    EXPECT_THROW(r1.get("NO_FIELD"), Error);
    // EXPECT_THROW above makes sure that something is thrown; this second call only looks at the
    // kind, and would pass silently without an exception.
    try {
        r1.get("NO_FIELD");
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::NoSuchField);
    }
    int n = 0;
    // The loop itself leaves deleted records, such as record 4, out of the count.
    for (Record r : t.records()) n += r.deleted() ? 0 : 1;
    EXPECT_EQ(n, 6);
}
