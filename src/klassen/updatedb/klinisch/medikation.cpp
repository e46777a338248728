// medikat_2, medikat_1, updatemedikation: the medication table medikat
// gets the legacy lipid therapy as the statin field, its release structure
// with the repaglinide flags of the visit records, the medication history
// record of each patient and the legacy heart failure medication text.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_struktur.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "xbase/bulk_append.h"
#include "xbase/codepage.h"

namespace {

bool enthaelt(const xbase::Record& r, std::string_view feld, char zeichen) {
    return xbase::lower_1252(r.str(feld)).find(zeichen) != std::string::npos;
}

// A value copied once from a legacy field goes only into an empty target:
// the same on a first update, harmless on a set that is current already.
void setzeWennLeer(xbase::Record& ziel, xbase::FieldRef feld, const xbase::Value& wert) {
    if (ziel.is_empty(feld)) ziel.set(feld, wert);
}

// What one pass over the visit records tells about each patient for the
// medication history record.
struct Patientenbesuche {
    bool mitVorgeschichte = false;              // has a live visit of type "M"
    std::set<xbase::Date> tage;                 // days of his live visits
    std::vector<xbase::Date> externAmbulant;    // days of his "EXT" visits of type "A"
};

// The fields of the visit table these rules read, found once.
struct Besuchsfelder {
    explicit Besuchsfelder(const xbase::Table& verlauf)
        : pat_nr(klinisch::feld(verlauf, "pat_nr")), auf_dat(klinisch::feld(verlauf, "auf_dat")),
          art(klinisch::feld(verlauf, "art")), signatur(klinisch::feld(verlauf, "signatur")) {}
    xbase::FieldRef pat_nr, auf_dat, art, signatur;
};

bool externAmbulant(const xbase::Record& besuch, const Besuchsfelder& f) {
    return klinisch::hatCode(besuch, f.signatur, "EXT") && klinisch::hatCode(besuch, f.art, "A");
}

std::map<double, Patientenbesuche> besucheJePatient(xbase::Table& verlauf, const Besuchsfelder& f) {
    std::map<double, Patientenbesuche> patienten;
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        Patientenbesuche& p = patienten[besuch.number(f.pat_nr)];
        const xbase::Date tag = besuch.date(f.auf_dat);
        p.tage.insert(tag);
        if (klinisch::hatCode(besuch, f.art, "M")) p.mitVorgeschichte = true;
        if (externAmbulant(besuch, f)) p.externAmbulant.push_back(tag);
    }
    return patienten;
}

// The earliest external outpatient day followed by another visit the next
// day: the day the medication before the first visit was taken down.
std::optional<xbase::Date> vorgeschichtstag(const Patientenbesuche& p) {
    std::optional<xbase::Date> tag;
    for (xbase::Date d : p.externAmbulant)
        if (!d.empty() && p.tage.count(d.plus_days(1)) && (!tag || d < *tag)) tag = d;
    return tag;
}

void markiereVorgeschichte(xbase::Table& verlauf, xbase::Table& medikat) {
    const Besuchsfelder f(verlauf);
    for (const auto& [patnr, p] : besucheJePatient(verlauf, f)) {
        if (p.mitVorgeschichte) continue;
        const auto tag = vorgeschichtstag(p);
        if (!tag) continue;
        const xbase::NamedValues schluessel{{"pat_nr", xbase::Value(patnr)}, {"auf_dat", xbase::Value(*tag)}};
        for (xbase::Record besuch : verlauf.order("auf_dat").equal_range(schluessel))
            if (!besuch.deleted() && externAmbulant(besuch, f)) besuch.set(f.art, xbase::Value("M"));
        for (xbase::Record medikation : medikat.order("auf_dat").equal_range(schluessel))
            if (!medikation.deleted()) medikation.set("med_bish", xbase::Value(true));
    }
}

void uebernimmHerzinsuffizienz(xbase::Table& verlauf, xbase::Table& medikat) {
    const xbase::FieldRef med_insuff = klinisch::feld(verlauf, "med_insuff"), ins_sonst = klinisch::feld(medikat, "ins_sonst");
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted() || alltrim(besuch.str(med_insuff)).empty()) continue;
        xbase::Record medikation = klinisch::tagessatzOderNeu(medikat, besuch);
        setzeWennLeer(medikation, ins_sonst, besuch.get(med_insuff));
    }
}

}  // namespace

void dbupdate::medikat_2() {
    if (!tabelleVorhanden("medikat")) return;
    auto medikat = oeffneDaten("medikat", xbase::OpenMode::Exclusive);
    if (!klinisch::hatFelder(medikat, {"lip_chol", "lip_statin"})) return;
    for (xbase::Record r : medikat.records()) {
        if (r.deleted() || r.is_empty("lip_chol")) continue;
        xbase::NamedValues werte{{"lip_chol", xbase::Value::blank()}};
        if (enthaelt(r, "lip_chol", 'j'))
            werte.emplace_back("lip_statin", xbase::Value("j"));
        else if (enthaelt(r, "lip_chol", 'n') && r.is_empty("lip_statin"))
            werte.emplace_back("lip_statin", xbase::Value("n"));
        r.set(werte);
    }
}

bool dbupdate::medRepaVorgezogen() const {
    std::error_code ec;
    const auto verlauf = echterPfad(pfadDaten("verlauf"));
    return std::any_of(_vorgezogeneUebernahmen.begin(), _vorgezogeneUebernahmen.end(),
                       [&](const std::filesystem::path& p) { return std::filesystem::equivalent(p, verlauf, ec); });
}

void dbupdate::medikat_1() {
    const std::string vorlage = pfadVorlage("daten\\medikat.dbf");
    if (!tabelleVorhanden("medikat") || !xbase::Table::exists(echterPfad(vorlage))) return;
    erstellebenachrichtigung("wbInstUpdateDatenbankUebernahmeDatenAusTabelle#" + pfadDaten("medikat"),
                             _nachrichtparameter);
    struktur::neuAusVorlage(echterPfad(vorlage), echterPfad(pfadDaten("medikat")));
    indexreorganisation("medikat.dbf", holeVerzeichnisBearbeitungDaten());

    // The repaglinide flag is in med_repa until the rename that follows;
    // when this run's structure rebuild already carried it into med_glin,
    // it is read there, in this run only (med_glin is the application's
    // own field afterwards).
    auto verlauf = oeffneDaten("verlauf");
    const char* feld = verlauf.has_field("med_repa") ? "med_repa" : medRepaVorgezogen() ? "med_glin" : nullptr;
    if (!feld) return;
    auto medikat = oeffneDaten("medikat", xbase::OpenMode::Exclusive);
    if (!medikat.has_field("gli_repa")) return;
    const xbase::FieldRef repa_feld = klinisch::feld(verlauf, feld), gli_repa = klinisch::feld(medikat, "gli_repa");
    klinisch::Tagessaetze tage(medikat, verlauf);
    // Nearly every visit of a clinic that prescribed repaglinide gets a new
    // day's record: they go in as one batch, with one index build.
    xbase::BulkAppend neue(medikat, verlauf, klinisch::Tagessaetze::schluesselfelder());
    const size_t pat_nr = verlauf.field_index("pat_nr"), auf_dat = verlauf.field_index("auf_dat");
    std::unordered_set<uint64_t> neueTage;   // days of the records added here
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted()) continue;
        const std::string code = alltrim(besuch.str(repa_feld));
        if (code != "j" && code != "n") continue;
        const xbase::Value repa(code);
        if (auto medikation = tage.zu(besuch)) {
            setzeWennLeer(*medikation, gli_repa, repa);
        } else if (!neue.bytes_carry()) {
            tage.neu(besuch, {{"gli_repa", repa}});
        } else if (neueTage.insert(klinisch::tagesnummer(besuch.integer(pat_nr), besuch.date(auf_dat))).second) {
            // A later visit of the same day finds its flag set already.
            neue.append(besuch, {{static_cast<size_t>(gli_repa.index()), repa}});
        }
    }
    neue.finish();
}

void dbupdate::updatemedikation() {
    if (!tabelleVorhanden("medikat")) return;
    auto verlauf = oeffneDaten("verlauf");
    auto medikat = oeffneDaten("medikat");
    if (medikat.has_field("med_bish")) markiereVorgeschichte(verlauf, medikat);
    if (!verlauf.has_field("med_insuff") || !medikat.has_field("ins_sonst")) return;
    einmalig("med_insuff", [&] { uebernimmHerzinsuffizienz(verlauf, medikat); });
}
