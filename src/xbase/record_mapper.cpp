/*
 * Carries records from one table layout into another by planning once and replaying the plan for
 * each record. The constructor pairs each target field with a source field and chooses the
 * cheapest way that still gives the converted value: a joined byte run, a step working on bytes,
 * or a full decode, convert and encode. map() then replays runs and steps on a blank target
 * record, or copies the whole record when both layouts agree and renews only its memo references.
 * The mapper keeps references to the source table and both headers, so these must outlive it and
 * keep their layout.
 */
#include "xbase/record_mapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xbase/codepage.h"
#include "xbase/error.h"
#include "xbase/field_codec.h"
#include "xbase/table_file_impl.h"
#include "xbase/blanks.h"

namespace xbase {
namespace {

// Families of field types. Conversions are chosen by the pair of source and target family, and a
// type in Other takes part in none, so it comes out blank.
enum class Kind { Text, Memo, Number, Date, DateTime, Logical, Other };

Kind kind_of(const FieldDef& f) {
    switch (f.type) {
    case ftype::Character: case ftype::Varchar: case ftype::Varbinary: return Kind::Text;
    case ftype::Memo: case ftype::General: case ftype::Blob: return Kind::Memo;
    case ftype::Numeric: case ftype::Float: case ftype::Integer: case ftype::Double: case ftype::Currency: return Kind::Number;
    case ftype::Date: return Kind::Date;
    case ftype::DateTime: return Kind::DateTime;
    case ftype::Logical: return Kind::Logical;
    default: return Kind::Other;
    }
}

// Cuts spaces only; tabs and zero bytes at the end stay.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string trim(const std::string& s) { return std::string(trim_blanks(s)); }

// The decimals come from the source field, not from the value: 2.5 in a numeric field with two
// decimals reads "2.50", in a currency field "2.5000". A value that is not finite or lies beyond
// 1e300 gives an empty text, which bounds the digits before the point to 301.
std::string number_text(double n, const FieldDef& from) {
    int decimals = from.type == ftype::Integer ? 0 : from.type == ftype::Currency ? 4 : from.decimals;
    char buf[400];
    if (!std::isfinite(n) || std::fabs(n) > 1e300) return "";
    std::snprintf(buf, sizeof buf, "%.*f", decimals, n);
    return buf;
}

// Tries the forms in turn and gives the empty date when none matches, which callers turn into a
// blank.
Date date_from_text(const std::string& text) {
    std::string t = trim(text);
    if (auto d = Date::parse_dtos(t)) return *d;
    if (auto d = Date::parse_iso(t)) return *d;
    int d = 0, m = 0, y = 0;
    char tail = 0;
    // The extra %c catches anything after the year: "31.12.2024" yields exactly 3 conversions,
    // while "1.12.2024x", also ten characters long, yields 4 and is refused.
    if (t.size() == 10 && std::sscanf(t.c_str(), "%2d.%2d.%4d%c", &d, &m, &y, &tail) == 3) return Date::from_ymd(y, m, d);
    return {};
}

// Without null or length bits.
bool plain_layout(const FieldLayout& f) { return f.null_bit < 0 && f.varlen_bit < 0; }

// True when the stored bytes mean the same on both sides. Null flags and offsets are left out on
// purpose: a raw copy can handle differences there, and the constructor compares them separately
// for the whole-record shortcut.
bool same_storage(const FieldDef& a, const FieldDef& b) {
    return a.type == b.type && a.length == b.length && a.decimals == b.decimals && a.binary == b.binary;
}

}  // namespace

// Null and blank are settled first, so the branches below see real values only. Nothing is cut or
// rounded to the target's width here; that happens when the result is encoded, and fits() can test
// it for numbers beforehand.
Value convert_value(const Value& v, const FieldDef& from, const FieldDef& to) {
    if (v.is_null()) return to.nullable ? Value::null() : Value::blank();
    if (v.is_blank()) return Value::blank();
    Kind src = kind_of(from);
    Kind dst = kind_of(to);
    // Text form of the source value, shared by the text and memo targets. No result means that the
    // source type has no text form, which becomes a blank.
    auto as_text = [&]() -> std::optional<std::string> {
        switch (src) {
        case Kind::Text: case Kind::Memo: return v.text();
        case Kind::Number: return number_text(v.number(), from);
        case Kind::Date: return v.date().dtos();
        case Kind::DateTime: return v.datetime().ttoc1();
        case Kind::Logical: return std::string(v.logical() ? "T" : "F");
        default: return std::nullopt;
        }
    };
    switch (dst) {
    case Kind::Text: {
        auto t = as_text();
        return t ? Value(*t) : Value::blank();
    }
    case Kind::Memo: {
        auto t = as_text();
        if (!t) return Value::blank();
        // A character field is padded to its width, so its trailing spaces are not content.
        // Varchar and memo texts carry their own length and keep theirs.
        return Value(from.type == ftype::Character ? rtrim(*t) : *t);
    }
    case Kind::Number:
        if (src == Kind::Number) return Value(v.number());
        // A text of blanks must stay blank instead of turning into a number.
        if (src == Kind::Text || src == Kind::Memo) return trim(v.text()).empty() ? Value::blank() : Value(v.number());
        return Value::blank();
    case Kind::Date:
        if (src == Kind::Date || src == Kind::DateTime) return Value(v.date());
        if (src == Kind::Text || src == Kind::Memo) {
            Date d = date_from_text(v.text());
            return d.empty() ? Value::blank() : Value(d);
        }
        return Value::blank();
    case Kind::DateTime:
        if (src == Kind::DateTime || src == Kind::Date) return Value(v.datetime());
        if (src == Kind::Text || src == Kind::Memo) {
            DateTime t = v.datetime();
            // When the text does not read as a datetime, the plain date forms are tried, with 0 as
            // the time, which is midnight.
            if (t.empty()) t = DateTime{date_from_text(v.text()).julian, 0};
            return t.empty() ? Value::blank() : Value(t);
        }
        return Value::blank();
    case Kind::Logical:
        if (src == Kind::Logical) return Value(v.logical());
        if (src == Kind::Text || src == Kind::Memo) {
            std::string t = trim(v.text());
            // Takes the second character of a text such as ".T.", otherwise the first: ".F." gives
            // F, "yes" gives y.
            char c = t.empty() ? ' ' : (t[0] == '.' && t.size() > 1 ? t[1] : t[0]);
            // strchr also finds the terminating zero of its list, so without the test of c a text
            // starting with a zero byte would count as true.
            if (std::strchr("TtYyJj", c) && c) return Value(true);
            if (std::strchr("FfNn", c) && c) return Value(false);
        }
        return Value::blank();
    default: return Value::blank();
    }
}

// Re-codes before converting, and only when both code pages are set (not 0) and differ, neither
// field is binary, and the value really is a text. Null and blank values thus pass through
// untouched.
Value carry_value(const Value& v, const FieldDef& from, int from_code_page, const FieldDef& to, int to_code_page) {
    bool text = from.type == ftype::Character || from.type == ftype::Varchar || from.type == ftype::Memo;
    bool recode_text = text && !from.binary && !to.binary && v.kind() == Value::Kind::Text &&
                       from_code_page != to_code_page && from_code_page != 0 && to_code_page != 0;
    return convert_value(recode_text ? Value(recode(v.text(), from_code_page, to_code_page)) : v, from, to);
}

// A blank result is a loss unless the source was empty too. The width is tested for N and F fields
// only, by formatting the number and looking for the asterisks of an overflow: 1234 does not fit a
// width of 3.
bool fits(const Value& converted, const Value& source, const FieldDef& to) {
    if (converted.is_blank()) return source.is_empty();
    if (converted.is_null() || kind_of(to) != Kind::Number) return true;
    if (to.type != ftype::Numeric && to.type != ftype::Float) return true;
    return format_number(converted.number(), to.length, to.decimals).find('*') == std::string::npos;
}

// Builds the plan in target field order. Both header references are kept, not copied, while the
// blank target record is made once and reused by each map().
RecordMapper::RecordMapper(TableFileImpl& source, const DbfHeader& target, int target_code_page, fs::path target_path,
                           const std::vector<std::pair<std::string, std::string>>& renames)
    : source_(source),
      src_(source.header()),
      dst_(target),
      src_cp_(source.code_page()),
      dst_cp_(target_code_page),
      target_path_(std::move(target_path)),
      blank_(blank_record(target)) {
    bool recode = src_cp_ != dst_cp_ && src_cp_ != 0 && dst_cp_ != 0;
    // Starts from what can be told for the whole table; the loop below can only withdraw it, as
    // soon as one field differs.
    identical_ = src_.fields.size() == dst_.fields.size() && src_.record_length == dst_.record_length &&
                 src_.nullflags_offset == dst_.nullflags_offset && !recode && renames.empty();
    for (size_t t = 0; t < dst_.fields.size(); ++t) {
        const FieldDef& to = dst_.fields[t].def;
        std::optional<size_t> from;
        // The search stops at the first source field that matches, so later ones of the same name
        // are ignored.
        for (size_t s = 0; s < src_.fields.size() && !from; ++s) {
            std::string name = src_.fields[s].def.name;
            for (const auto& [old_name, new_name] : renames)
                if (same_name(old_name, name)) name = new_name;
            if (same_name(name, to.name)) from = s;
        }
        if (!from) {
            unmatched_.push_back(t);
            identical_ = false;
            continue;
        }
        const FieldDef& fd = src_.fields[*from].def;
        bool text = fd.is_text() || fd.type == ftype::Memo;
        // Convert is the fallback that works for each pair; the cases below are shortcuts. Without
        // re-coding or null bits, C10 to C10 is Raw, C10 to C20 is Text, C10 to N8 is
        // TextToNumber, and C10 to a date stays Convert. Text that needs re-coding must not take a
        // byte path, since its bytes would arrive in the wrong code page.
        How how = How::Convert;
        if (fd.is_memo() && to.is_memo() && (!recode || fd.binary || to.binary || fd.type != ftype::Memo))
            how = How::Memo;
        else if (same_storage(fd, to) && !fd.is_memo() && (!recode || !text || fd.binary))
            how = How::Raw;
        else if (fd.type == ftype::Character && plain_layout(src_.fields[*from]) && plain_layout(dst_.fields[t]) &&
                 (!recode || fd.binary || to.binary))
            how = to.type == ftype::Character ? How::Text : kind_of(to) == Kind::Number ? How::TextToNumber : How::Convert;
        if (how == How::Memo && fd.length != to.length) identical_ = false;
        // The whole-record copy needs each field at the same index and offset with the same
        // storage and null handling; a single mismatch forces the field by field path.
        if (how == How::Convert || !same_storage(fd, to) || fd.nullable != to.nullable ||
            src_.fields[*from].offset != dst_.fields[t].offset || *from != t)
            identical_ = false;
        const Step step{*from, t, how};
        if (plain(step)) add_run(step);
        else steps_.push_back(step);
    }
}

// Such a step needs nothing but its bytes moved, so it can join a run. A field with a null or
// length bit has to stay a step, because copy_bits() must carry the bits as well.
bool RecordMapper::plain(const Step& s) const {
    const FieldLayout& from = src_.fields[s.from];
    const FieldLayout& to = dst_.fields[s.to];
    return s.how == How::Raw && from.null_bit < 0 && from.varlen_bit < 0 && to.null_bit < 0 && to.varlen_bit < 0;
}

// Extends the last run only when the field follows it directly in both records: offsets 1 and 11
// with lengths 10 and 5 on both sides become one run of 15 bytes. A gap or another field order on
// either side starts a new run.
void RecordMapper::add_run(const Step& s) {
    const FieldLayout& from = src_.fields[s.from];
    const FieldLayout& to = dst_.fields[s.to];
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (last.from + last.length == from.offset && last.to + last.length == to.offset) {
            last.length += to.def.length;
            return;
        }
    }
    runs_.push_back({from.offset, to.offset, to.def.length});
}

// Moves the length and null bits that lie outside the field's own bytes. was_null is handed back
// because a target without a null bit cannot show it, and the caller then has to blank the field.
void RecordMapper::copy_bits(std::string_view source, std::string& out, const Step& s, bool& was_null) {
    const FieldLayout& from = src_.fields[s.from];
    const FieldLayout& to = dst_.fields[s.to];
    was_null = is_null(source, src_, from);
    if (to.varlen_bit >= 0) put_bit(out, dst_, to.varlen_bit, bit_set(source, src_, from.varlen_bit));
    put_bit(out, dst_, to.null_bit, was_null);
}

namespace {

// The leading number of a text as strtod reads it: a plain decimal
// without strtod (what calculated fields hold), anything else (exponents,
// hexadecimal, inf, more digits) by strtod.
double leading_number(std::string_view text) {
    const auto n = leading_plain_decimal(text, false);
    // The plain reading of "1e3" ends after the 1, while strtod gives 1000, so the character after
    // the number decides whether the short way is allowed.
    const char next = n && n->length < text.size() ? text[n->length] : '\0';
    const bool exponent_or_hex = next == 'e' || next == 'E' || next == 'x' || next == 'X' || next == 'p' || next == 'P';
    // strtod needs a terminated string, which a view does not promise; hence the copy.
    if (!n || exponent_or_hex) return std::strtod(std::string(text).c_str(), nullptr);
    return n->value;
}

// A text that is a plain decimal as a whole ("27.4", "-0.5", "007"), with
// no more decimals than an N or F field of `width` and `decimals` keeps,
// written into it from its digits: the digits it has, zeros for the
// decimals it lacks, right aligned. That is what the number's value
// writes: with at most 15 digits before and after the point together the
// value nearest to the text prints back as the text. False (nothing
// written) for anything else: more decimals (rounding), too wide, more
// digits, an exponent or other characters.
bool put_decimal_text(char* out, std::string_view text, uint16_t width, uint8_t decimals) {
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
    char whole[16], fraction[16];
    int whole_n = 0, fraction_n = 0;
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (point) {
                if (fraction_n == decimals) return false;
                fraction[fraction_n++] = c;
            } else if (whole_n > 0 || c != '0') {
                if (whole_n == 15) return false;
                whole[whole_n++] = c;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // The field's decimals count here, not the text's, because the missing ones are filled with
    // zeros. A text without a digit, such as "-" or ".", is refused.
    if (!any || whole_n + decimals > 15) return false;
    // A zero loses its minus sign, so "-0.00" is written as "0.00".
    const bool zero = whole_n == 0 && std::all_of(fraction, fraction + fraction_n, [](char c) { return c == '0'; });
    // "-0.5" into width 6 with 2 decimals needs 1 for the sign, 1 for the zero before the point
    // and 3 for ".50", together 5, and is written as " -0.50". The width is tested before the
    // first byte is written, so a refusal leaves the field as it was.
    const size_t length = (negative && !zero ? 1 : 0) + static_cast<size_t>(std::max(whole_n, 1)) +
                          (decimals > 0 ? 1u + decimals : 0u);
    if (length > width) return false;
    char* p = out;
    std::memset(p, ' ', width - length);
    p += width - length;
    if (negative && !zero) *p++ = '-';
    if (whole_n == 0) *p++ = '0';
    p = std::copy(whole, whole + whole_n, p);
    if (decimals > 0) {
        *p++ = '.';
        p = std::copy(fraction, fraction + fraction_n, p);
        std::memset(p, '0', decimals - fraction_n);
    }
    return true;
}

}  // namespace

// A text's leading number (VAL), blank for a text of blanks only, as the
// conversion of its value gives it.
void RecordMapper::put_number(std::string& out, const FieldLayout& to, std::string_view text, MemoFile* target_memo) {
    // The caller has already trimmed the text, so empty means it held blanks only; a blank is
    // stored then, not 0.
    if (text.empty()) {
        put_blank(out, dst_, to);
        return;
    }
    // The short way writes digits and no null bit, so it is limited to N and F fields without one.
    // What it refuses goes through the encoder, which handles rounding and overflow.
    if ((to.def.type == ftype::Numeric || to.def.type == ftype::Float) && to.null_bit < 0 &&
        put_decimal_text(&out[to.offset], text, to.def.length, to.def.decimals))
        return;
    try {
        encode_field(out, dst_, to, Value(leading_number(text)), target_memo, target_path_);
    } catch (const Error& e) {
        // Only a value the field cannot hold becomes a blank; other errors, such as a failed
        // write, must reach the caller.
        if (e.kind() != ErrorKind::InvalidArgument) throw;
        put_blank(out, dst_, to);   // the value has no form in this field
    }
}

// Overwrites the whole of `out`, so one buffer can serve record after record.
void RecordMapper::map(std::string_view source, std::string& out, MemoFile* target_memo) {
    if (identical_) {
        out.assign(source);
        for (const auto& s : steps_) {
            // Everything but the memo fields is already right after the copy. Their references
            // point into the source's memo file, so the contents are read there, appended to the
            // target's and the reference replaced.
            if (s.how != How::Memo) continue;
            const FieldLayout& f = dst_.fields[s.to];
            uint32_t ref = memo_ref(source, src_, src_.fields[s.from]);
            if (ref == 0) continue;
            uint32_t type = MemoFile::kText;
            std::string data = source_.memo() ? source_.memo()->read(ref, &type) : std::string();
            put_memo_ref(out, dst_, f, data.empty() ? 0 : target_memo->append(data, type));
        }
        return;
    }
    // Starting from the blank record leaves fields without a source blank. The first byte, the
    // deletion mark, belongs to no field and is carried over separately.
    out = blank_;
    out[0] = source[0];
    for (const Run& r : runs_) std::memcpy(&out[r.to], source.data() + r.from, r.length);
    for (const auto& s : steps_) {
        const FieldLayout& from = src_.fields[s.from];
        const FieldLayout& to = dst_.fields[s.to];
        bool was_null = false;
        switch (s.how) {
        case How::Raw:
            std::memcpy(&out[to.offset], source.data() + from.offset, to.def.length);
            copy_bits(source, out, s, was_null);
            // The bytes under a null are not a value; without a null bit in the target they would
            // show up as one.
            if (was_null && to.null_bit < 0) put_blank(out, dst_, to);
            break;
        case How::Memo: {
            copy_bits(source, out, s, was_null);
            // Cleared first, so that a null, an empty memo or an absent memo file ends with no
            // reference at all.
            put_memo_ref(out, dst_, to, 0);
            if (was_null) break;
            uint32_t ref = memo_ref(source, src_, from);
            if (ref == 0) break;
            uint32_t type = MemoFile::kText;
            std::string data = source_.memo() ? source_.memo()->read(ref, &type) : std::string();
            if (!data.empty() && target_memo) put_memo_ref(out, dst_, to, target_memo->append(data, type));
            break;
        }
        case How::Text: {
            // What a text value writes: the bytes, cut to the width or padded with blanks.
            const size_t n = std::min<size_t>(from.def.length, to.def.length);
            std::memcpy(&out[to.offset], source.data() + from.offset, n);
            std::memset(&out[to.offset + n], ' ', to.def.length - n);
            break;
        }
        case How::TextToNumber:
            // Trimming here is what lets put_number() tell a field of blanks from a number.
            put_number(out, to, trim_blanks(source.substr(from.offset, from.def.length)), target_memo);
            break;
        case How::Convert: {
            Value v = decode_field(source, src_, from, source_.memo(), source_.path());
            Value c = carry_value(v, from.def, src_cp_, to.def, dst_cp_);
            // Clears the null bit before the value is encoded, so the field does not start out as
            // null.
            put_bit(out, dst_, to.null_bit, false);
            try {
                encode_field(out, dst_, to, c, target_memo, target_path_);
            } catch (const Error& e) {
                if (e.kind() != ErrorKind::InvalidArgument) throw;
                put_blank(out, dst_, to);   // the value has no form in this field
            }
            break;
        }
        }
    }
}

}  // namespace xbase
