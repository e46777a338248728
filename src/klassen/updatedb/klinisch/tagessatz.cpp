/*
 * Finds or adds the record of a table that belongs to a patient's day. The free functions go
 * through the table's order auf_dat on every call, while ersteJeTag and Tagessaetze walk the table
 * once and answer from a map in memory. In both ways deleted records are skipped and the first
 * live record of a day wins. A caller of Tagessaetze asks zu first and calls neu on a miss; neu
 * reuses the day that zu worked out and enters the new record in the map. The last functions are
 * small field helpers for the update steps.
 */
#include "klassen/updatedb/klinisch/tagessatz.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/record_fields.h"

namespace klinisch {

std::unordered_map<uint64_t, uint32_t> ersteJeTag(const xbase::Table& tabelle) {
    const size_t pat_nr = tabelle.field_index("pat_nr"), auf_dat = tabelle.field_index("auf_dat");
    const xbase::RecordFields felder(tabelle);
    std::unordered_map<uint64_t, uint32_t> erste;
    erste.reserve(tabelle.record_count());
    for (uint32_t recno = 1; recno <= tabelle.record_count(); ++recno) {
        const std::string_view satz = felder.bytes(recno);
        // try_emplace leaves an existing entry alone, so with live records 3 and 8 on one day the
        // map keeps 3.
        if (!felder.deleted(satz))
            erste.try_emplace(tagesnummer(felder.integer(satz, pat_nr), felder.date(satz, auf_dat)), recno);
    }
    return erste;
}

std::optional<xbase::Record> tagessatz(xbase::Table& tabelle, const xbase::Record& besuch) {
    // The range can begin with deleted records, so the loop goes on to the first live one; a day
    // with only deleted records counts as having none.
    for (xbase::Record r : tabelle.order("auf_dat").equal_range(besuch))
        if (!r.deleted()) return r;
    return std::nullopt;
}

xbase::Record tagessatzOderNeu(xbase::Table& tabelle, const xbase::Record& besuch) {
    if (auto vorhanden = tagessatz(tabelle, besuch)) return *vorhanden;
    return neuerTagessatz(tabelle, besuch);
}

xbase::Record neuerTagessatz(xbase::Table& tabelle, const xbase::Record& besuch, const xbase::NamedValues& werte) {
    static const auto schluesselfelder = [](std::string_view feld) {
        return std::any_of(Tagessaetze::schluesselfelder().begin(), Tagessaetze::schluesselfelder().end(),
                           [&](std::string_view n) { return xbase::same_name(n, feld); });
    };
    // The values go in first and the key fields after them, so a key field also named in `werte`
    // ends up with the visit's value.
    xbase::Record neu = tabelle.append(werte);
    neu.copy_from(besuch, schluesselfelder);
    return neu;
}

const std::vector<std::string_view>& Tagessaetze::schluesselfelder() {
    static const std::vector<std::string_view> namen = {"pat_nr", "auf_dat", "signatur", "name", "vorname"};
    return namen;
}

Tagessaetze::Tagessaetze(xbase::Table& tabelle, const xbase::Table& besuche)
    : tabelle_(tabelle),
      pat_nr_(tabelle.field_index("pat_nr")),
      auf_dat_(tabelle.field_index("auf_dat")),
      besuch_pat_nr_(besuche.field_index("pat_nr")),
      besuch_auf_dat_(besuche.field_index("auf_dat")) {
    tabelle.order("auf_dat");   // the table's day tag, as a seek would need it
    // Splits the key fields in two: those stored alike are kept as pairs of positions for
    // append_with, the others by name for copy_from.
    auto schluessel = tabelle.fields_carried_from(besuche, schluesselfelder());
    mitgegeben_ = std::move(schluessel.alike);
    umzuwandeln_ = std::move(schluessel.unlike);
    const xbase::RecordFields felder(tabelle);
    for (uint32_t recno = 1; recno <= tabelle.record_count(); ++recno) {
        const std::string_view satz = felder.bytes(recno);
        // emplace keeps the lowest record number of a day. Records deleted or given another day
        // after this walk are not noticed by the map.
        if (!felder.deleted(satz)) saetze_.emplace(Tag{felder.integer(satz, pat_nr_), felder.date(satz, auf_dat_).julian}, recno);
    }
}

// The positions are parameters because the visit table and tabelle_ may hold the two fields in
// different places.
Tagessaetze::Tag Tagessaetze::tagVon(const xbase::Record& satz, size_t pat_nr, size_t auf_dat) const {
    const xbase::RecordFields felder(satz.table());
    const std::string_view bytes = felder.bytes(satz.recno());
    return {felder.integer(bytes, pat_nr), felder.date(bytes, auf_dat).julian};
}

std::optional<xbase::Record> Tagessaetze::zu(const xbase::Record& besuch) {
    // Stored before the search, so that a miss leaves the day ready for neu.
    gesucht_.emplace(besuch.recno(), tagVon(besuch, besuch_pat_nr_, besuch_auf_dat_));
    const auto it = saetze_.find(gesucht_->second);
    if (it == saetze_.end()) return std::nullopt;
    return tabelle_.record(it->second);
}

xbase::Record Tagessaetze::neu(const xbase::Record& besuch, const xbase::NamedValues& werte) {
    xbase::Record satz = tabelle_.append_with(besuch, mitgegeben_, werte);
    if (umzuwandeln_.empty()) {
        // The key fields came over as they are: the record's day is the visit's.
        const bool gesucht = gesucht_ && gesucht_->first == besuch.recno();
        saetze_.emplace(gesucht ? gesucht_->second : tagVon(besuch, besuch_pat_nr_, besuch_auf_dat_), satz.recno());
        return satz;
    }
    satz.copy_from(besuch, [&](std::string_view feld) {
        return std::any_of(umzuwandeln_.begin(), umzuwandeln_.end(),
                           [&](const std::string& n) { return xbase::same_name(n, feld); });
    });
    // The day is read back from the new record, since a converted key field may differ from the
    // visit's.
    saetze_.emplace(tagVon(satz, pat_nr_, auf_dat_), satz.recno());
    return satz;
}

std::function<bool(std::string_view)> nurFelder(std::initializer_list<std::string_view> namen) {
    // The names are copied because the returned function can outlive the initializer list.
    std::vector<std::string> liste(namen.begin(), namen.end());
    return [liste](std::string_view feld) {
        return std::any_of(liste.begin(), liste.end(), [&](const std::string& n) { return xbase::same_name(n, feld); });
    };
}

bool hatFelder(const xbase::Table& tabelle, std::initializer_list<std::string_view> felder) {
    return std::all_of(felder.begin(), felder.end(), [&](std::string_view f) { return tabelle.has_field(f); });
}

xbase::FieldRef feld(const xbase::Table& tabelle, const char* name) {
    const auto f = tabelle.find_field(name);
    return f ? xbase::FieldRef(*f) : xbase::FieldRef(name);
}

// A blank field matches an empty `code`; a `code` with blanks around it, such as "A ", never
// matches.
bool hatCode(const xbase::Record& satz, xbase::FieldRef feld, std::string_view code) {
    return alltrim(satz.str(feld)) == code;
}

}  // namespace klinisch
