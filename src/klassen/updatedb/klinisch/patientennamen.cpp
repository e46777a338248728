#include "klassen/updatedb/klinisch/patientennamen.h"

namespace klinisch {

Patientennamen::Patientennamen(xbase::Table& diabetik) {
    const size_t pat_nr = diabetik.field_index("pat_nr"), name = diabetik.field_index("name"),
                 vorname = diabetik.field_index("vorname");
    for (xbase::Record patient : diabetik.records()) {
        const bool geloescht = patient.deleted();
        auto [it, neu] = namen_.try_emplace(patient.integer(pat_nr));
        // A deleted first record gives way to the first live one.
        if (!neu && (geloescht || !it->second.geloescht)) continue;
        it->second = {patient.text(name), patient.text(vorname), geloescht};
    }
}

const Patientennamen::Eintrag& Patientennamen::finde(int64_t pat_nr) const {
    static const Eintrag leer;
    const auto it = namen_.find(pat_nr);
    return it == namen_.end() ? leer : it->second;
}

}  // namespace klinisch
