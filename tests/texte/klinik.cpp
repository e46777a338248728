/*
 * Builds the data directory daten/KLINIK that the letter and text tests work on, creates the
 * driver over it and reads columns back for comparison. The constructor writes diction.dbf and
 * maxpat.dbf from the settings before the driver exists. A test then adds its own tables, calls
 * steps on the driver and compares the results through spalte and journal.
 */
#include "texte/klinik.h"

#include <cmath>

#include "xbase/table.h"

namespace textetest {

using namespace xbase;

const std::vector<FieldDef> textbauFelder = {numeric_field("TB_ID", 6), char_field("BAUSTEIN", 40),
                                             memo_field("INHALT"), char_field("KONTEXT", 20)};
const std::vector<FieldDef> vorlagenFelder = {numeric_field("VRL_ID", 6),  char_field("VRLPFAD", 120),
                                              char_field("VRLNAME", 60),   numeric_field("REIHFOLG", 4),
                                              char_field("ZIELPROG", 3),   logical_field("GELOESCHT")};
const std::vector<FieldDef> serienbriefFelder = {numeric_field("SB_ID", 6), char_field("BEZEICH", 40),
                                                 memo_field("INHALT")};
const std::vector<FieldDef> umlautFelder = {char_field("FELDNAME", 10), char_field("ART", 5),
                                            char_field("SONZEICH", 5)};
const std::vector<FieldDef> registryFelder = {char_field("ITEM", 10), char_field("VAL", 254)};

// inst_ is declared before daten_ and release_ and so is built first; both paths are taken from
// its root.
Klinik::Klinik(const Einstellungen& e) : daten_(inst_.root() / "daten/KLINIK"), release_(inst_.root() / "Update") {
    inst_.datenverzeichnis("daten/KLINIK", "KLINIK");
    tabelle("system/diction.dbf", {char_field("SIGNATUR", 10), char_field("LAND", 3), logical_field("ZSWEET")},
            {{{"SIGNATUR", "KLINIK"}, {"LAND", e.land}, {"ZSWEET", e.zsweet}}});
    tabelle("system/maxpat.dbf", {numeric_field("MAXPAT", 8), numeric_field("MAXABV", 8), numeric_field("MAXTBS", 8)},
            {{{"MAXPAT", 2}, {"MAXABV", e.maxabv}, {"MAXTBS", e.maxtbs}}});
    hier_.emplace(inst_);
    d_.emplace();
    d_->_signaturbearbeitung = "KLINIK\\";
    d_->_sprache = "de-DE";
}

// The driver must still exist for loescheBlankoTabellen, and it goes before hier_, which was set
// up ahead of it.
Klinik::~Klinik() {
    d_->loescheBlankoTabellen();
    d_.reset();
    hier_.reset();
}

void Klinik::tabelle(const std::string& rel, const std::vector<FieldDef>& felder, const std::vector<Zeile>& zeilen) const {
    fixture::tabelle(daten_ / rel, felder, zeilen);
}

std::vector<std::string> Klinik::journal() const { return inst_.journal("daten/KLINIK"); }

std::vector<std::string> spalte(const fs::path& dbf, const std::string& feld) {
    std::vector<std::string> werte;
    Table t = Table::open(dbf);
    const bool zahl = t.fields()[t.field_index(feld)].is_numeric();
    for (Record r : t.records()) {
        std::string wert = zahl ? std::to_string(std::llround(r.number(feld))) : r.text(feld);
        // The mark goes before the converted value, so a deleted row with id 0 reads "*0" and one
        // with an empty text just "*".
        werte.push_back(r.deleted() ? "*" + wert : wert);
    }
    return werte;
}

}  // namespace textetest
