#include "server/besuch.h"

#include <fmt/format.h>

#include "xbase/index.h"

namespace server {

namespace {

std::string besuchsschluessel(int64_t pat_nr, xbase::Date datum) {
    return fmt::format("{:>6}", pat_nr) + datum.dtos();
}

std::optional<xbase::Record> ersteLebendeAb(xbase::Table& tabelle, const xbase::Order& order,
                                            std::optional<uint32_t> recno) {
    for (; recno; recno = order.next(*recno)) {
        xbase::Record satz = tabelle.record(*recno);
        if (!satz.deleted()) return satz;
    }
    return std::nullopt;
}

}  // namespace

std::optional<xbase::Record> ersteZeileDesBesuchs(xbase::Table& tabelle, std::string_view tag,
                                                  int64_t pat_nr, xbase::Date datum) {
    // The visit as the tables name it: the free schema keys its rows by
    // `datum`, the others by `auf_dat` (a date, or a date and time).
    const auto auf_dat = tabelle.find_field("auf_dat");
    const bool mitZeit = auf_dat && tabelle.fields()[*auf_dat].type == xbase::ftype::DateTime;
    const xbase::NamedValues besuch = {
        {"pat_nr", xbase::Value(static_cast<long long>(pat_nr))},
        {"auf_dat", mitZeit ? xbase::Value(xbase::DateTime::from(datum)) : xbase::Value(datum)},
        {"datum", xbase::Value(datum)}};
    for (xbase::Record satz : tabelle.order(tag).equal_range(besuch))
        if (!satz.deleted()) return satz;
    return std::nullopt;
}

std::optional<xbase::Record> ersteZeileAb(xbase::Table& tabelle, std::string_view tag, int64_t pat_nr,
                                          xbase::Date datum, std::string_view weiter) {
    const xbase::Order order = tabelle.order(tag);
    const std::string schluessel = besuchsschluessel(pat_nr, datum) + std::string(weiter);
    return ersteLebendeAb(tabelle, order, order.seek_soft(xbase::Value(schluessel)));
}

}  // namespace server
