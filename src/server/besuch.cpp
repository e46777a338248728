/*
 * Finds the rows of a visit in two ways. Besuchszeilen reads the whole table once into a hash
 * table and then answers each lookup from memory, fetching just the matching record. ersteZeileAb
 * instead seeks in an index tag and walks forward past deleted records. The hash table stores
 * record numbers, so the xbase table must stay open and unchanged as long as the object is used.
 */
#include "server/besuch.h"

#include <fmt/format.h>

#include "xbase/index.h"
#include "xbase/record_fields.h"

namespace server {

namespace {

// Patient 42 on 5 March 2024 gives four blanks, then 4220240305. The blanks on the left make text
// order agree with numeric order for numbers of up to six digits.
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
    // A DateTime here is the time of an injection, so the day must come from another field.
    const bool mitZeit = tabelle.fields()[auf_dat].type == xbase::ftype::DateTime;
    const size_t datum = mitZeit ? tabelle.field_index("datum") : auf_dat;
    const size_t pat_nr = tabelle.field_index("pat_nr");
    const xbase::RecordFields felder(tabelle);
    const uint32_t anzahl = tabelle.record_count();
    // At least twice as many slots as records: probes stay short.
    size_t slots = 2;
    while (slots < 2 * static_cast<size_t>(anzahl)) slots *= 2, --verschiebung_;
    eintraege_.resize(slots);
    for (uint32_t r = 1; r <= anzahl; ++r) {
        const std::string_view satz = felder.bytes(r);
        if (xbase::RecordFields::deleted(satz)) continue;
        const uint64_t besuch = besuchsnummer(felder.integer(satz, pat_nr), felder.date(satz, datum));
        // Steps to the next slot on a collision and wraps at the end; the mask works because slots
        // is a power of two. At least half the slots stay free, so the search ends.
        for (size_t i = platz(besuch);; i = (i + 1) & (slots - 1)) {
            Eintrag& e = eintraege_[i];
            if (e.recno == 0) {
                e = {besuch, r, false};   // the first in physical order
                break;
            }
            if (e.besuch == besuch) {
                e.mehrere = true;
                break;
            }
        }
    }
}

const Besuchszeilen::Eintrag* Besuchszeilen::suche(int64_t pat_nr, xbase::Date datum) const {
    const uint64_t besuch = besuchsnummer(pat_nr, datum);
    for (size_t i = platz(besuch);; i = (i + 1) & (eintraege_.size() - 1)) {
        const Eintrag& e = eintraege_[i];
        // Entries are never removed, so a free slot proves that the visit is absent.
        if (e.recno == 0) return nullptr;
        if (e.besuch == besuch) return &e;
    }
}

std::optional<xbase::Record> Besuchszeilen::erste(int64_t pat_nr, xbase::Date datum) const {
    const Eintrag* e = suche(pat_nr, datum);
    if (!e) return std::nullopt;
    return tabelle_->record(e->recno);
}

std::optional<xbase::Record> Besuchszeilen::einzige(int64_t pat_nr, xbase::Date datum) const {
    const Eintrag* e = suche(pat_nr, datum);
    if (!e || e->mehrere) return std::nullopt;
    return tabelle_->record(e->recno);
}

std::optional<xbase::Record> ersteZeileAb(xbase::Table& tabelle, std::string_view tag, int64_t pat_nr,
                                          xbase::Date datum, std::string_view weiter) {
    const xbase::Order order = tabelle.order(tag);
    const std::string schluessel = besuchsschluessel(pat_nr, datum) + std::string(weiter);
    // The soft seek may land on a later visit or another patient; a caller who needs exactly this
    // visit must compare the returned record.
    return ersteLebendeAb(tabelle, order, order.seek_soft(xbase::Value(schluessel)));
}

}  // namespace server
