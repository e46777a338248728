// Field positions of a table by name, each name looked up once: for the
// rows the laboratory transfer writes by position (xbase::BulkAppend). A
// name the table lacks is an error (NoSuchField) once a row needs it, as
// when the row named it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xbase/table.h"

class Feldpositionen {
public:
    explicit Feldpositionen(const xbase::Table& tabelle) : _tabelle(tabelle) {}

    size_t operator()(std::string_view name) const {
        for (const auto& [bekannt, position] : _positionen)
            if (bekannt == name) return position;
        const size_t position = _tabelle.field_index(name);
        _positionen.emplace_back(std::string(name), position);
        return position;
    }

private:
    const xbase::Table& _tabelle;
    mutable std::vector<std::pair<std::string, size_t>> _positionen;
};

// One field that every row sets, looked up by name at its first use (the
// same error then as by name), its position kept.
class Feldposition {
public:
    Feldposition(const Feldpositionen& positionen, std::string_view name) : _positionen(positionen), _name(name) {}

    size_t operator()() const {
        if (_position == kUnbekannt) _position = _positionen(_name);
        return _position;
    }

private:
    const Feldpositionen& _positionen;
    std::string_view _name;
    static constexpr size_t kUnbekannt = static_cast<size_t>(-1);
    mutable size_t _position = kUnbekannt;
};
