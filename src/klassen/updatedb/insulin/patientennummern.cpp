// korrigiereinsulintherapiepatientennummer: the therapy-kind rows with a
// patient number above 600000 get the number of the visit they belong to.
// Each table is read once for its wrong rows, the visits of their dates
// once, the change log once; then only the tables with a repair are walked
// again to write the numbers.
#include "klassen/updatedb/insulin/patientennummern.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"

namespace insulin {

// Repairs wrong patient numbers in two phases. The collecting phase turns table records into Zeile
// and Besuch values with trimmed text, so the matching compares plain strings and numbers. The
// matching reduces the rows to one Schluessel per visit, looks for candidate visits of the same
// day, and records a new number only when they all belong to one patient. schreibeNummern then
// applies the resulting map to the rows. The four kind tables are finished before the change log
// is read, because that pass needs their maps, and the free schema comes last because it needs the
// created visits gathered there.
Nummernbilanz& Nummernbilanz::operator+=(const Nummernbilanz& b) {
    umnummeriert += b.umnummeriert;
    ohneBesuch += b.ohneBesuch;
    mehrdeutig += b.mehrdeutig;
    return *this;
}

namespace {

using Besuch = insulintherapie_korrektur_patientennummern::Besuch;
using Zeile = insulintherapie_korrektur_patientennummern::Zeile;

struct Art {
    // Also the key under which the change log's file names are looked up; those are lowercased
    // first, so this name has to be lower case.
    const char* tabelle;
    const char* code;
};
// The tables in the order of the repair, with the kind code their visits carry.
constexpr Art arten[] = {{"mischins", "2"}, {"ict", "3"}, {"pumpe", "4"}, {"minimalins", "6"}};
// Kept out of the array because its rows are matched per side, keyed with the signature and dated
// by another column.
constexpr Art freiesSchema = {"freiins", "5"};

// The rows of one visit of a wrong number; the free schema adds the signature.
struct Schluessel {
    int64_t pat_nr;
    int32_t julian;
    // Stays empty for the four kind tables. Whoever builds a key for a lookup must fill or omit it
    // just as the matching did, or the entry is not found.
    std::string signatur;
    // Gives the ordering that std::map and std::set need, comparing number, day and signature in
    // turn.
    auto operator<=>(const Schluessel&) const = default;
};
using Neuenummern = std::map<Schluessel, int64_t>;

// Versions whose "created" entries of a visit tell apart the visits of one day.
const std::set<std::string> anlegendeVersionen = {"7.50.097", "7.50.098", "7.50.099"};

// Comparisons with the result need lower-case literals, such as "neu angelegt" or "e".
std::string kleinGetrimmt(std::string_view text) { return xbase::lower_1252(alltrim(text)); }

// A column the table lacks reads as 0, or as empty text in the function below, so the matching
// needs no special case for it.
double zahlOderNull(const xbase::Record& satz, std::optional<size_t> feld) { return feld ? satz.number(*feld) : 0; }
std::string textOderLeer(const xbase::Record& satz, std::optional<size_t> feld) {
    return feld ? alltrim(satz.text(*feld)) : std::string();
}

enum class Treffer { keiner, einer, mehrere };
struct Zuordnung {
    Treffer treffer = Treffer::keiner;
    // Meaningful only when treffer is einer; otherwise it stays 0.
    int64_t pat_nr = 0;
};

// The patient the candidate visits belong to: one, none, or several.
Zuordnung zuordnung(const std::vector<const Besuch*>& kandidaten) {
    // The set counts patients, not visits: candidates numbered 12 and 12 give einer with 12, while
    // 12 and 15 give mehrere.
    std::set<int64_t> nummern;
    for (const Besuch* b : kandidaten) nummern.insert(b->pat_nr);
    if (nummern.empty()) return {};
    if (nummern.size() > 1) return {Treffer::mehrere};
    return {Treffer::einer, *nummern.begin()};
}

bool gleichePerson(const Besuch& besuch, const Zeile& zeile) {
    // Both sides were trimmed when read, but the comparison is still exact, so a difference in
    // case or spelling is no match.
    return besuch.vorname == zeile.vorname && besuch.name == zeile.name && besuch.signatur == zeile.signatur;
}

const std::vector<Besuch>& besucheAm(const std::unordered_map<int32_t, std::vector<Besuch>>& besuche,
                                     xbase::Date datum) {
    // Static so that the returned reference stays valid for a day without visits.
    static const std::vector<Besuch> keine;
    const auto it = besuche.find(datum.julian);
    return it == besuche.end() ? keine : it->second;
}

// Books one visit of a wrong number: a repair when it matched one other patient.
void buche(const Zuordnung& z, const Zeile& zeile, Schluessel schluessel, Neuenummern& neu, Nummernbilanz& bilanz) {
    if (z.treffer == Treffer::keiner) ++bilanz.ohneBesuch;
    if (z.treffer == Treffer::mehrere) ++bilanz.mehrdeutig;
    // When the single match already carries the row's own number there is nothing to change, and
    // no counter moves.
    if (z.treffer != Treffer::einer || z.pat_nr == zeile.pat_nr) return;
    neu.emplace(std::move(schluessel), z.pat_nr);
    // Counts visits, not rows: three rows sharing one key add 1 here, although schreibeNummern may
    // change all three.
    ++bilanz.umnummeriert;
}

// Sets the new numbers in every row of a repaired visit, marked deleted or not.
void schreibeNummern(xbase::Table& tabelle, const Neuenummern& neu, const char* datumsfeld, bool mitSignatur) {
    if (neu.empty()) return;
    const size_t nr = tabelle.field_index("pat_nr"), datum = tabelle.field_index(datumsfeld);
    const std::optional<size_t> signatur = mitSignatur ? std::optional(tabelle.field_index("signatur")) : std::nullopt;
    for (xbase::Record zeile : tabelle.records()) {
        const int64_t alt = zeile.integer(nr);
        // Keys in the map come only from rows above the limit, so other rows can be passed over
        // without building a key.
        if (alt <= hoechstePatientennummer) continue;
        // The number is part of the key, so it is read before the row is changed. For example, a
        // row numbered 600123 is found by {600123, its day, ""} when no signature is used.
        const auto it = neu.find({alt, zeile.date(datum).julian, textOderLeer(zeile, signatur)});
        if (it != neu.end()) zeile.set(nr, xbase::Value(it->second));
    }
}

// The kind-table visits: names, signature and the table's kind code on either side.
Neuenummern ordneZu(const std::vector<Zeile>& zeilen, const std::unordered_map<int32_t, std::vector<Besuch>>& besuche,
                    const std::string& code, Nummernbilanz& bilanz) {
    Neuenummern neu;
    std::set<Schluessel> gesehen;
    for (const Zeile& zeile : zeilen) {
        Schluessel schluessel{zeile.pat_nr, zeile.datum.julian, {}};
        // The insert copies the key, which leaves it intact for the move into buche. Later rows
        // with the same key are not matched again, even if their names differ.
        if (!gesehen.insert(schluessel).second) continue;   // the first row of a visit decides for all
        std::vector<const Besuch*> kandidaten;
        // A visit qualifies if either side has the code, because rows of these tables are not tied
        // to one side here.
        for (const Besuch& b : besucheAm(besuche, zeile.datum))
            if (gleichePerson(b, zeile) && (b.art_bis == code || b.art_emp == code)) kandidaten.push_back(&b);
        buche(zuordnung(kandidaten), zeile, std::move(schluessel), neu, bilanz);
    }
    return neu;
}

// Several patients have a free-schema visit that day: the one whose visit a
// version of the list created; among several of those the one whose side
// has the row's preparation and totals. Still several: none.
Zuordnung unterAngelegten(const std::vector<const Besuch*>& kandidaten, const std::set<std::pair<int64_t, int32_t>>& angelegt,
                          const Zeile& zeile) {
    std::vector<const Besuch*> markiert, passend;
    for (const Besuch* b : kandidaten)
        if (angelegt.contains({b->pat_nr, zeile.datum.julian})) markiert.push_back(b);
    // Exactly one marked patient settles it. If none is marked the visit stays ambiguous, since
    // the caller had already found several patients; keiner would count it under ohneBesuch
    // instead.
    if (const Zuordnung z = zuordnung(markiert); z.treffer != Treffer::mehrere)
        return z.treffer == Treffer::einer ? z : Zuordnung{Treffer::mehrere};
    for (const Besuch* b : markiert) {
        const bool b_seite = zeile.seite == 'b';
        // The totals are compared with a tolerance to absorb floating-point noise: 12.5 against
        // 12.5000000001 still matches, 12.5 against 12.6 does not. The preparation must be
        // identical.
        if ((b_seite ? b->praep_b : b->praep_e) == zeile.praep &&
            std::abs((b_seite ? b->kal_b : b->kal_e) - zeile.ges_kal) < 1e-9 &&
            std::abs((b_seite ? b->be_b : b->be_e) - zeile.ges_be) < 1e-9)
            passend.push_back(b);
    }
    const Zuordnung z = zuordnung(passend);
    // No fitting visit is again reported as mehrere, so the row keeps its number and counts as
    // ambiguous.
    return z.treffer == Treffer::einer ? z : Zuordnung{Treffer::mehrere};
}

// The free-schema visits: the side's kind "5", the signature and (unlike the
// older rule, which attached injections to another patient's visit) the names.
Neuenummern ordneFreiesSchemaZu(const std::vector<Zeile>& zeilen,
                                const std::unordered_map<int32_t, std::vector<Besuch>>& besuche,
                                const std::set<std::pair<int64_t, int32_t>>& angelegt, Nummernbilanz& bilanz) {
    Neuenummern neu;
    std::set<Schluessel> gesehen;
    for (const Zeile& zeile : zeilen) {
        // The side is not part of the key: if a visit has rows for both b and e, the first row
        // read decides for both, with its own side, preparation and totals.
        Schluessel schluessel{zeile.pat_nr, zeile.datum.julian, zeile.signatur};
        if (!gesehen.insert(schluessel).second) continue;
        std::vector<const Besuch*> kandidaten;
        for (const Besuch& b : besucheAm(besuche, zeile.datum))
            if ((zeile.seite == 'b' ? b.art_bis : b.art_emp) == freiesSchema.code && gleichePerson(b, zeile))
                kandidaten.push_back(&b);
        Zuordnung z = zuordnung(kandidaten);
        // The change log is consulted only to break a tie; a single match or none stands without
        // it.
        if (z.treffer == Treffer::mehrere) z = unterAngelegten(kandidaten, angelegt, zeile);
        buche(z, zeile, std::move(schluessel), neu, bilanz);
    }
    return neu;
}

}  // namespace

insulintherapie_korrektur_patientennummern::insulintherapie_korrektur_patientennummern(dbupdate& odbupdate)
    : odbupdate_(odbupdate) {}

std::vector<Zeile> insulintherapie_korrektur_patientennummern::falscheZeilen(const std::string& name,
                                                                            bool frei) {
    // Sent before the existence check, so it is also issued for a table the directory lacks.
    odbupdate_.erstellebenachrichtigung("wbInstUpdateDatenbankPruefeIntegritaet#" + name,
                                        odbupdate_._nachrichtparameter);
    std::vector<Zeile> zeilen;
    if (!odbupdate_.tabelleVorhanden(name)) return zeilen;
    auto tabelle = odbupdate_.oeffneDaten(name);
    // The free schema is matched by the day of the injection, the column in which
    // updateinsulinfrei replaces the placeholder date. schreibeNummern must be given the same
    // column, or its keys would not agree with these.
    const size_t nr = tabelle.field_index("pat_nr"), datum = tabelle.field_index(frei ? "datum" : "auf_dat");
    const size_t vorname = tabelle.field_index("vorname"), nachname = tabelle.field_index("name"),
                 signatur = tabelle.field_index("signatur");
    std::optional<size_t> seite, praep, kal, be;
    if (frei) {
        seite = tabelle.field_index("bis_empf");
        // These three are optional columns; the fields looked up with field_index are used without
        // a check.
        praep = tabelle.find_field("praep"), kal = tabelle.find_field("ges_kal"), be = tabelle.find_field("ges_be");
    }
    for (xbase::Record satz : tabelle.records()) {
        // Deleted rows do not take part in the matching. They are renumbered later only if a row
        // that is not deleted shares their key.
        if (satz.deleted() || satz.integer(nr) <= hoechstePatientennummer) continue;
        // Fills the first five members in declaration order; the side, preparation and totals keep
        // their defaults unless the free schema sets them below.
        Zeile z{satz.integer(nr), satz.date(datum), alltrim(satz.text(vorname)), alltrim(satz.text(nachname)),
                alltrim(satz.text(signatur))};
        if (frei) {
            // Anything other than "e", an empty field included, counts as side b.
            z.seite = kleinGetrimmt(satz.text(*seite)) == "e" ? 'e' : 'b';
            z.praep = textOderLeer(satz, praep);
            z.ges_kal = zahlOderNull(satz, kal), z.ges_be = zahlOderNull(satz, be);
        }
        zeilen.push_back(std::move(z));
    }
    return zeilen;
}

insulintherapie_korrektur_patientennummern::Besuche insulintherapie_korrektur_patientennummern::besucheAn(
    const std::vector<std::vector<Zeile>>& zeilen) {
    // Collecting the days first lets one pass over the visits keep just those that could match,
    // instead of holding the whole table in memory.
    std::unordered_set<int32_t> tage;
    for (const auto& liste : zeilen)
        for (const Zeile& z : liste) tage.insert(z.datum.julian);
    Besuche besuche;
    if (tage.empty() || !odbupdate_.tabelleVorhanden("verlauf")) return besuche;
    auto verlauf = odbupdate_.oeffneDaten("verlauf");
    const size_t nr = verlauf.field_index("pat_nr"), datum = verlauf.field_index("auf_dat");
    const size_t vorname = verlauf.field_index("vorname"), name = verlauf.field_index("name"),
                 signatur = verlauf.field_index("signatur"), art_bis = verlauf.field_index("art_bis"),
                 art_emp = verlauf.field_index("art_emp");
    const auto feld = [&](const char* n) { return verlauf.find_field(n); };
    const auto praep_b = feld("praep"), praep_e = feld("e_praep"), kal_b = feld("b_ges_kal"), be_b = feld("b_ges_be"),
               kal_e = feld("e_ges_kal"), be_e = feld("e_ges_be");
    for (xbase::Record satz : verlauf.records()) {
        if (satz.deleted()) continue;
        const xbase::Date tag = satz.date(datum);
        if (!tage.contains(tag.julian)) continue;
        // The values follow the declaration order of Besuch. The last four are all doubles, so
        // swapping two of them would compile and silently compare the wrong totals.
        besuche[tag.julian].push_back({satz.integer(nr), alltrim(satz.text(vorname)), alltrim(satz.text(name)),
                                       alltrim(satz.text(signatur)), alltrim(satz.text(art_bis)),
                                       alltrim(satz.text(art_emp)), textOderLeer(satz, praep_b),
                                       textOderLeer(satz, praep_e), zahlOderNull(satz, kal_b),
                                       zahlOderNull(satz, be_b), zahlOderNull(satz, kal_e), zahlOderNull(satz, be_e)});
    }
    return besuche;
}

Nummernbilanz insulintherapie_korrektur_patientennummern::korrigiereinsulintherapiepatientennummer() {
    std::vector<std::vector<Zeile>> zeilen;
    for (const Art& art : arten) zeilen.push_back(falscheZeilen(art.tabelle, false));
    const std::vector<Zeile> frei = falscheZeilen(freiesSchema.tabelle, true);
    // Appended after the kind tables so that zeilen[i] still belongs to arten[i] in the loop
    // below; here it only contributes its days to besucheAn.
    zeilen.push_back(frei);
    Nummernbilanz bilanz;
    const bool keine = std::all_of(zeilen.begin(), zeilen.end(), [](const auto& l) { return l.empty(); });
    // Without wrong rows neither the visits nor the change log are opened, and the counters stay
    // 0.
    if (keine) return bilanz;
    const Besuche besuche = besucheAn(zeilen);

    std::map<std::string, Neuenummern> neu;   // by table
    for (size_t i = 0; i < std::size(arten); ++i) {
        // Stored even when empty; the change-log pass then finds the table but no key in it.
        neu[arten[i].tabelle] = ordneZu(zeilen[i], besuche, arten[i].code, bilanz);
        if (neu[arten[i].tabelle].empty()) continue;
        auto tabelle = odbupdate_.oeffneDaten(arten[i].tabelle);
        schreibeNummern(tabelle, neu[arten[i].tabelle], "auf_dat", false);
    }

    // The change log: the entries of the repaired rows get their numbers;
    // the visits that listed versions created tell free-schema visits apart.
    std::set<std::pair<int64_t, int32_t>> angelegt;
    if (odbupdate_.tabelleVorhanden("aenderng")) {
        auto aenderng = odbupdate_.oeffneDaten("aenderng");
        const size_t nr = aenderng.field_index("pat_nr"), datum = aenderng.field_index("auf_dat"),
                     datei = aenderng.field_index("datei"), feldname = aenderng.field_index("feldname"),
                     alterwert = aenderng.field_index("alterwert"), version = aenderng.field_index("version");
        for (xbase::Record eintrag : aenderng.records()) {
            const std::string tabelle = kleinGetrimmt(eintrag.text(datei));
            // Entries about visits are only evaluated, never renumbered. Deleted ones are ignored
            // here, whereas the branch below does not look at the deletion mark.
            if (tabelle == "verlauf") {
                if (!eintrag.deleted() && kleinGetrimmt(eintrag.text(alterwert)) == "neu angelegt" &&
                    xbase::upper_1252(alltrim(eintrag.text(feldname))) == "ALLE" &&
                    anlegendeVersionen.contains(alltrim(eintrag.text(version))))
                    angelegt.insert({eintrag.integer(nr), eintrag.date(datum).julian});
                continue;
            }
            const int64_t alt = eintrag.integer(nr);
            if (alt <= hoechstePatientennummer) continue;
            const auto liste = neu.find(tabelle);
            if (liste == neu.end()) continue;
            // The empty signature matches the keys ordneZu built. An entry for "ict" with 600123
            // thus gets the number its row received for that day.
            const auto it = liste->second.find({alt, eintrag.date(datum).julian, {}});
            if (it != liste->second.end()) eintrag.set(nr, xbase::Value(it->second));
        }
    }

    // Must follow the complete pass over the change log, since angelegt is only then filled.
    // Without that table it is empty, and visits matching several patients stay ambiguous.
    const Neuenummern freiNeu = ordneFreiesSchemaZu(frei, besuche, angelegt, bilanz);
    if (!freiNeu.empty()) {
        auto freiins = odbupdate_.oeffneDaten(freiesSchema.tabelle);
        schreibeNummern(freiins, freiNeu, "datum", true);
    }
    return bilanz;
}

}  // namespace insulin

void dbupdate::korrigiereinsulintherapiepatientennummer() {
    // Returns before einmalig is reached, so a patient transfer does not touch the key below.
    if (_patiententransfer) return;
    // The counts the repair returns are not used here.
    einmalig("instherap_korrekt_patnr",
             [&] { insulin::insulintherapie_korrektur_patientennummern(*this).korrigiereinsulintherapiepatientennummer(); });
}
