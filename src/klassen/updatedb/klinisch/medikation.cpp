// medikat_2, medikat_1, updatemedikation: the medication table medikat
// gets the legacy lipid therapy as the statin field, its release structure
// with the repaglinide flags of the visit records, the medication history
// record of each patient and the legacy heart failure medication text.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_struktur.h"
#include "klassen/updatedb/klinisch/tagessatz.h"
#include "xbase/blanks.h"
#include "xbase/bulk_append.h"
#include "xbase/codepage.h"
#include "xbase/record_fields.h"

namespace {

bool enthaelt(const xbase::Record& r, std::string_view feld, char zeichen) {
    return xbase::lower_1252(r.str(feld)).find(zeichen) != std::string::npos;
}

// A value copied once from a legacy field goes only into an empty target:
// the same on a first update, harmless on a set that is current already.
void setzeWennLeer(xbase::Record& ziel, xbase::FieldRef feld, const xbase::Value& wert) {
    if (ziel.is_empty(feld)) ziel.set(feld, wert);
}

// The fields of the visit table these rules read, by position.
struct Besuchsfelder {
    explicit Besuchsfelder(const xbase::Table& verlauf)
        : pat_nr(verlauf.field_index("pat_nr")), auf_dat(verlauf.field_index("auf_dat")),
          art(verlauf.field_index("art")), signatur(verlauf.field_index("signatur")) {}
    size_t pat_nr, auf_dat, art, signatur;
};

bool hatCode(const xbase::RecordFields& felder, std::string_view besuch, size_t feld, std::string_view code) {
    return xbase::trim_blanks(felder.text(besuch, feld)) == code;
}

bool externAmbulant(const xbase::RecordFields& felder, std::string_view besuch, const Besuchsfelder& f) {
    return hatCode(felder, besuch, f.signatur, "EXT") && hatCode(felder, besuch, f.art, "A");
}

// A patient's day: patient number and day number.
struct Besuchstag {
    double pat_nr;
    int32_t julian;
    bool operator==(const Besuchstag& o) const { return pat_nr == o.pat_nr && julian == o.julian; }
};
struct BesuchstagHash {
    size_t operator()(const Besuchstag& t) const {
        return std::hash<double>{}(t.pat_nr) * 1000003u ^ static_cast<size_t>(static_cast<uint32_t>(t.julian));
    }
};

// A live "EXT" visit of type "A".
struct ExternerBesuch {
    xbase::Date tag;
    uint32_t recno;
};

// What one pass over the visit records tells for the medication history
// record: the days with a live visit, the patients with a live visit of
// type "M", and each patient's live "EXT" visits of type "A".
struct Besuche {
    std::unordered_set<Besuchstag, BesuchstagHash> tage;
    std::unordered_set<double> mitVorgeschichte;
    std::map<double, std::vector<ExternerBesuch>> externAmbulant;
};

Besuche besuche(xbase::Table& verlauf) {
    Besuche b;
    if (verlauf.record_count() == 0) return b;
    const Besuchsfelder f(verlauf);
    const xbase::RecordFields felder(verlauf);
    b.tage.reserve(verlauf.record_count());
    for (uint32_t r = 1; r <= verlauf.record_count(); ++r) {
        const std::string_view besuch = felder.bytes(r);
        if (xbase::RecordFields::deleted(besuch)) continue;
        const double patnr = felder.number(besuch, f.pat_nr);
        const xbase::Date tag = felder.date(besuch, f.auf_dat);
        b.tage.insert({patnr, tag.julian});
        if (hatCode(felder, besuch, f.art, "M")) b.mitVorgeschichte.insert(patnr);
        if (externAmbulant(felder, besuch, f)) b.externAmbulant[patnr].push_back({tag, r});
    }
    return b;
}

// The earliest external outpatient day followed by another visit the next
// day: the day the medication before the first visit was taken down.
std::optional<xbase::Date> vorgeschichtstag(const Besuche& b, double patnr, const std::vector<ExternerBesuch>& extern_) {
    std::optional<xbase::Date> tag;
    for (const ExternerBesuch& e : extern_)
        if (!e.tag.empty() && b.tage.contains({patnr, e.tag.plus_days(1).julian}) && (!tag || e.tag < *tag)) tag = e.tag;
    return tag;
}

// The external outpatient visits of that day become the history visits
// (the walk found them, in the order of the table), and the medication
// records of the day are marked.
void markiereVorgeschichte(xbase::Table& verlauf, xbase::Table& medikat) {
    const Besuche b = besuche(verlauf);
    if (b.externAmbulant.empty()) return;
    xbase::RecordFields felder(verlauf);
    const size_t art = verlauf.field_index("art");
    for (const auto& [patnr, extern_] : b.externAmbulant) {
        if (b.mitVorgeschichte.contains(patnr)) continue;
        const auto tag = vorgeschichtstag(b, patnr, extern_);
        if (!tag) continue;
        for (const ExternerBesuch& e : extern_)
            if (e.tag == *tag) felder.set(e.recno, {{art, xbase::Value("M")}});
        const xbase::NamedValues schluessel{{"pat_nr", xbase::Value(patnr)}, {"auf_dat", xbase::Value(*tag)}};
        for (xbase::Record medikation : medikat.order("auf_dat").equal_range(schluessel))
            if (!medikation.deleted()) medikation.set("med_bish", xbase::Value(true));
    }
}

void uebernimmHerzinsuffizienz(xbase::Table& verlauf, xbase::Table& medikat) {
    const xbase::FieldRef med_insuff = klinisch::feld(verlauf, "med_insuff"), ins_sonst = klinisch::feld(medikat, "ins_sonst");
    for (xbase::Record besuch : verlauf.records()) {
        // Blank on disk is empty text: only the others are read as text.
        if (besuch.deleted() || besuch.is_blank(med_insuff) || alltrim(besuch.str(med_insuff)).empty()) continue;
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
