// A table built beside the real one and then written over it: created with
// a given structure under a path of the template copy, its files removed
// when the object goes out of scope, whatever happens.
#pragma once

#include <filesystem>

#include "xbase/table.h"

namespace texte {

class Arbeitstabelle {
public:
    Arbeitstabelle(std::filesystem::path dbf, const xbase::TableDef& spec);
    ~Arbeitstabelle();
    Arbeitstabelle(const Arbeitstabelle&) = delete;
    Arbeitstabelle& operator=(const Arbeitstabelle&) = delete;
    xbase::Table& tabelle() { return _tabelle; }

private:
    std::filesystem::path _dbf;
    xbase::Table _tabelle;
};

}  // namespace texte
