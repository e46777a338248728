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
    const xbase::Order order = tabelle.order(tag);
    for (uint32_t recno : order.matching(xbase::Value(besuchsschluessel(pat_nr, datum)))) {
        xbase::Record satz = tabelle.record(recno);
        if (!satz.deleted()) return satz;
    }
    return std::nullopt;
}

std::optional<xbase::Record> ersteZeileAb(xbase::Table& tabelle, std::string_view tag, int64_t pat_nr,
                                          xbase::Date datum, std::string_view weiter) {
    const xbase::Order order = tabelle.order(tag);
    const std::string schluessel = besuchsschluessel(pat_nr, datum) + std::string(weiter);
    return ersteLebendeAb(tabelle, order, order.seek_soft(xbase::Value(schluessel)));
}

}  // namespace server
