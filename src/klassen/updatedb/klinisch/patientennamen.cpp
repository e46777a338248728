/*
 * Reads the table once into a map keyed by patient number; later lookups use only that map, so
 * subsequent table changes do not show.
 */
#include "klassen/updatedb/klinisch/patientennamen.h"

#include "xbase/record_fields.h"

namespace klinisch {

Patientennamen::Patientennamen(xbase::Table& diabetik) {
    const size_t pat_nr = diabetik.field_index("pat_nr"), name = diabetik.field_index("name"),
                 vorname = diabetik.field_index("vorname");
    const xbase::RecordFields felder(diabetik);
    namen_.reserve(diabetik.record_count());
    for (uint32_t recno = 1; recno <= diabetik.record_count(); ++recno) {
        const std::string_view patient = felder.bytes(recno);
        const bool geloescht = felder.deleted(patient);
        // For one number with records deleted A, live B, live C: A is stored, B overwrites it, C
        // is skipped.
        auto [it, neu] = namen_.try_emplace(felder.integer(patient, pat_nr));
        // A deleted first record gives way to the first live one.
        if (!neu && (geloescht || !it->second.geloescht)) continue;
        it->second.name = felder.text(patient, name);
        it->second.vorname = felder.text(patient, vorname);
        it->second.geloescht = geloescht;
    }
}

const Patientennamen::Eintrag& Patientennamen::finde(int64_t pat_nr) const {
    // One shared empty entry, so that a miss can return a reference that outlives the call.
    static const Eintrag leer;
    const auto it = namen_.find(pat_nr);
    return it == namen_.end() ? leer : it->second;
}

}  // namespace klinisch
