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

Besuchszeilen::Besuchszeilen(xbase::Table& tabelle) : tabelle_(&tabelle) {
    const size_t auf_dat = tabelle.field_index("auf_dat");
    const bool mitZeit = tabelle.fields()[auf_dat].type == xbase::ftype::DateTime;
    const size_t datum = mitZeit ? tabelle.field_index("datum") : auf_dat;
    const size_t pat_nr = tabelle.field_index("pat_nr");
    erste_.reserve(tabelle.record_count());
    for (xbase::Record satz : tabelle.records()) {
        if (satz.deleted()) continue;
        const uint64_t schluessel = besuchsnummer(satz.integer(pat_nr), satz.date(datum));
        if (!erste_.try_emplace(schluessel, satz.recno()).second) mehrere_.insert(schluessel);
    }
}

std::optional<xbase::Record> Besuchszeilen::erste(int64_t pat_nr, xbase::Date datum) const {
    const auto it = erste_.find(besuchsnummer(pat_nr, datum));
    if (it == erste_.end()) return std::nullopt;
    return tabelle_->record(it->second);
}

std::optional<xbase::Record> Besuchszeilen::einzige(int64_t pat_nr, xbase::Date datum) const {
    if (mehrere_.contains(besuchsnummer(pat_nr, datum))) return std::nullopt;
    return erste(pat_nr, datum);
}

std::optional<xbase::Record> ersteZeileAb(xbase::Table& tabelle, std::string_view tag, int64_t pat_nr,
                                          xbase::Date datum, std::string_view weiter) {
    const xbase::Order order = tabelle.order(tag);
    const std::string schluessel = besuchsschluessel(pat_nr, datum) + std::string(weiter);
    return ersteLebendeAb(tabelle, order, order.seek_soft(xbase::Value(schluessel)));
}

}  // namespace server
