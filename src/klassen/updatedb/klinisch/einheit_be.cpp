// befuelleverlauf_einheitbe: the carbohydrate exchange unit of each visit,
// taken from the "be" definition in force on the visit date.
#include "klassen/updatedb/klinisch/einheit_be.h"

#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/blanks.h"

namespace klinisch {

namespace {

// Visit types that record a carbohydrate intake: "A", "S", "T" or "W" in
// either case, blanks around or between ignored.
bool mitBroteinheiten(std::string_view art) {
    char code = 0;
    for (char c : art) {
        if (c == ' ') continue;
        if (code) return false;
        code = c;
    }
    return code && std::string_view("ASTWastw").find(code) != std::string_view::npos;
}

// An empty unit, or the legacy spelling that the merge of the definitions
// has renamed.
bool einheitOffen(std::string_view e) { return xbase::trim_blanks(e).empty() || e == "KHE"; }

}  // namespace

Broteinheit::Broteinheit(const einheiten::Einheitendefinitionen& definitionen, const xbase::Table& verlauf,
                         xbase::Date bisHeute)
    : verlauf_(verlauf),
      be_(definitionen.von("be")),
      bisHeute_(bisHeute),
      art_(verlauf.field_index("art")),
      auf_dat_(verlauf.field_index("auf_dat")),
      einh_be_(verlauf.find_field("einh_be")) {}

void Broteinheit::dazu(const xbase::RecordFields& felder, std::string_view besuch, std::string_view art,
                       xbase::RecordFields::Values& neu) const {
    if (!mitBroteinheiten(art)) return;
    const size_t einh_be = einh_be_ ? *einh_be_ : verlauf_.field_index("einh_be");
    if (!einheitOffen(felder.text(besuch, einh_be))) return;
    const xbase::Date datum = felder.date(besuch, auf_dat_);
    if (datum > bisHeute_) return;
    if (const einheiten::Definition* be = einheiten::Einheitendefinitionen::gueltig(be_, datum))
        neu.emplace_back(einh_be, be->einheit);
}

void Broteinheit::fuelle(xbase::RecordFields& felder, uint32_t recno) const {
    const std::string_view besuch = felder.bytes(recno);
    if (felder.deleted(besuch)) return;
    xbase::RecordFields::Values neu;
    dazu(felder, besuch, felder.text(besuch, art_), neu);
    felder.set(recno, neu);
}

}  // namespace klinisch

void dbupdate::befuelleverlauf_einheitbe(std::string_view cdb) {
    if (!pruefeTabelleOkay(cdb)) return;
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + std::string(cdb), _nachrichtparameter);
    // The definitions of the data directory govern its import folders too.
    auto verlauf = oeffne(cdb);
    xbase::RecordFields felder(verlauf);
    const klinisch::Broteinheit broteinheit(einheitendefinitionen(), verlauf, xbase::Date::today());
    for (uint32_t recno = 1; recno <= verlauf.record_count(); ++recno) broteinheit.fuelle(felder, recno);
}
