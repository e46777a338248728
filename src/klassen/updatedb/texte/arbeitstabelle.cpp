/*
 * Creates a table on disk for the lifetime of one object and deletes its files in the destructor.
 */
#include "klassen/updatedb/texte/arbeitstabelle.h"

namespace texte {

namespace {

// Runs while _dbf is initialised, which precedes _tabelle in the class, so the folder exists
// before the table is created in it.
std::filesystem::path angelegt(const std::filesystem::path& dbf) {
    std::filesystem::create_directories(dbf.parent_path());
    return dbf;
}

}  // namespace

Arbeitstabelle::Arbeitstabelle(std::filesystem::path dbf, const xbase::TableDef& spec)
    : _dbf(angelegt(dbf)), _tabelle(xbase::Table::create(_dbf, spec)) {}

Arbeitstabelle::~Arbeitstabelle() {
    // Closed first, because Windows may refuse to delete an open file; the error code then keeps
    // remove from throwing out of the destructor.
    _tabelle.close();
    std::error_code ec;
    for (const char* endung : {".dbf", ".fpt", ".cdx"})
        std::filesystem::remove(std::filesystem::path(_dbf).replace_extension(endung), ec);
}

}  // namespace texte
