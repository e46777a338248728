// New patient numbers for a transfer set: every patient of the set's
// diabetik gets a number counted down from 999,999 in the order of its
// records, so that the set's patients lie far above the receiving
// database's numbers while the application matches them.
//
// Each record's number is mapped exactly once, by the number it had before:
// one pass per table reads pat_nr, looks up its new number and writes it. A
// number just written is never looked up again, so a set whose old numbers
// reach into the range of the new ones (a patient 999,998 next to a
// patient 5) keeps every patient apart. Where old and new numbers do not
// meet, this gives what replacing the numbers one old number at a time
// would give.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "klassen/updatedb/transfer_update.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "basis/fehler.h"
#include "xbase/codepage.h"

namespace {

// One entry per record of the set's diabetik, in physical order, records
// marked as deleted included; a record without a number (0 or less) keeps
// 0 but still uses up its position.
struct Patientenzuordnung {
    int64_t altpat;
    int64_t neupat;
};

constexpr int64_t hoechsteNummer = 999999;

std::vector<Patientenzuordnung> erstelleZuordnung(xbase::Table& diabetik) {
    if (diabetik.record_count() > hoechsteNummer)
        throw fehler("the transfer set's diabetik has more records than six-digit patient numbers allow");
    std::vector<Patientenzuordnung> curpatzuord;
    const size_t pat_nr = diabetik.field_index("pat_nr");
    for (auto patient : diabetik.records()) {
        const int64_t altpat = patient.integer(pat_nr);
        const int64_t position = static_cast<int64_t>(curpatzuord.size()) + 1;
        curpatzuord.push_back({altpat, altpat > 0 ? hoechsteNummer + 1 - position : 0});
    }
    return curpatzuord;
}

using Nummern = std::map<int64_t, int64_t>;   // old number -> new number

// A number that occurs more than once in diabetik takes the new number of
// its first record, as replacing the numbers one map entry at a time does:
// after the first replacement no record holds the old number any more.
Nummern nachAltemWert(const std::vector<Patientenzuordnung>& curpatzuord) {
    Nummern neu;
    for (const auto& z : curpatzuord)
        if (z.altpat > 0) neu.emplace(z.altpat, z.neupat);
    return neu;
}

// A numeric field whose whole-number part has fewer than six digits cannot
// hold the new numbers: it becomes six digits wide (its decimals kept).
// Integer, double and currency fields hold any patient number.
void verbreitere(xbase::Table& tabelle, size_t feld, const std::string& tabellenname) {
    const xbase::FieldDef f = tabelle.fields()[feld];
    if (!f.is_numeric())
        throw fehler("the field " + xbase::to_utf8(f.name) + " of " + tabellenname +
                     " is not numeric; its patient numbers cannot be changed");
    if (f.type != xbase::ftype::Numeric && f.type != xbase::ftype::Float) return;
    const int nachkomma = f.decimals > 0 ? f.decimals + 1 : 0;
    if (f.length - nachkomma >= 6) return;
    xbase::FieldDef breiter = f;
    breiter.type = xbase::ftype::Numeric;
    breiter.length = static_cast<uint16_t>(6 + nachkomma);
    tabelle.alter_field(f.name, breiter);
}

// Looks up the field's current value in `neu` and writes the new number,
// record by record, deleted records included; `nurIntern` restricts it to
// records whose logical field of that index is true.
void nummeriereUm(xbase::Table& tabelle, size_t feld, const Nummern& neu,
                  std::optional<size_t> nurIntern = std::nullopt) {
    for (auto satz : tabelle.records()) {
        if (nurIntern && !satz.logical(*nurIntern)) continue;
        const int64_t alt = satz.integer(feld);
        const auto it = neu.find(alt);
        if (it != neu.end() && it->second != alt) satz.set(feld, it->second);
    }
}

// Numbers found in the set's tables that diabetik does not give a new
// number (visits of a patient whose master record was deleted and packed
// away, rows of a patient the set never had): they get new numbers too,
// after diabetik's, so that no record keeps a number that could meet a
// patient of the receiving clinic. The highest old number gets the first,
// so that numbers given so already map to themselves on a second run.
void nummeriereWaisen(Nummern& neu, const std::set<int64_t, std::greater<>>& waisen, int64_t naechste) {
    if (naechste - static_cast<int64_t>(waisen.size()) < 1)
        throw fehler("the transfer set holds more patient numbers than six-digit patient numbers allow");
    for (int64_t alt : waisen) neu.emplace(alt, naechste--);
}

void sammleWaisen(xbase::Table& tabelle, size_t feld, const Nummern& neu, std::set<int64_t, std::greater<>>& waisen,
                  std::optional<size_t> nurIntern = std::nullopt) {
    for (auto satz : tabelle.records()) {
        if (nurIntern && !satz.logical(*nurIntern)) continue;
        const int64_t nummer = satz.integer(feld);
        if (nummer > 0 && !neu.contains(nummer)) waisen.insert(nummer);
    }
}

// A table name from table data names a file directly in cgms\, nothing else.
bool istDateiname(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:") == std::string::npos;
}

}  // namespace

void transfer_update::anpassungPatientennummern() {
    zuschreiben("anpassungPatientennummern", [&] {
        dbupdate& d = treiber();
        std::vector<Patientenzuordnung> curpatzuord;
        {
            auto diabetik = d.oeffneDaten("diabetik");
            curpatzuord = erstelleZuordnung(diabetik);
        }
        Nummern neu = nachAltemWert(curpatzuord);

        // The patient table goes last: should the run end early, the next
        // run builds the same map again from the numbers it still holds.
        std::vector<std::string> tabellen;
        std::optional<std::string> diabetik;
        for (const auto& e :
             platform::list(dbupdate::dateisystempfad(_pfadtransfer), "*.dbf", platform::ListKind::Files)) {
            const std::string name = dbupdate::programmtext(e.name);
            if (platform::iequals(name, "diabetik.dbf")) diabetik = name;
            else tabellen.push_back(name);
        }
        if (diabetik) tabellen.push_back(*diabetik);

        std::set<int64_t, std::greater<>> waisen;
        for (const std::string& name : tabellen) {
            auto tabelle = dbupdate::oeffne(_pfadtransfer + name);
            if (auto pat_nr = tabelle.find_field("pat_nr")) sammleWaisen(tabelle, *pat_nr, neu, waisen);
            if (platform::iequals(name, "diab_verw.dbf")) {
                const auto verw_nr = tabelle.find_field("verw_nr");
                const auto intern = tabelle.find_field("intern");
                if (verw_nr && intern) sammleWaisen(tabelle, *verw_nr, neu, waisen, *intern);
            }
        }
        nummeriereWaisen(neu, waisen, hoechsteNummer - static_cast<int64_t>(curpatzuord.size()));

        for (const std::string& name : tabellen) {
            auto tabelle = dbupdate::oeffne(_pfadtransfer + name, xbase::OpenMode::Exclusive);
            if (auto pat_nr = tabelle.find_field("pat_nr")) {
                verbreitere(tabelle, *pat_nr, xbase::to_utf8(name));
                nummeriereUm(tabelle, *pat_nr, neu);
            }
            // Relatives who are patients of the set themselves carry their
            // patient number in verw_nr.
            if (platform::iequals(name, "diab_verw.dbf")) {
                const auto verw_nr = tabelle.find_field("verw_nr");
                const auto intern = tabelle.find_field("intern");
                if (verw_nr && intern) {
                    verbreitere(tabelle, *verw_nr, xbase::to_utf8(name));
                    nummeriereUm(tabelle, *verw_nr, neu, *intern);
                }
            }
        }

        // Sensor tables in cgms\: the assignment table holds the new number
        // of each table's patient by now.
        if (!d.tabelleVorhanden("cgmszuord")) return;
        std::set<int64_t> vergeben;
        for (const auto& [alt, nummer] : neu) vergeben.insert(nummer);
        auto cgmszuord = d.oeffneDaten("cgmszuord");
        const size_t pat_nr = cgmszuord.field_index("pat_nr");
        const size_t dateiname = cgmszuord.field_index("dateiname");
        for (auto zuordnung : cgmszuord.records()) {
            const int64_t nummer = zuordnung.integer(pat_nr);
            const std::string datei = alltrim(zuordnung.text(dateiname));
            if (!vergeben.contains(nummer) || !istDateiname(datei)) continue;
            const std::string sensortabelle = _pfadtransfer + "CGMS\\" + datei + ".dbf";
            if (!xbase::Table::exists(dbupdate::echterPfad(sensortabelle))) continue;
            auto messwerte = dbupdate::oeffne(sensortabelle, xbase::OpenMode::Exclusive);
            const auto feld = messwerte.find_field("pat_nr");
            if (!feld) continue;
            verbreitere(messwerte, *feld, xbase::to_utf8("CGMS\\" + datei + ".dbf"));
            for (auto messwert : messwerte.records())
                if (messwert.integer(*feld) != nummer) messwert.set(*feld, nummer);
        }
    });
}
