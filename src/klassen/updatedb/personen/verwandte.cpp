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
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/klinisch/patientennamen.h"
#include "klassen/updatedb/personen/zaehler.h"
#include "xbase/bulk_append.h"
#include "xbase/codepage.h"

namespace {

// A field of a table, found once. A field the table lacks is kept by its
// name, so that reading or writing it fails as a read or write by its
// name does, when it is first needed.
struct Feld {
    Feld(const xbase::Table& tabelle, const char* name) : name(name), position(tabelle.find_field(name)) {}
    xbase::FieldRef ref() const { return position ? xbase::FieldRef(*position) : xbase::FieldRef(name); }
    size_t index(const xbase::Table& tabelle) const { return position ? *position : tabelle.field_index(name); }

    const char* name;
    std::optional<size_t> position;
};

// A relative as the transfer recognises one: name and first name trimmed
// and lower-cased, and the date of birth.
using Person = std::tuple<std::string, std::string, int32_t>;

Person personAus(const xbase::Record& satz, const Feld& name, const Feld& vorname, const Feld& geburt) {
    return {xbase::lower_1252(alltrim(satz.text(name.ref()))), xbase::lower_1252(alltrim(satz.text(vorname.ref()))),
            satz.date(geburt.ref()).julian};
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
        const Feld name(stamm, "ver_name"), vorname(stamm, "ver_vornam"), geburt(stamm, "geb_dat"),
            nummer(stamm, "verw_nr");
        for (xbase::Record r : stamm.records())
            if (!r.deleted()) personen.try_emplace(personAus(r, name, vorname, geburt), r.integer(nummer.ref()));
        // Numbers that links and history use count as taken even without
        // their relative, so that no new relative inherits them.
        const Feld intern(diab_verw, "intern"), linkNummer(diab_verw, "verw_nr"), pat_nr(diab_verw, "pat_nr");
        for (xbase::Record r : diab_verw.records()) {
            if (r.logical(intern.ref())) continue;
            hoechsteNummer = std::max(hoechsteNummer, r.integer(linkNummer.ref()));
            if (!r.deleted()) links.insert({r.integer(pat_nr.ref()), r.integer(linkNummer.ref())});
        }
        const Feld verlaufNummer(verw_verlauf, "verw_nr"), auf_dat(verw_verlauf, "auf_dat");
        for (xbase::Record r : verw_verlauf.records()) {
            hoechsteNummer = std::max(hoechsteNummer, r.integer(verlaufNummer.ref()));
            if (!r.deleted()) verlauf.insert({r.integer(verlaufNummer.ref()), r.date(auf_dat.ref()).julian});
        }
    }
};

bool ja(const xbase::Record& satz, const Feld& feld) { return satz.text(feld.ref()) == "j"; }

// The fields of the old entries (verwandt).
struct Altfelder {
    explicit Altfelder(const xbase::Table& t)
        : patienten{{t, "pat_nr"}, {t, "pat_nr_2"}, {t, "pat_nr_3"}},
          name(t, "ver_name"),
          vorname(t, "ver_vornam"),
          geburt(t, "ver_geburt"),
          relat(t, "ver_relat"),
          gesch(t, "ver_gesch"),
          hypert(t, "ver_hypert"),
          lipid(t, "ver_lipid"),
          menarc(t, "ver_menarc"),
          krankh(t, "ver_krankh"),
          dmtyp1(t, "ver_dmtyp1"),
          dmtyp2(t, "ver_dmtyp2"),
          auf_dat(t, "auf_dat"),
          medika(t, "ver_medika") {}

    Feld patienten[3], name, vorname, geburt, relat, gesch, hypert, lipid, menarc, krankh, dmtyp1, dmtyp2, auf_dat, medika;
};

std::string diabetestyp(const xbase::Record& alt, const Altfelder& a) {
    const bool typ1 = ja(alt, a.dmtyp1), typ2 = ja(alt, a.dmtyp2);
    if (typ1 == typ2) return "";
    return typ1 ? "I" : "II";
}

// The new records of one table as one bulk append, their fields found
// once.
class Neue {
public:
    explicit Neue(xbase::Table& tabelle) : tabelle_(tabelle), neue_(tabelle) {}
    Feld feld(const char* name) const { return Feld(tabelle_, name); }
    // A field of the record being built.
    Neue& set(const Feld& feld, const xbase::Value& wert) {
        neue_.set(feld.index(tabelle_), wert);
        return *this;
    }
    void append() { neue_.append(); }
    void finish() { neue_.finish(); }

private:
    xbase::Table& tabelle_;
    xbase::BulkAppend neue_;
};

// The examination values that an entry carries into the history: field of
// verwandt, field of verw_verlauf.
const std::pair<const char*, const char*> verlaufswerte[] = {
    {"ver_grose", "gros"}, {"ver_gewich", "gew"},     {"ver_artgg", "artgg"}, {"ver_rr_sys", "rrsys"},
    {"ver_rr_dia", "rrdia"}, {"ver_rr_mad", "mad"},   {"ver_ica", "ak_ica"},  {"ver_insa", "ak_insulin"},
    {"ver_gad", "ak_gad"},   {"ver_ia2", "ak_ia2"}};

// The new records of the three tables go in as one bulk append each, their
// indexes built once when the transfer is through.
class Uebernahme {
public:
    Uebernahme(dbupdate& d, int64_t maxverw, const xbase::Table& verwandt)
        : _stamm(d.oeffneDaten("verw_stamm")),
          _diab_verw(d.oeffneDaten("diab_verw")),
          _verlauf(d.oeffneDaten("verw_verlauf")),
          _bestand(_stamm, _diab_verw, _verlauf),
          _naechste(std::max(maxverw, _bestand.hoechsteNummer)),
          _signatur(d.getdict("signatur").text()),
          _alt(verwandt),
          _neueStamm(_stamm),
          _neueLinks(_diab_verw),
          _neuerVerlauf(_verlauf),
          _s{_neueStamm.feld("verw_nr"),    _neueStamm.feld("ver_name"),   _neueStamm.feld("ver_vornam"),
             _neueStamm.feld("geschl"),     _neueStamm.feld("geb_dat"),    _neueStamm.feld("hypertonie"),
             _neueStamm.feld("hyperlipid"), _neueStamm.feld("men_alter"),  _neueStamm.feld("chronkrank"),
             _neueStamm.feld("diab_typ"),   _neueStamm.feld("signatur")},
          _l{_neueLinks.feld("pat_nr"), _neueLinks.feld("verw_nr"), _neueLinks.feld("beziehung"),
             _neueLinks.feld("intern"), _neueLinks.feld("signatur")},
          _v{_neuerVerlauf.feld("verw_nr"), _neuerVerlauf.feld("auf_dat"), _neuerVerlauf.feld("signatur"),
             _neuerVerlauf.feld("medikament")} {
        for (const auto& [alt, neu] : verlaufswerte) _werte.emplace_back(Feld(verwandt, alt), _neuerVerlauf.feld(neu));
    }

    void uebernimm(const xbase::Record& alt) {
        const int64_t verw_nr = person(alt);
        for (const Feld& feld : _alt.patienten) {
            const int64_t pat_nr = alt.integer(feld.ref());
            if (&feld != &_alt.patienten[0] && pat_nr <= 0) continue;
            if (!_bestand.links.insert({pat_nr, verw_nr}).second) continue;
            _neueLinks.set(_l.pat_nr, pat_nr)
                .set(_l.verw_nr, verw_nr)
                .set(_l.beziehung, alt.text(_alt.relat.ref()))
                .set(_l.intern, false)
                .set(_l.signatur, _signatur)
                .append();
        }
        verlauf(alt, verw_nr);
    }

    // The appends are through; then relatives without a precision of their
    // date of birth get an exact one.
    void abschliessen() {
        _neueStamm.finish();
        _neueLinks.finish();
        _neuerVerlauf.finish();
        const Feld gebdatfuz(_stamm, "gebdatfuz");
        for (xbase::Record r : _stamm.records())
            if (!r.deleted() && r.is_empty(gebdatfuz.ref())) r.set(gebdatfuz.ref(), "D");
    }

    int64_t hoechsteNummer() const { return _naechste; }

private:
    int64_t person(const xbase::Record& alt) {
        const Person p = personAus(alt, _alt.name, _alt.vorname, _alt.geburt);
        if (auto it = _bestand.personen.find(p); it != _bestand.personen.end()) return it->second;
        const int64_t verw_nr = ++_naechste;
        _neueStamm.set(_s.verw_nr, verw_nr)
            .set(_s.ver_name, alt.text(_alt.name.ref()))
            .set(_s.ver_vornam, alt.text(_alt.vorname.ref()))
            .set(_s.geschl, alt.text(_alt.gesch.ref()))
            .set(_s.geb_dat, alt.date(_alt.geburt.ref()))
            .set(_s.hypertonie, ja(alt, _alt.hypert))
            .set(_s.hyperlipid, ja(alt, _alt.lipid))
            .set(_s.men_alter, alt.number(_alt.menarc.ref()))
            .set(_s.chronkrank, alltrim(alt.text(_alt.krankh.ref())))
            .set(_s.diab_typ, diabetestyp(alt, _alt))
            .set(_s.signatur, _signatur)
            .append();
        _bestand.personen.emplace(p, verw_nr);
        return verw_nr;
    }

    // The examination values of the entry, unless the relative has a
    // history record of that date already.
    void verlauf(const xbase::Record& alt, int64_t verw_nr) {
        const xbase::Date datum = alt.date(_alt.auf_dat.ref());
        if (datum.empty() || !_bestand.verlauf.insert({verw_nr, datum.julian}).second) return;
        _neuerVerlauf.set(_v.verw_nr, verw_nr).set(_v.auf_dat, datum);
        for (const auto& [von, nach] : _werte) _neuerVerlauf.set(nach, alt.get(von.ref()));
        _neuerVerlauf.set(_v.signatur, _signatur);
        if (!alt.is_empty(_alt.medika.ref())) _neuerVerlauf.set(_v.medikament, alt.get(_alt.medika.ref()));
        _neuerVerlauf.append();
    }

    xbase::Table _stamm, _diab_verw, _verlauf;
    Bestand _bestand;
    int64_t _naechste;
    std::string _signatur;
    Altfelder _alt;
    Neue _neueStamm, _neueLinks, _neuerVerlauf;   // after the tables: finished before they close
    struct {
        Feld verw_nr, ver_name, ver_vornam, geschl, geb_dat, hypertonie, hyperlipid, men_alter, chronkrank, diab_typ,
            signatur;
    } _s;   // of verw_stamm
    struct {
        Feld pat_nr, verw_nr, beziehung, intern, signatur;
    } _l;   // of diab_verw
    struct {
        Feld verw_nr, auf_dat, signatur, medikament;
    } _v;   // of verw_verlauf
    std::vector<std::pair<Feld, Feld>> _werte;   // verlaufswerte: of verwandt, of verw_verlauf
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
    // The names are read from the master table once an entry needs them.
    auto diabetik = oeffneDaten("diabetik");
    std::optional<klinisch::Patientennamen> namen;
    auto verwandt = oeffneDaten("verwandt");
    const size_t pat_nr = verwandt.field_index("pat_nr"), ver_name = verwandt.field_index("ver_name"),
                 ver_vornam = verwandt.field_index("ver_vornam"), name = verwandt.field_index("name"),
                 vorname = verwandt.field_index("vorname");
    for (xbase::Record alt : verwandt.records()) {
        if (alt.deleted()) continue;
        const bool ohneName = alt.is_empty(ver_name), ohneVorname = alt.is_empty(ver_vornam);
        if (!ohneName && !ohneVorname) continue;
        const int64_t patient = alt.integer(pat_nr);
        if (!namen) namen.emplace(diabetik);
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
        auto verwandt = oeffneDaten("verwandt");
        Uebernahme uebernahme(*this, zaehler.integer("maxverw"), verwandt);
        for (xbase::Record alt : verwandt.records())
            if (!alt.deleted()) uebernahme.uebernimm(alt);
        verwandt.close();
        uebernahme.abschliessen();
        zaehler.set("maxverw", uebernahme.hoechsteNummer());
    });
}

// Of several links of one patient to one relative (and the same kind of
// link) the last one written stays.
void dbupdate::bereinigeverwandtkett() {
    if (!tabelleVorhanden("diab_verw")) return;
    auto diab_verw = oeffneDaten("diab_verw");
    const Feld pat_nr(diab_verw, "pat_nr"), verw_nr(diab_verw, "verw_nr"), intern(diab_verw, "intern");
    std::map<std::tuple<int64_t, int64_t, bool>, uint32_t> letzter;
    for (xbase::Record link : diab_verw.records()) {
        if (link.deleted()) continue;
        auto [it, neu] = letzter.try_emplace(
            {link.integer(pat_nr.ref()), link.integer(verw_nr.ref()), link.logical(intern.ref())}, link.recno());
        if (neu) continue;
        diab_verw.record(it->second).remove();
        it->second = link.recno();
    }
}
