/*
 * Writes folder trees given as maps to disk, reads them back into maps and reports how two of them
 * differ, so a test can state a whole tree as data. Both directions use the same key form, which
 * is what lets a tree read from disk be compared with a literal one. The byte generator supplies
 * file contents that repeat from run to run.
 */
#include "tree.h"

#include <random>

#include "support/test_support.h"

namespace servertest {

void write_tree(const fs::path& root, const Tree& tree) {
    for (const auto& [rel, content] : tree) {
        const fs::path p = root / rel;
        // Keys must not be empty, since back() on an empty string is undefined.
        if (rel.back() == '/') {
            fs::create_directories(p);
        } else {
            fs::create_directories(p.parent_path());
            testsupport::write_file(p, content);
        }
    }
}

Tree read_tree(const fs::path& root) {
    Tree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        // Folders with contents get an entry too, so an expected tree has to name every parent
        // folder of its files.
        if (it->is_directory()) tree[rel + "/"] = "";
        else tree[rel] = testsupport::read_file(it->path());
    }
    return tree;
}

std::string tree_difference(const Tree& actual, const Tree& expected) {
    std::string diff;
    for (const auto& [rel, content] : expected) {
        auto it = actual.find(rel);
        if (it == actual.end()) diff += "missing: " + rel + "\n";
        else if (it->second != content) diff += "different: " + rel + "\n";
    }
    for (const auto& [rel, content] : actual)
        if (!expected.count(rel)) diff += "extra: " + rel + "\n";
    return diff;
}

std::string table_like_bytes(size_t size, unsigned seed) {
    // The output of mt19937 is fixed by the standard, so the same size and seed give the same
    // bytes on every platform.
    std::mt19937 gen(seed);
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        const size_t run = gen() % 200 + 1;
        if (gen() % 2) out.append(run, ' ');
        else
            for (size_t i = 0; i < run; ++i) out += static_cast<char>(gen() & 0xff);
    }
    // The last run may overshoot by up to 199 bytes; this cuts it back.
    out.resize(size);
    return out;
}

}  // namespace servertest
