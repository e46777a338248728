// What manifest.json of the shared test vectors says about each index tag,
// read through a small Python helper so the tests need no JSON parser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace indextest {

struct ManifestTag {
    std::string table;        // base name, e.g. "besuche"
    uint32_t record_count = 0;
    std::string name, expression, for_expression;
    char key_type = 'C';
    uint16_t key_length = 0;
    bool unique = false, descending = false;
    std::vector<uint32_t> recnos;    // in tag order
    std::vector<std::string> keys;   // encoded like the index encodes them; empty when not given
};

// Every tag of every table that has an index file.
std::vector<ManifestTag> manifest_tags();

std::string to_hex(const std::string& bytes);

}  // namespace indextest
