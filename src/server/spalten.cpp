/*
 * Looks each name up once, keeping index_ parallel to namen_, misses included.
 */
#include "server/spalten.h"

namespace server {

Spalten::Spalten(const xbase::Table& tabelle, std::vector<std::string> namen) : namen_(std::move(namen)) {
    for (const std::string& name : namen_) index_.push_back(tabelle.find_field(name));
}

}  // namespace server
