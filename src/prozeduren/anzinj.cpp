/*
 * Counts the injections documented for a patient's visit on one side, "b" or "e". The sources are
 * asked in a fixed order (intensified, pump, mixed, free schedule, then the visit table itself),
 * and the first with a positive count decides; the caller's default comes back when none has
 * anything to say. Tables, row groupings and field positions are looked up at first use and kept
 * in the counting object, so repeated questions to one object are cheap. All sources judge doses
 * through one shared spacing object, which can hold a time; the free schedule clears it after its
 * walk.
 */
#include "prozeduren/anzinj.h"

#include <cmath>
#include <iterator>
#include <set>

#include "platform/paths.h"
#include "server/besuch.h"
#include "xbase/codepage.h"
#include "xbase/index.h"

using server::Spalten;

namespace {

// The seven meal slots of the intensified and pump tables.
const char* const mahlzeiten[] = {"fr", "zm1", "zm2", "mi", "zm3", "ab", "sp"};

// A number is the dose itself, while a text is the name of a field to read from satz. A text
// without a record, or any other kind of value, counts as 0.
double dosis(const xbase::Record* satz, const xbase::Value& wert) {
    if (wert.kind() == xbase::Value::Kind::Number) return wert.number();
    if (wert.kind() == xbase::Value::Kind::Text && satz) return satz->number(wert.text());
    return 0;
}

int sekundenDesTages(xbase::DateTime zeit) { return zeit.millis / 1000; }

// Fields of the visit that say nothing about documented therapy data.
const std::set<std::string> ohneAussage = {
    "NAME", "VORNAME", "AUF_DAT", "PAT_NR", "ART", "SIGNATUR", "ALTE_MORG", "ALTE_MITT", "ALTE_SPAT",
    "ALTE_ABEND", "TYPE_MORG", "TYPE_MITT", "TYPE_SPAT", "TYPE_ABEND", "ALTK_MORG", "ALTK_MITT",
    "ALTK_SPAT", "ALTK_ABEND", "TYPK_MORG", "TYPK_MITT", "TYPK_SPAT", "TYPK_ABEND", "AUG_DIA_R",
    "AUG_DIA_L", "HBASDS", "HBGROUP"};

bool numerisch(char typ) {
    using namespace xbase::ftype;
    return typ == Numeric || typ == Float || typ == Integer || typ == Double || typ == Currency;
}

}  // namespace

// Gives 1 when the two doses together exceed 0.4 and, if both this time and a held one are known,
// they lie more than 600 seconds apart. Doses of 0.3 and 0.2 count together, a single 0.4 does
// not. Only the time of day is compared, so the caller must keep to one day.
int Injektionsabstand::valid(const xbase::Record* satz, const xbase::Value& d1, const xbase::Value& d2,
                             std::optional<xbase::DateTime> zeit) {
    const bool abstandPruefen = zeit && gehalten_;
    int ergebnis = 0;
    if (dosis(satz, d1) + dosis(satz, d2) > 0.4)
        ergebnis = !abstandPruefen || std::abs(sekundenDesTages(*zeit) - sekundenDesTages(*gehalten_)) > 600;
    // The time is held even when the row did not count, so each row is measured against the one
    // before it. With sufficient doses at 8:00, 8:08 and 8:16 only the first counts, although the
    // third is 16 minutes after it.
    if (zeit) gehalten_ = zeit;
    return ergebnis;
}

Injektionszaehlung::Injektionszaehlung(std::string verzeichnis) : verzeichnis_(std::move(verzeichnis)) {}
Injektionszaehlung::~Injektionszaehlung() = default;

// Opens a table at first use. A missing file is remembered as an empty entry, so later calls give
// nullptr without looking again. The folder and name are joined as they are, so verzeichnis_ must
// end in a separator.
xbase::Table* Injektionszaehlung::tabelle(const std::string& name) {
    auto it = tabellen_.find(name);
    if (it == tabellen_.end()) {
        const auto pfad = platform::resolve(xbase::to_utf8(verzeichnis_ + name + ".dbf"));
        std::optional<xbase::Table> t;
        if (xbase::Table::exists(pfad)) t = xbase::Table::open(pfad);
        it = tabellen_.emplace(name, std::move(t)).first;
    }
    return it->second ? &*it->second : nullptr;
}

std::optional<xbase::Record> Injektionszaehlung::zeileDesBesuchs(Art art, int64_t pat_nr, xbase::Date datum) {
    static const char* const namen[] = {"ict", "pumpe", "mischins"};
    auto& zeilen = zeilen_[art];
    // Three states: a null pointer means not tried yet, an empty optional inside it means the
    // table is missing, and a filled one holds the grouped rows. The order of namen must follow
    // the values of Art, which index both arrays.
    if (!zeilen) {
        xbase::Table* t = tabelle(namen[art]);
        zeilen = std::make_unique<std::optional<server::Besuchszeilen>>();
        if (t) zeilen->emplace(*t);
    }
    if (!*zeilen) return std::nullopt;
    return (*zeilen)->erste(pat_nr, datum);
}

// The fields of a side: for the seven meal slots units per carbohydrate
// unit, carbohydrate units and long-acting units (ebe_fr<side>, dbe_...,
// verz_...), then the pump's basal rate.
const Spalten& Injektionszaehlung::slotfelder(const xbase::Table& tabelle, Art art, char seite) {
    // Two entries for each Art, side b first: an Art of value 1 with side e uses entry 3.
    auto& eintrag = slotfelder_[2 * static_cast<size_t>(art) + (seite == 'b' ? 0 : 1)];
    if (!eintrag) {
        std::vector<std::string> namen;
        // The order fixes the positions the counting methods rely on: 0 to 6 ebe_, 7 to 13 dbe_,
        // 14 to 20 verz_, in the order of mahlzeiten, and 21 the basal rate. Inserting a slot or
        // prefix shifts them all.
        for (const char* praefix : {"ebe_", "dbe_", "verz_"})
            for (const char* slot : mahlzeiten) namen.push_back(praefix + std::string(slot) + seite);
        namen.push_back(seite == 'b' ? "basal_b" : "basal_e");
        eintrag = std::make_unique<Spalten>(tabelle, std::move(namen));
    }
    return *eintrag;
}

int Injektionszaehlung::intensiviert(int64_t pat_nr, xbase::Date datum, char seite) {
    const auto zeile = zeileDesBesuchs(artIct, pat_nr, datum);
    if (!zeile) return 0;
    const Spalten& f = slotfelder(zeile->table(), artIct, seite);
    int anzahl = 0;
    // The meal dose is units per carbohydrate unit times carbohydrate units, so 1.5 times 4 gives
    // 6. The long-acting units of the slot are judged together with it, so both make one
    // injection, not two.
    for (size_t slot = 0; slot < 7; ++slot)
        anzahl += abstand_.valid(zeile->number(f[slot]) * zeile->number(f[7 + slot]), zeile->number(f[14 + slot]));
    return anzahl;
}

// Like the intensified count but without long-acting units, and with the basal rate as one more
// entry. zaehle only asks whether the result is above 0.
int Injektionszaehlung::pumpe(int64_t pat_nr, xbase::Date datum, char seite) {
    const auto zeile = zeileDesBesuchs(artPumpe, pat_nr, datum);
    if (!zeile) return 0;
    const Spalten& f = slotfelder(zeile->table(), artPumpe, seite);
    int anzahl = 0;
    for (size_t slot = 0; slot < 7; ++slot) anzahl += abstand_.valid(zeile->number(f[slot]) * zeile->number(f[7 + slot]));
    return anzahl + abstand_.valid(zeile->number(f[21]));
}

int Injektionszaehlung::mischinsulin(int64_t pat_nr, xbase::Date datum, char seite) {
    const auto zeile = zeileDesBesuchs(artMischins, pat_nr, datum);
    if (!zeile) return 0;
    // Index 1 is side b here, the reverse of the order in slotfelder_.
    auto& f = mischfelder_[seite == 'b'];
    if (!f) {
        std::vector<std::string> namen;
        for (const char* slot : {"morgens", "mittags", "abends", "spaet"})
            namen.push_back(std::string(seite == 'b' ? "bi" : "ei") + slot);
        f = std::make_unique<Spalten>(zeile->table(), std::move(namen));
    }
    int anzahl = 0;
    for (size_t slot = 0; slot < 4; ++slot) anzahl += abstand_.valid(zeile->number((*f)[slot]));
    return anzahl;
}

// The injections of the side in the order of their times, beginning at the
// visit day, as long as they fall on it. A time is held from one row to the
// next only within this call.
int Injektionszaehlung::freiesSchema(int64_t pat_nr, xbase::Date datum, char seite) {
    if (!freischema_) {
        xbase::Table* freiins = tabelle("freiins");
        if (!freiins) return 0;
        freischema_ = std::make_unique<server::Freischema>(*freiins);
    }
    if (freischema_->zeilen(pat_nr, datum, seite).empty()) {
        abstand_.vergiss();   // as after a walk over no rows
        return 0;
    }
    xbase::Table* freiins = &freischema_->tabelle();
    const size_t auf_dat = freiins->field_index("auf_dat");
    int anzahl = 0;
    for (uint32_t recno : freischema_->zeilenNachZeit(pat_nr, datum, seite)) {
        xbase::Record zeile = freiins->record(recno);
        const xbase::DateTime zeit = zeile.datetime(auf_dat);
        // Rows come sorted by time, so earlier days are passed over and the first later day ends
        // the walk. Skipped rows never reach abstand_, so a dose late on the previous day cannot
        // suppress the first one of this day.
        if (zeit.julian < datum.julian) continue;
        if (zeit.julian > datum.julian) break;
        anzahl += abstand_.valid(&zeile, "edos", "verz", zeit);
    }
    abstand_.vergiss();
    return anzahl;
}

// Looks for the visit in three steps: the only one on that day, else the first row from that day
// on, else the patient's last one before it. The default is returned when the table is missing or
// no row of this patient turns up.
xbase::Value Injektionszaehlung::besuch(int64_t pat_nr, xbase::Date datum, char seite, const xbase::Value& vorgabe) {
    xbase::Table* verlauf = tabelle("verlauf");
    if (!verlauf) return vorgabe;
    const size_t pat = verlauf->field_index("pat_nr");
    std::optional<xbase::Record> zeile = besuchAmTag(*verlauf, pat_nr, datum);
    if (zeile) return besuchszahl(*zeile, datum, seite, vorgabe);
    const xbase::Order doppel = verlauf->order("doppel");
    zeile = server::ersteZeileAb(*verlauf, "doppel", pat_nr, datum);
    // The seek may land on another patient or run off the end. If patient 5 was last seen on 3
    // March and 10 March is asked for, it can stop at patient 6, and one step back in the order
    // gives the visit of 3 March.
    if (!zeile || zeile->integer(pat) != pat_nr) {
        // The patient's last visit before the date, when there is no later one.
        std::optional<uint32_t> zurueck = zeile ? doppel.prev(zeile->recno()) : doppel.last();
        while (zurueck && verlauf->record(*zurueck).deleted()) zurueck = doppel.prev(*zurueck);
        if (zurueck) zeile = verlauf->record(*zurueck);
    }
    // The step back can also end at another patient, or find nothing and leave the foreign row in
    // zeile, so the owner is checked again.
    if (!zeile || zeile->integer(pat) != pat_nr) return vorgabe;
    return besuchszahl(*zeile, datum, seite, vorgabe);
}

// The visit of that day when the patient has only one that day (not
// marked as deleted): the record the seek on the visit tag finds. Visits
// of a patient and day are grouped at the first use.
std::optional<xbase::Record> Injektionszaehlung::besuchAmTag(xbase::Table& verlauf, int64_t pat_nr,
                                                             xbase::Date datum) {
    // Only numbers that the tag's six places hold.
    if (pat_nr < 0 || pat_nr > 999999) return std::nullopt;
    if (!besuche_) besuche_ = std::make_unique<server::Besuchszeilen>(verlauf);
    return besuche_->einzige(pat_nr, datum);
}

// Counts the dose pairs of one visit row. Without any, it still tells a visit with documented
// data, which gives 0, from one that says nothing, which gives the default.
xbase::Value Injektionszaehlung::besuchszahl(const xbase::Record& zeile, xbase::Date datum, char seite,
                                             const xbase::Value& vorgabe) {
    const xbase::Table& verlauf = zeile.table();
    if (!summenfelder_) {
        static const char* const paare[] = {"k_a_s2",    "k_a_l2",    "k_a_s3",    "k_a_l3",    "k_a_s4",
                                            "k_a_l4",    "k_a_s5",    "k_a_l5",    "emth_s_mo", "emth_l_mo",
                                            "emth_s_mi", "emth_l_mi", "emth_s_ab", "emth_l_ab", "emth_s_sp",
                                            "emth_l_sp", "auf_dat"};
        summenfelder_ = std::make_unique<Spalten>(verlauf, std::vector<std::string>(std::begin(paare), std::end(paare)));
    }
    const Spalten& f = *summenfelder_;
    // The emth_ fields are used only for side e and only when the row is dated on or after the day
    // asked for. An earlier visit, found by stepping back, is counted from its k_a_ fields even
    // for side e.
    const bool empfohlen = seite == 'e' && zeile.date(f[16]).julian >= datum.julian;
    int anzahl = 0;
    for (size_t paar = 0; paar < 4; ++paar) {
        // Pairs lie side by side in paare: for the emth_ half, paar 2 gives 8 + 4 = 12, so fields
        // 12 and 13, emth_s_ab and emth_l_ab.
        const size_t i = (empfohlen ? 8 : 0) + 2 * paar;
        anzahl += abstand_.valid(zeile.number(f[i]), zeile.number(f[i + 1]));
    }
    if (anzahl > 0) return xbase::Value(anzahl);
    // The list is built once from the table's own numeric fields, so a new numeric column counts
    // as documented data unless ohneAussage names it. Names there must be in capitals to match.
    if (!aussagefelder_) {
        aussagefelder_.emplace();
        const auto& felder = verlauf.fields();
        for (size_t i = 0; i < felder.size(); ++i)
            if (numerisch(felder[i].type) && !ohneAussage.contains(xbase::upper_1252(felder[i].name)))
                aussagefelder_->push_back(i);
    }
    for (size_t i : *aussagefelder_)
        if (zeile.number(i) != 0) return xbase::Value(0);
    return vorgabe;
}

// Any seite other than "b" is read as side e, "N" included; "N" also turns the pump answer from
// the text "P" into the number -1. Callers must therefore expect a text, a negative number, a
// count or their own default.
xbase::Value Injektionszaehlung::zaehle(int64_t pat_nr, xbase::Date datum, const xbase::Value& vorgabe,
                                        std::string_view seite) {
    const bool numerischePumpe = seite == "N";
    const char s = seite == "b" ? 'b' : 'e';
    if (int n = intensiviert(pat_nr, datum, s); n > 0) return xbase::Value(n);
    if (pumpe(pat_nr, datum, s) > 0) return numerischePumpe ? xbase::Value(-1) : xbase::Value("P");
    if (int n = mischinsulin(pat_nr, datum, s); n > 0) return xbase::Value(n);
    if (int n = freiesSchema(pat_nr, datum, s); n > 0) return xbase::Value(n);
    return besuch(pat_nr, datum, s, vorgabe);
}

// Builds a fresh counting object for one question, so its tables are opened anew at each call; for
// many visits, keep one Injektionszaehlung and call zaehle on it.
xbase::Value anzinj(std::string_view verzeichnis, int64_t pat_nr, xbase::Date datum, const xbase::Value& vorgabe,
                    std::string_view seite) {
    return Injektionszaehlung(std::string(verzeichnis)).zaehle(pat_nr, datum, vorgabe, seite);
}
