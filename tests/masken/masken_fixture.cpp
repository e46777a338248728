/*
 * Writes the tables of an old-layout clinic and checks the converted forms afterwards. A test
 * constructs a Praxis, fills its directory with definitions and form tables, and runs the update
 * through the public inst member. What the update left behind is then read through saetze, which
 * layoutFehler also uses to cross-check forms, tabs and elements. Rows name their columns, so
 * their order need not match the field lists.
 */
#include "masken/masken_fixture.h"

#include <algorithm>
#include <set>

#include "klassen/updatedb/dbupdate.h"
#include "xbase/codepage.h"
#include "xbase/index.h"

namespace maskentest {

using namespace xbase;

// The standard fields come first and the form's own follow in the given order; with an empty list
// the table has just these five. SIGNATUR holds 5 characters, so a longer signature does not fit
// without widening the column.
std::vector<FieldDef> formfelder(std::vector<FieldDef> eigene) {
    std::vector<FieldDef> felder = {numeric_field("PAT_NR", 6), date_field("AUF_DAT"), char_field("NAME", 30),
                                    char_field("VORNAME", 25), char_field("SIGNATUR", 5)};
    felder.insert(felder.end(), eigene.begin(), eigene.end());
    return felder;
}

// The body must use the member, since the parameter has been moved from. The member is also
// declared before inst and so is set by then.
Praxis::Praxis(std::string sig) : signatur(std::move(sig)) { inst.datenverzeichnis("daten/" + signatur, signatur); }

void Praxis::formen(const std::vector<std::pair<std::string, std::string>>& db_name) {
    std::vector<Zeile> zeilen;
    for (const auto& [db, name] : db_name) zeilen.push_back({{"DB", db}, {"NAME", name}});
    fixture::tabelle(daten("em_formpara.dbf"), {char_field("DB", 20), char_field("NAME", 40)}, zeilen);
}

void Praxis::steuerelemente(const std::vector<Steuer>& liste) {
    std::vector<Zeile> zeilen;
    // Steuer gives the top position before the left one: {"bogen", "nox.em_listbox", "diaet", 1,
    // 30, 200} lies on page 1 at top 30, left 200.
    for (const Steuer& s : liste)
        zeilen.push_back({{"TABELLE", s.tabelle}, {"KLASSE", s.klasse}, {"BESCHRIF", "B " + s.feldname},
                          {"FELDNAME", s.feldname}, {"PAGENO", s.pageno}, {"POSTOP", s.postop},
                          {"POSLEFT", s.posleft}, {"ADDINFO", s.addinfo}, {"VK", s.vk}, {"NK", s.nk}});
    fixture::tabelle(daten("em_formfelder.dbf"),
                     {char_field("TABELLE", 20), char_field("KLASSE", 30), char_field("BESCHRIF", 40),
                      char_field("FELDNAME", 10), numeric_field("PAGENO", 3), numeric_field("VK", 3),
                      numeric_field("NK", 2), numeric_field("POSTOP", 5), numeric_field("POSLEFT", 5),
                      memo_field("ADDINFO")},
                     zeilen);
}

void Praxis::formtabelle(const std::string& name, const std::vector<FieldDef>& eigene,
                         const std::vector<Zeile>& saetze, bool mitIndex) {
    fixture::tabelle(daten(name + ".dbf"), formfelder(eigene), saetze);
    if (!mitIndex) return;
    Table t = Table::open(daten(name + ".dbf"), {.mode = OpenMode::Exclusive});
    // Both parts have a fixed width, so the key sorts by patient, then date: patient 1 on 5 March
    // 2024 gives five blanks, "1" and "20240305".
    t.set_tags({TagDef{.name = "auf_dat", .expression = "str(pat_nr,6)+dtos(auf_dat)"}});
}

std::vector<Satz> saetze(const fs::path& dbf) {
    std::vector<Satz> liste = fixture::lese(dbf);
    // A "*" entry marks a deleted record. Once one is dropped, positions in the list no longer
    // match record numbers.
    std::erase_if(liste, [](const Satz& s) { return s.contains("*"); });
    return liste;
}

// Works in three passes: forms with the fields of their tables, then tabs, then elements checked
// against both. Findings are collected, not thrown, so one call reports all of them.
std::vector<std::string> layoutFehler(const fs::path& daten) {
    std::vector<std::string> fehler;
    std::map<std::string, std::set<std::string>> felderDerForm;   // em_id -> fields of its table
    for (const Satz& form : saetze(daten / "system/em_tabdef.dbf")) {
        const fs::path tabelle = daten / "em" / (form.at("em_tab_nam") + ".dbf");
        // The form gets no entry in felderDerForm, so each of its elements is reported as well,
        // with "no form".
        if (!fs::exists(tabelle)) {
            fehler.push_back("form " + form.at("em_id") + ": no table " + tabelle.string());
            continue;
        }
        auto& felder = felderDerForm[form.at("em_id")];
        const Table t = Table::open(tabelle);
        // Table fields are defined in capitals while elements name them in lower case; without
        // folding, none would match.
        for (const FieldDef& f : t.fields()) felder.insert(lower_1252(f.name));
    }
    std::map<std::string, Satz> tabs;
    // emplace keeps the first tab of a repeated id, and the elements are checked against that one.
    for (const Satz& tab : saetze(daten / "system/em_reiterdef.dbf"))
        if (!tabs.emplace(tab.at("emr_id"), tab).second) fehler.push_back("tab id " + tab.at("emr_id") + " twice");
    std::set<std::string> elementIds;
    for (const Satz& e : saetze(daten / "system/em_element.dbf")) {
        const std::string wer = "element " + e.at("eme_id") + " (" + e.at("feldname") + ")";
        if (!elementIds.insert(e.at("eme_id")).second) fehler.push_back(wer + ": id twice");
        const auto form = felderDerForm.find(e.at("em_id"));
        if (form == felderDerForm.end()) {
            fehler.push_back(wer + ": no form " + e.at("em_id"));
            continue;
        }
        // No continue here: the tab and the cell can still be checked without the field.
        if (!form->second.contains(e.at("feldname"))) fehler.push_back(wer + ": not a field of its form table");
        const auto tab = tabs.find(e.at("reit_id"));
        if (tab == tabs.end()) {
            fehler.push_back(wer + ": no tab " + e.at("reit_id"));
            continue;
        }
        if (tab->second.at("em_id") != e.at("em_id")) fehler.push_back(wer + ": its tab belongs to another form");
        // Cells count from 0: a 2x2 grid takes columns and rows 0 and 1, and a 1x0 grid takes no
        // element at all.
        if (std::stoi(e.at("spalte")) >= std::stoi(tab->second.at("spalten")) ||
            std::stoi(e.at("zeile")) >= std::stoi(tab->second.at("zeilen")))
            fehler.push_back(wer + ": cell " + e.at("spalte") + "," + e.at("zeile") + " outside the grid " +
                             tab->second.at("spalten") + "x" + tab->second.at("zeilen"));
    }
    // Also empty when no form is defined, so a test that expects forms has to count them itself.
    return fehler;
}

}  // namespace maskentest
