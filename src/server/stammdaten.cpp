// "stammdatenLandAuffuellen": completes the country data of the master
// records of the data directory.
#include "server/server.h"

#include "platform/paths.h"
#include "xbase/table.h"

namespace server {

// Centres of the international paediatric registry report the child's
// country of residence with every patient; where a master record has none,
// it is the centre's own country. Other centres' records are left as they
// are, and the parents' countries are never guessed.
void Datenserver::stammdatenLandAuffuellen(std::string_view land, bool zsweet) const {
    if (!zsweet || land.find_first_not_of(' ') == std::string_view::npos) return;
    const auto pfad = platform::resolve(platform::join(lcdatenpfad, "diabetik.dbf"));
    if (!xbase::Table::exists(pfad)) return;
    auto diabetik = xbase::Table::open(pfad);
    if (!diabetik.has_field("landkind")) return;
    const size_t landkind = diabetik.field_index("landkind");
    for (xbase::Record patient : diabetik.records())
        if (!patient.deleted() && patient.is_empty(landkind)) patient.set(landkind, xbase::Value(land));
}

}  // namespace server
