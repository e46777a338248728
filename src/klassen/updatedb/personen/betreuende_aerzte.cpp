// copy_betreuendeaerzte: the attending doctors that older releases kept as
// a name text of the patient (diabetik.betrarzt) become records of
// betr_arzt, referenced from the patient by ba_id.
#include <map>
#include <set>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/personen/zaehler.h"

namespace {

// The distinct names, as stored, in ascending order.
std::set<std::string> namenBetreuenderAerzte(xbase::Table& diabetik) {
    std::set<std::string> namen;
    if (!diabetik.has_field("betrarzt")) return namen;
    for (xbase::Record patient : diabetik.records())
        if (!patient.deleted() && !alltrim(patient.text("betrarzt")).empty()) namen.insert(patient.text("betrarzt"));
    return namen;
}

}  // namespace

// The table is new when this runs on an older data directory, so the
// numbering starts at 1 there; a table that already holds attending
// doctors keeps them, their names are not added again and new ids follow
// the highest one in use.
void dbupdate::copy_betreuendeaerzte() {
    einmalig("betrarzt_uebernahme", [this] {
        auto diabetik = oeffneDaten("diabetik");
        const std::set<std::string> namen = namenBetreuenderAerzte(diabetik);
        if (namen.empty()) return;
        auto betr_arzt = oeffneDaten("betr_arzt");
        auto maxpat = oeffneDaten("system\\maxpat");
        xbase::Record zaehler = personen::zaehlersatz(maxpat);
        std::map<std::string, int64_t> idJeName;   // trimmed name -> ba_id
        for (xbase::Record arzt : betr_arzt.records())
            if (!arzt.deleted()) idJeName.try_emplace(alltrim(arzt.text("ba_name")), arzt.integer("ba_id"));
        int64_t ba_id = std::max<int64_t>(zaehler.integer("maxba"), personen::hoechsteNummer(betr_arzt, "ba_id"));
        const std::string signatur = getdict("signatur").text();
        for (const std::string& name : namen) {
            if (!idJeName.try_emplace(alltrim(name), ba_id + 1).second) continue;
            betr_arzt.append({{"ba_id", ++ba_id}, {"ba_name", name}, {"signatur", signatur}});
        }
        for (xbase::Record patient : diabetik.records()) {
            if (patient.deleted()) continue;
            auto it = idJeName.find(alltrim(patient.text("betrarzt")));
            if (it != idJeName.end()) patient.set("ba_id", it->second);
        }
        zaehler.set("maxba", ba_id);
    });
}
