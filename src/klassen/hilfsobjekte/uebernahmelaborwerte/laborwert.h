// One fixed laboratory field of a source table of the laboratory transfer.
#pragma once

#include <string>
#include <utility>

class laborwert {
public:
    explicit laborwert(std::string name_labor) : _name_labor(std::move(name_labor)) {}

    std::string _name_labor;   // field name in the source table
};
