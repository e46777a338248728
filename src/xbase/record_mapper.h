// Internal: carries records from one table layout into another, fields
// matched by name and converted as xBase's APPEND FROM converts them:
//
//   to text (C, V, Q)   from text/memo: cut to width; numbers: their digits
//                       with the source's decimals; dates YYYYMMDD; datetimes
//                       YYYYMMDDHHMMSS; logicals T/F
//   to memo (M, G, W)   from memo: the contents; from text: trailing blanks
//                       cut; other types as for text
//   to numbers          from numbers: re-formatted to width and decimals,
//                       asterisks when too wide (integer and currency fields
//                       that cannot hold the value stay blank); from text:
//                       its leading number (VAL)
//   to dates            from dates; datetimes: their day; text in YYYYMMDD,
//                       YYYY-MM-DD or DD.MM.YYYY
//   to datetimes        from datetimes; dates at midnight; text likewise
//   to logicals         from logicals; text beginning with T/Y/J or F/N
//   anything else       left blank
//
// A blank source stays blank, null stays null where the target takes nulls
// (blank otherwise), text is re-coded when the code pages differ.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/dbf_header.h"
#include "xbase/memo_file.h"
#include "xbase/value.h"

namespace xbase {

class TableFileImpl;

class RecordMapper {
public:
    // `renames`: source name -> target name, applied before matching.
    RecordMapper(TableFileImpl& source, const DbfHeader& target, int target_code_page, fs::path target_path,
                 const std::vector<std::pair<std::string, std::string>>& renames = {});

    // Builds the target record for a source record; memo contents go to
    // `target_memo`. Autoincrement fields without a source are left to the caller.
    void map(std::string_view source, std::string& out, MemoFile* target_memo);
    // Target fields that no source field feeds.
    const std::vector<size_t>& unmatched() const { return unmatched_; }

private:
    // Text and TextToNumber: a character field into a character field of
    // another width, or into a number field, read from its bytes without a
    // Value in between (the result of Convert for those fields).
    enum class How { Raw, Memo, Text, TextToNumber, Convert };
    struct Step {
        size_t from;
        size_t to;
        How how;
    };
    // Fields stored alike on both sides, without null or length bits, that
    // lie next to each other in both records: copied as one byte range.
    struct Run {
        uint32_t from;
        uint32_t to;
        uint32_t length;
    };
    bool plain(const Step& s) const;
    void add_run(const Step& s);
    void copy_bits(std::string_view source, std::string& out, const Step& s, bool& was_null);
    void put_number(std::string& out, const FieldLayout& to, std::string_view text, MemoFile* target_memo);

    TableFileImpl& source_;
    const DbfHeader& src_;
    const DbfHeader& dst_;
    int src_cp_;
    int dst_cp_;
    fs::path target_path_;
    bool identical_ = false;
    std::vector<Run> runs_;
    std::vector<Step> steps_;   // the fields that are not in a run
    std::vector<size_t> unmatched_;
    std::string blank_;
};

// The value a target field gets from a source value (see above).
Value convert_value(const Value& v, const FieldDef& from, const FieldDef& to);
// convert_value() with text re-coded between the tables' code pages first.
Value carry_value(const Value& v, const FieldDef& from, int from_code_page, const FieldDef& to, int to_code_page);
// Whether the converted value keeps the source value: false when a value
// that was not empty came out blank (no conversion between the types, text
// that is no date) or a number does not fit the target's width.
bool fits(const Value& converted, const Value& source, const FieldDef& to);

}  // namespace xbase
