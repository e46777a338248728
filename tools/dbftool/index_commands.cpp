// The index commands of dbftool and the index part of `check`.
#include "index_commands.h"

#include <algorithm>
#include <sstream>

#include "xbase/cdx_key.h"
#include "xbase/cdx_reader.h"
#include "xbase/codepage.h"
#include "xbase/error.h"
#include "xbase/expr_compiler.h"
#include "xbase/index.h"
#include "xbase/index_keys.h"
#include "xbase/table.h"
#include "xbase/table_file.h"

namespace {

using namespace xbase;

// Each word brings its own leading blank, so the result can be appended to a line directly. A
// candidate tag is not also called unique.
std::string flags_of(const TagInfo& t) {
    std::string f;
    if (t.def.descending) f += " descending";
    if (t.def.candidate) f += " candidate";
    else if (t.def.unique) f += " unique";
    return f;
}

// Compares the keys in the file with those the records give (both sorted),
// naming the first few records that differ.
void compare_keys(const KeyList& stored, const KeyList& built, bool unique, const std::string& who,
                  const std::function<void(const std::string&)>& report) {
    // The limit holds for each kind of difference separately: up to five missing and five wrong
    // keys are named.
    constexpr int kShown = 5;
    int missing = 0, extra = 0;
    // Counts every difference but reports only the first kShown, so the totals stay right after
    // the naming stops.
    auto note = [&](int& n, uint32_t recno, const char* what) {
        if (++n <= kShown) report(who + "record " + std::to_string(recno) + what);
    };
    size_t i = 0, j = 0;
    // A unique tag holds one record for a key, so further built entries with the same key are
    // stepped over instead of being reported as missing. This must run before the first comparison
    // and after every step, since j may have moved onto such an entry.
    auto skip_duplicates = [&] {
        while (unique && j > 0 && j < built.size() && built.key(j) == built.key(j - 1)) ++j;
    };
    skip_duplicates();
    // Walks both sorted lists side by side. With A, C stored and A, B, C built, A matches, B
    // compares lower than C and is reported missing, then C matches. Once one list has run out,
    // whatever is left in the other counts as a difference.
    while (i < stored.size() || j < built.size()) {
        int c = i == stored.size() ? 1 : j == built.size() ? -1 : stored.key(i).compare(built.key(j));
        // Equal keys are ordered by record number, so a key stored under the wrong record shows up
        // as one wrong and one missing entry.
        if (c == 0) c = stored.recno(i) < built.recno(j) ? -1 : stored.recno(i) > built.recno(j) ? 1 : 0;
        if (c < 0) note(extra, stored.recno(i++), " is in the tag with a key its data does not give");
        else if (c > 0) note(missing, built.recno(j++), " is not in the tag with its key");
        else ++i, ++j;
        skip_duplicates();
    }
    if (missing + extra > 2 * kShown)
        report(who + std::to_string(missing) + " keys missing, " + std::to_string(extra) + " keys wrong in all");
}

// Checks one tag of the file against the records: structure, key type and
// length, and exactly the keys a fresh build would give.
// Gives false when a rebuild cannot mend the tag (its expression is unusable).
bool check_tag(Table& t, const cdx::Reader& r, const cdx::TagHeader& h, const std::function<void(const std::string&)>& report) {
    TableFile& file = t.file();
    const std::string who = "index tag " + h.name + ": ";
    expr::Schema schema{&file.layout(), file.code_page(), file.path()};
    std::optional<expr::Expression> key, cond;
    // Both expressions are compiled before any key is read, because the key type is needed for the
    // walk and a rebuild would depend on the same expressions.
    try {
        key.emplace(expr::Expression::compile(h.key_expression, schema));
        if (!h.for_expression.empty()) cond.emplace(expr::Expression::compile(h.for_expression, schema));
    } catch (const Error& e) {
        report(who + e.detail());
        return false;
    }
    if (key->key_length() != h.key_length)
        report(who + "key length " + std::to_string(h.key_length) + " but the expression gives " +
               std::to_string(key->key_length()));
    if (h.collation) report(who + "collation other than MACHINE");
    KeyList stored(h.key_length);
    cdx::Warnings warnings;
    try {
        r.walk(h, cdx::fill_byte(key->type()), file.record_count(),
               [&](std::string_view k, uint32_t recno) { stored.push(k.data(), recno); }, &warnings);
    } catch (const Error& e) {
        report(who + e.detail());
        // The stored keys cannot be read, but the expressions compiled, so a rebuild from them is
        // still counted as possible.
        return true;
    }
    for (const auto& w : warnings) report(w);
    // Keys of different lengths cannot be compared, and the buffer below is sized by the length in
    // the tag header, so the check ends here with the length already reported.
    if (key->key_length() != h.key_length) return true;

    KeyList built(h.key_length);
    // One buffer serves all records; each key is written into it and then pushed with its record
    // number.
    std::string k(h.key_length, '\0');
    file.scan([&](uint32_t recno, std::string_view record) {
        expr::Context ctx{record, &file};
        // Records that fail the FOR condition belong in no key list, so one found in the tag is
        // reported as wrong.
        if (cond && !cond->test(ctx)) return;
        key->key(ctx, k.data());
        built.push(k.data(), recno);
    });
    // The scan delivers keys in record order, while compare_keys needs them in key order.
    built.sort();
    compare_keys(stored, built, h.options & 0x01, who, report);
    return true;
}

}  // namespace

using namespace xbase;

// A table without an index is a normal answer here, not a failure, so the status is 0. Expressions
// are converted from the table's code page to UTF-8 for output.
int tags(const std::filesystem::path& file, std::ostream& out) {
    Table t = Table::open(file);
    if (!t.index_path()) {
        out << "no structural index\n";
        return 0;
    }
    for (const TagInfo& tag : t.tags()) {
        out << tag.def.name << "\t" << to_utf8(tag.def.expression, t.code_page()) << "\t" << tag.key_type << "("
            << tag.key_length << ")";
        if (!tag.def.for_expression.empty()) out << "\tFOR " << to_utf8(tag.def.for_expression, t.code_page());
        out << flags_of(tag) << "\n";
    }
    return 0;
}

// The keys as the file holds them (not as this program would build them).
int keys(const std::filesystem::path& file, const std::string& name, std::ostream& out) {
    // The table supplies the key type and direction of the tag; the entries themselves come from a
    // reader opened directly on the .cdx.
    Table t = Table::open(file);
    const TagInfo& info = t.order(name).info();
    cdx::Reader r = cdx::Reader::open(*t.index_path());
    const cdx::TagHeader* h = r.find(name);
    std::vector<std::pair<std::string, uint32_t>> entries;
    r.walk(*h, cdx::fill_byte(info.key_type), t.record_count(),
           [&](std::string_view k, uint32_t recno) { entries.emplace_back(std::string(k), recno); });
    // The entries are collected before printing because a descending tag is listed from the last
    // key walked back to the first.
    if (info.def.descending) std::reverse(entries.begin(), entries.end());
    for (const auto& [k, recno] : entries) {
        std::string shown = cdx::describe_key(k, info.key_type);
        out << recno << "\t" << (info.key_type == 'C' ? to_utf8(shown, t.code_page()) : shown) << "\n";
    }
    return 0;
}

// Opens the table exclusively because the index is rewritten. Without an index there are no
// declared tags to rebuild from, which is not treated as an error.
int reindex(const std::filesystem::path& file, std::ostream& out) {
    Table t = Table::open(file, OpenOptions{OpenMode::Exclusive, false});
    if (!t.index_path()) {
        out << "no structural index: nothing to rebuild\n";
        return 0;
    }
    t.reindex();
    out << "rebuilt " << t.tags().size() << " tag(s) of " << t.index_path()->string() << "\n";
    return 0;
}

IndexCheck check_index(const std::filesystem::path& dbf, std::ostream& out) {
    IndexCheck result;
    bool mendable = true;
    // Counting and writing happen in one place, so `problems` always equals the number of reports
    // written.
    auto report = [&](const std::string& what) {
        ++result.problems;
        out << "  " << what << "\n";
    };
    try {
        Table t = Table::open(dbf, OpenOptions{OpenMode::Shared, true});
        std::optional<std::filesystem::path> cdx = t.index_path();
        if (!cdx) {
            // Without a .cdx there are no declared tags, so this problem leaves rebuild_mends
            // false.
            if (t.file().index_flag()) report("the header flags a structural index, but there is no .cdx");
            return result;
        }
        if (!t.file().index_flag()) {
            report("a .cdx exists, but the header does not flag it");
            // The missing flag is in the table header, not in the index, so a rebuild is not
            // counted on to mend it.
            mendable = false;
        }
        cdx::Reader r = cdx::Reader::open(*cdx);
        // check_tag stands left of && so that it runs for every tag. With the operands swapped,
        // the tags after the first unusable one would go unchecked.
        for (const cdx::TagHeader& h : r.tags()) mendable = check_tag(t, r, h, report) && mendable;
        // Reached only when nothing was thrown, so an index that cannot be read through is never
        // called mendable by a rebuild.
        result.rebuild_mends = result.problems > 0 && mendable;
    } catch (const Error& e) {
        report(std::string(to_string(e.kind())) + ": " + e.detail());
    }
    return result;
}
