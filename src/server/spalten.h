// Fields of a table found once by name, for walks that read the same
// fields of many records. A name the table lacks stays a name, so that a
// read of it fails as a read by name fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "xbase/table.h"

namespace server {

class Spalten {
public:
    Spalten(const xbase::Table& tabelle, std::vector<std::string> namen);
    // The field of the i-th name.
    xbase::FieldRef operator[](size_t i) const {
        return index_[i] ? xbase::FieldRef(*index_[i]) : xbase::FieldRef(namen_[i]);
    }
    size_t size() const { return namen_.size(); }

private:
    std::vector<std::string> namen_;
    std::vector<std::optional<size_t>> index_;
};

}  // namespace server
