// Relatives: the old table verwandt (one entry per relative and patient,
// up to three patients per entry) becomes the relatives master verw_stamm,
// the links diab_verw and the history verw_verlauf; duplicate links are
// removed on every update.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/patientennamen.h"
#include "klassen/updatedb/personen/zaehler.h"
#include "xbase/bulk_append.h"
#include "xbase/codepage.h"

namespace {

// A relative as the transfer recognises one: name and first name trimmed
// and lower-cased, and the date of birth.
using Person = std::tuple<std::string, std::string, int32_t>;

Person personAus(const xbase::Record& satz, const char* name, const char* vorname, const char* geburt) {
    return {xbase::lower_1252(alltrim(satz.text(name))), xbase::lower_1252(alltrim(satz.text(vorname))),
            satz.date(geburt).julian};
}

// What the relatives tables hold already, read once: persons, links and
// history dates, records marked deleted left out.
struct Bestand {
    std::map<Person, int64_t> personen;
    std::set<std::pair<int64_t, int64_t>> links;       // pat_nr, verw_nr
    std::set<std::pair<int64_t, int32_t>> verlauf;     // verw_nr, auf_dat
    int64_t hoechsteNummer = 0;

    Bestand(xbase::Table& stamm, xbase::Table& diab_verw, xbase::Table& verw_verlauf) {
        hoechsteNummer = personen::hoechsteNummer(stamm, "verw_nr");
        for (xbase::Record r : stamm.records())
            if (!r.deleted()) personen.try_emplace(personAus(r, "ver_name", "ver_vornam", "geb_dat"), r.integer("verw_nr"));
        // Numbers that links and history use count as taken even without
        // their relative, so that no new relative inherits them.
        for (xbase::Record r : diab_verw.records()) {
            if (r.logical("intern")) continue;
            hoechsteNummer = std::max(hoechsteNummer, r.integer("verw_nr"));
            if (!r.deleted()) links.insert({r.integer("pat_nr"), r.integer("verw_nr")});
        }
        for (xbase::Record r : verw_verlauf.records()) {
            hoechsteNummer = std::max(hoechsteNummer, r.integer("verw_nr"));
            if (!r.deleted()) verlauf.insert({r.integer("verw_nr"), r.date("auf_dat").julian});
        }
    }
};

bool ja(const xbase::Record& satz, const char* feld) { return satz.text(feld) == "j"; }

std::string diabetestyp(const xbase::Record& alt) {
    const bool typ1 = ja(alt, "ver_dmtyp1"), typ2 = ja(alt, "ver_dmtyp2");
    if (typ1 == typ2) return "";
    return typ1 ? "I" : "II";
}

// A new record of a bulk append, its values given by field name.
void anhaengen(xbase::BulkAppend& neue, const xbase::Table& tabelle, const xbase::NamedValues& werte) {
    for (const auto& [name, wert] : werte) neue.set(tabelle.field_index(name), wert);
    neue.append();
}

// The new records of the three tables go in as one bulk append each, their
// indexes built once when the transfer is through.
class Uebernahme {
public:
    Uebernahme(dbupdate& d, int64_t maxverw)
        : _stamm(d.oeffneDaten("verw_stamm")),
          _diab_verw(d.oeffneDaten("diab_verw")),
          _verlauf(d.oeffneDaten("verw_verlauf")),
          _bestand(_stamm, _diab_verw, _verlauf),
          _naechste(std::max(maxverw, _bestand.hoechsteNummer)),
          _signatur(d.getdict("signatur").text()),
          _neueStamm(_stamm),
          _neueLinks(_diab_verw),
          _neuerVerlauf(_verlauf) {}

    void uebernimm(const xbase::Record& alt) {
        const int64_t verw_nr = person(alt);
        for (const char* feld : {"pat_nr", "pat_nr_2", "pat_nr_3"}) {
            const int64_t pat_nr = alt.integer(feld);
            if (feld != std::string_view("pat_nr") && pat_nr <= 0) continue;
            if (!_bestand.links.insert({pat_nr, verw_nr}).second) continue;
            anhaengen(_neueLinks, _diab_verw,
                      {{"pat_nr", pat_nr}, {"verw_nr", verw_nr}, {"beziehung", alt.text("ver_relat")},
                       {"intern", false}, {"signatur", _signatur}});
        }
        verlauf(alt, verw_nr);
    }

    // The appends are through; then relatives without a precision of their
    // date of birth get an exact one.
    void abschliessen() {
        _neueStamm.finish();
        _neueLinks.finish();
        _neuerVerlauf.finish();
        for (xbase::Record r : _stamm.records())
            if (!r.deleted() && r.is_empty("gebdatfuz")) r.set("gebdatfuz", "D");
    }

    int64_t hoechsteNummer() const { return _naechste; }

private:
    int64_t person(const xbase::Record& alt) {
        const Person p = personAus(alt, "ver_name", "ver_vornam", "ver_geburt");
        if (auto it = _bestand.personen.find(p); it != _bestand.personen.end()) return it->second;
        const int64_t verw_nr = ++_naechste;
        anhaengen(_neueStamm, _stamm,
                  {{"verw_nr", verw_nr},
                   {"ver_name", alt.text("ver_name")},
                   {"ver_vornam", alt.text("ver_vornam")},
                   {"geschl", alt.text("ver_gesch")},
                   {"geb_dat", alt.date("ver_geburt")},
                   {"hypertonie", ja(alt, "ver_hypert")},
                   {"hyperlipid", ja(alt, "ver_lipid")},
                   {"men_alter", alt.number("ver_menarc")},
                   {"chronkrank", alltrim(alt.text("ver_krankh"))},
                   {"diab_typ", diabetestyp(alt)},
                   {"signatur", _signatur}});
        _bestand.personen.emplace(p, verw_nr);
        return verw_nr;
    }

    // The examination values of the entry, unless the relative has a
    // history record of that date already.
    void verlauf(const xbase::Record& alt, int64_t verw_nr) {
        const xbase::Date datum = alt.date("auf_dat");
        if (datum.empty() || !_bestand.verlauf.insert({verw_nr, datum.julian}).second) return;
        xbase::NamedValues werte = {{"verw_nr", verw_nr},          {"auf_dat", datum},
                                    {"gros", alt.get("ver_grose")}, {"gew", alt.get("ver_gewich")},
                                    {"artgg", alt.get("ver_artgg")}, {"rrsys", alt.get("ver_rr_sys")},
                                    {"rrdia", alt.get("ver_rr_dia")}, {"mad", alt.get("ver_rr_mad")},
                                    {"ak_ica", alt.get("ver_ica")}, {"ak_insulin", alt.get("ver_insa")},
                                    {"ak_gad", alt.get("ver_gad")}, {"ak_ia2", alt.get("ver_ia2")},
                                    {"signatur", _signatur}};
        if (!alt.is_empty("ver_medika")) werte.push_back({"medikament", alt.get("ver_medika")});
        anhaengen(_neuerVerlauf, _verlauf, werte);
    }

    xbase::Table _stamm, _diab_verw, _verlauf;
    Bestand _bestand;
    int64_t _naechste;
    std::string _signatur;
    xbase::BulkAppend _neueStamm, _neueLinks, _neuerVerlauf;   // after the tables: finished before they close
};

}  // namespace

// The three steps rebuild no index: they walk their tables and seek in
// none, and the engine keeps the indexes of the tables they write current
// (every index of the data directory was built with the structure
// migration).
void dbupdate::updateverwandte() {
    korrigiere_verwandt();
    copy_verwandte();
    bereinigeverwandtkett();
}

// Older releases kept the relative's name in the patient's name fields.
void dbupdate::korrigiere_verwandt() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#" + pfadDaten("verwandt"), _nachrichtparameter);
    if (!tabelleVorhanden("verwandt")) return;
    std::optional<klinisch::Patientennamen> namen;
    {
        auto diabetik = oeffneDaten("diabetik");
        namen.emplace(diabetik);
    }
    auto verwandt = oeffneDaten("verwandt");
    const size_t pat_nr = verwandt.field_index("pat_nr"), ver_name = verwandt.field_index("ver_name"),
                 ver_vornam = verwandt.field_index("ver_vornam"), name = verwandt.field_index("name"),
                 vorname = verwandt.field_index("vorname");
    for (xbase::Record alt : verwandt.records()) {
        if (alt.deleted()) continue;
        const bool ohneName = alt.is_empty(ver_name), ohneVorname = alt.is_empty(ver_vornam);
        if (!ohneName && !ohneVorname) continue;
        const int64_t patient = alt.integer(pat_nr);
        xbase::NamedValues neu;
        if (ohneName) neu.insert(neu.end(), {{"ver_name", alt.get(name)}, {"name", namen->name(patient)}});
        if (ohneVorname) neu.insert(neu.end(), {{"ver_vornam", alt.get(vorname)}, {"vorname", namen->vorname(patient)}});
        alt.set(neu);
    }
}

// Once per data directory: the journal entry is written when every entry
// is transferred. A counter maxverw above 0 marks a transfer that an older
// release did. New relatives get numbers above the counter and above every
// number in use, so a set whose counter is not its own keeps its relatives.
void dbupdate::copy_verwandte() {
    if (!tabelleVorhanden("verwandt")) return;
    einmalig("verwandt_uebernahme", [this] {
        auto maxpat = oeffneDaten("system\\maxpat");
        xbase::Record zaehler = personen::zaehlersatz(maxpat);
        if (zaehler.number("maxverw") > 0) return;
        Uebernahme uebernahme(*this, zaehler.integer("maxverw"));
        {
            auto verwandt = oeffneDaten("verwandt");
            for (xbase::Record alt : verwandt.records())
                if (!alt.deleted()) uebernahme.uebernimm(alt);
        }
        uebernahme.abschliessen();
        zaehler.set("maxverw", uebernahme.hoechsteNummer());
    });
}

// Of several links of one patient to one relative (and the same kind of
// link) the last one written stays.
void dbupdate::bereinigeverwandtkett() {
    if (!tabelleVorhanden("diab_verw")) return;
    auto diab_verw = oeffneDaten("diab_verw");
    std::map<std::tuple<int64_t, int64_t, bool>, uint32_t> letzter;
    for (xbase::Record link : diab_verw.records()) {
        if (link.deleted()) continue;
        auto [it, neu] = letzter.try_emplace({link.integer("pat_nr"), link.integer("verw_nr"), link.logical("intern")},
                                             link.recno());
        if (neu) continue;
        diab_verw.record(it->second).remove();
        it->second = link.recno();
    }
}
