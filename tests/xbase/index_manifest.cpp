/*
 * Runs a Python script over the JSON manifest and turns its tab-separated output into ManifestTag
 * entries. The script prints a TAG line with a tag's properties, followed by one E line per record
 * number in tag order, and the reader relies on that sequence. Keys travel as hex, so that their
 * bytes cannot clash with the tabs and line ends of the text.
 */
#include "index_manifest.h"

#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace indextest {
namespace {

// Prints one line per tag, then one line per key: record number and the key
// encoded as the index stores it, in hex (C: cp1252 bytes, N/D/T: ordered
// big-endian double, L: T or F).
const char* kScript = R"PY(
import json, struct, sys, datetime
m = json.load(open(sys.argv[1], encoding='utf-8'))
def num(v):
    b = bytearray(struct.pack('>d', float(v) + 0.0))
    if b[0] & 0x80: b = bytearray(x ^ 0xFF for x in b)
    else: b[0] ^= 0x80
    return bytes(b)
def jd(d):
    return datetime.date.fromisoformat(d).toordinal() + 1721425
def key(t, v):
    if t == 'C': return v.encode('cp1252')
    if t == 'L': return b'T' if v else b'F'
    if t == 'D': return num(jd(v) if v else 0)
    if t == 'T':
        if not v: return num(0)
        d, tm = v.split('T'); h, mi, s = tm.split(':')
        ms = (int(h) * 3600 + int(mi) * 60) * 1000 + round(float(s) * 1000)
        return num(jd(d) + ms / 86400000.0)
    return num(v)
for t in m['tables']:
    if not t['index_file']: continue
    for g in t['tags']:
        print('\t'.join(['TAG', t['name'], str(t['record_count']), g['tag'], g['key_expression'],
              g['for_expression'] or '', g['key_type'], str(g['key_length']),
              str(int(g['unique'])), str(int(g['descending']))]))
        keys = g.get('keys_in_tag_order') or []
        for i, r in enumerate(g['recnos_in_tag_order']):
            print('E\t%d\t%s' % (r, key(g['key_type'], keys[i]).hex() if keys else ''))
)PY";

// Takes two digits per byte, so "0a41" gives 0x0A and 0x41; a single digit left at the end is
// dropped.
std::string from_hex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '\t')) parts.push_back(part);
    // getline() yields nothing after a final tab, so the empty last field is added here: "E", "5"
    // and an empty key stay three parts.
    if (!line.empty() && line.back() == '\t') parts.push_back("");
    return parts;
}

}  // namespace

std::string to_hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned loop variable keeps the shift within 0 to 15 for bytes above 0x7F; 0xE4 becomes
    // "e4".
    for (unsigned char c : bytes) { out += digits[c >> 4]; out += digits[c & 15]; }
    return out;
}

// Numeric keys come from the script as big-endian doubles changed so that comparing bytes compares
// values: negative ones have all bits inverted, others only the sign bit flipped. 1.0 becomes bff0
// and zeros, -1.0 becomes 400f followed by ff bytes, which sorts lower. Tables without an index
// file are left out, and a failing script throws with its error output.
std::vector<ManifestTag> manifest_tags() {
    auto r = testsupport::python(kScript, {testsupport::testdata_path("xbase/manifest.json").string()});
    if (r.exit_code != 0) throw std::runtime_error("manifest helper failed: " + r.err);
    std::vector<ManifestTag> tags;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        auto f = split_tabs(line);
        if (f[0] == "TAG") {
            ManifestTag t;
            t.table = f[1];
            t.record_count = static_cast<uint32_t>(std::stoul(f[2]));
            t.name = f[3];
            t.expression = f[4];
            t.for_expression = f[5];
            t.key_type = f[6][0];
            t.key_length = static_cast<uint16_t>(std::stoi(f[7]));
            t.unique = f[8] == "1";
            t.descending = f[9] == "1";
            tags.push_back(std::move(t));
        } else if (f[0] == "E") {
            // An E line carries no tag name; it belongs to the TAG line read last.
            tags.back().recnos.push_back(static_cast<uint32_t>(std::stoul(f[1])));
            // For a tag without listed keys the script leaves the hex empty, so keys stays empty
            // while recnos fills.
            if (f.size() > 2 && !f[2].empty()) tags.back().keys.push_back(from_hex(f[2]));
        }
    }
    return tags;
}

}  // namespace indextest
