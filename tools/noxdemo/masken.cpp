/*
 * Fills a data directory with form definitions, two form tables and two structure-quality tables.
 * write_forms runs the steps; the form tables take their patients from diabetik.dbf in the same
 * directory, so that table must be written before. The controls defined for ernaehr refer by field
 * name to the columns that write_forms gives the table, so the two lists have to be changed
 * together; logo alone has no column.
 */
#include "masken.h"

#include <string>
#include <vector>

#include "schema.h"
#include "table_writer.h"
#include "xbase/codepage.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace noxdemo {

namespace {

using xbase::Date;
using xbase::Value;

struct Patient {
    double pat_nr;
    std::string name, vorname;
};

// Every `step`-th live patient of the clinic, from the first.
std::vector<Patient> patients(const fs::path& dir, size_t step) {
    std::vector<Patient> list;
    auto diabetik = xbase::Table::open(dir / "diabetik.dbf");
    // Counts live records only: for a deleted one the condition stops before n++. With step 3 the
    // live patients 0, 3, 6 and so on are taken. The step must not be 0, as it is a divisor.
    size_t n = 0;
    for (const xbase::Record& r : diabetik.records())
        if (!r.deleted() && n++ % step == 0) list.push_back({r.number("pat_nr"), r.text("name"), r.text("vorname")});
    return list;
}

// The width 6 of pat_nr is repeated in the index expression of form_table; change both together.
// form_table sets no signatur.
const std::vector<xbase::FieldDef> standard = {
    xbase::numeric_field("pat_nr", 6), xbase::date_field("auf_dat"), xbase::char_field("name", 30),
    xbase::char_field("vorname", 25), xbase::char_field("signatur", 5)};

// The standard fields come first, so the form's own fields must not repeat their names.
std::vector<xbase::FieldDef> with_standard(std::vector<xbase::FieldDef> own) {
    std::vector<xbase::FieldDef> all = standard;
    all.insert(all.end(), own.begin(), own.end());
    return all;
}

// A form table at the top level, with its memo and its index on patient and date.
void form_table(const fs::path& dir, const std::string& name, const std::vector<xbase::FieldDef>& own,
                const std::vector<Patient>& who, Random& rnd, const std::vector<Row>& values) {
    auto t = xbase::Table::create(dir / (name + ".dbf"), {.fields = with_standard(own)});
    // One row per patient, with the presets in `values` used in turn: of three presets, patients
    // 0, 3 and 6 get the first. `values` must not be empty, as its size is the divisor.
    for (size_t i = 0; i < who.size(); ++i) {
        // Days stop at 28 so that the date is valid in every month.
        Row row = {{"pat_nr", who[i].pat_nr},
                   {"auf_dat", Date::from_ymd(2024, rnd.between(1, 12), rnd.between(1, 28))},
                   {"name", who[i].name},
                   {"vorname", who[i].vorname}};
        // A preset may leave out fields of the form; the row then carries no entry for them.
        const Row& v = values[i % values.size()];
        row.insert(row.end(), v.begin(), v.end());
        t.append(row);
    }
    // Both parts of the key have a fixed width, so keys sort by patient and then by date: patient
    // 42 on 5 March 2024 gives four blanks, then 4220240305.
    t.set_tags({{"auf_dat", "str(pat_nr,6)+dtos(auf_dat)", "", false, false, false}});
}

// The source literals are UTF-8, the tables hold a single-byte code page. Texts with umlauts must
// pass through here; plain ASCII is the same in both.
std::string t(std::string_view utf8) { return xbase::from_utf8(utf8); }

// em_formpara names each form once; em_formfelder holds one row per control and refers to the form
// by having `tabelle` equal to `db`.
void definitions(const fs::path& dir) {
    auto para = xbase::Table::create(dir / "em_formpara.dbf",
                                     {.fields = {xbase::char_field("db", 20), xbase::char_field("name", 40)}});
    para.append({{"db", "ernaehr"}, {"name", t("Ernährungsberatung")}});
    para.append({{"db", "sportpro"}, {"name", "Sportprotokoll"}});
    // A definition named like one of the program's own tables: dropped by the update.
    para.append({{"db", "verlauf"}, {"name", "Alte Kopie"}});

    auto felder = xbase::Table::create(
        dir / "em_formfelder.dbf",
        {.fields = {xbase::char_field("tabelle", 20), xbase::char_field("klasse", 30), xbase::char_field("beschrif", 40),
                    xbase::char_field("feldname", 10), xbase::numeric_field("pageno", 3), xbase::numeric_field("vk", 3),
                    xbase::numeric_field("nk", 2), xbase::numeric_field("postop", 5), xbase::numeric_field("posleft", 5),
                    xbase::memo_field("addinfo")}});
    // The controls below are initialised by position, so the order of these members must match the
    // columns of that list.
    struct Control {
        std::string klasse, beschrif, feldname;
        int pageno, vk, nk, postop, posleft;
        std::string addinfo;
    };
    // What addinfo holds depends on the class: a unit for the number field, the choices separated
    // by semicolons for the list box, a formula for the calculated box. The diaet values of the
    // form rows are among these choices.
    const Control controls[] = {
        {"nox.em_datebox", "Datum", "auf_dat", 1, 0, 0, 10, 10, ""},
        {"nox.em_zahlenfeld", "Kalorien pro Tag", "kalorien", 1, 5, 0, 40, 10, "kcal"},
        {"nox.em_listbox", t("Diät"), "diaet", 1, 30, 0, 40, 220, "keine;vegetarisch;vegan;kohlenhydratarm"},
        {"nox.em_checkbox", "Zuckerersatz", "zucker", 1, 0, 0, 70, 10, ""},
        {"nox.em_calcbox", "BMI", "bmi_rech", 1, 3, 1, 70, 220, "gewicht/(groesse*groesse)"},
        {"nox.em_editbox", "Notiz", "notiz", 2, 0, 0, 20, 10, ""},
        {"nox.em_datebox", "Kontrolle am", "kontrolle", 2, 0, 0, 20, 300, ""},
        {"nox.em_bild", "Logo", "logo", 2, 0, 0, 90, 10, ""},   // a class the release no longer knows
    };
    for (const Control& c : controls)
        felder.append({{"tabelle", "ernaehr"}, {"klasse", c.klasse}, {"beschrif", c.beschrif}, {"feldname", c.feldname},
                       {"pageno", c.pageno}, {"vk", c.vk}, {"nk", c.nk}, {"postop", c.postop},
                       {"posleft", c.posleft}, {"addinfo", c.addinfo}});
    // The control of the verlauf definition above, so that this form has a row in both definition
    // tables.
    felder.append({{"tabelle", "verlauf"}, {"klasse", "nox.em_textfeld"}, {"beschrif", "Alt"}, {"feldname", "art"},
                   {"pageno", 1}, {"postop", 10}, {"posleft", 10}});
}

// struktur takes its fields from the release schema, written in the older form; strukerw gets its
// field list here.
void structure_quality(const fs::path& dir) {
    write_table(dir / "struktur.dbf", release_table("struktur"), Form::Older,
                {{{"auf_dat", Date::from_ymd(2023, 1, 1)}, {"institut", t("Kinderklinik Würzburg")},
                  {"anerk_spp", "n"}, {"psych_a", "2"}, {"qz_akd", "j"}, {"signatur", "PAED"}}});
    const std::vector<xbase::FieldDef> fields = {
        xbase::date_field("auf_dat"),     xbase::char_field("institut", 60), xbase::char_field("anerk_typ1", 1),
        xbase::char_field("anerk_typ2", 1), xbase::char_field("anerk_spp", 1), xbase::char_field("qz_akd", 1),
        xbase::char_field("psych_a", 3),  xbase::char_field("diab_ass_a", 3), xbase::char_field("signatur", 10),
        xbase::char_field("schul_ea_a", 1), xbase::char_field("tel24", 1), xbase::char_field("rechtgrdl", 60)};
    auto strukerw = xbase::Table::create(dir / "strukerw.dbf", {.fields = fields});
    strukerw.append({{"auf_dat", Date::from_ymd(2023, 1, 1)}, {"institut", "Innere Medizin"}, {"anerk_typ1", "j"},
                     {"anerk_spp", "j"}, {"psych_a", "1"}, {"diab_ass_a", "3"}, {"signatur", "ERW"},
                     {"tel24", "j"}});
    // Same institute and signature as the row before, one year later, with other fields filled.
    // psych_a is right-aligned here, "  4" in a field of width 3, while the first row has "1" at
    // the left.
    strukerw.append({{"auf_dat", Date::from_ymd(2024, 1, 1)}, {"institut", "Innere Medizin"}, {"anerk_typ1", "j"},
                     {"psych_a", "  4"}, {"diab_ass_a", "2"}, {"signatur", "ERW"}, {"schul_ea_a", "n"},
                     {"rechtgrdl", "SGB V"}});
}

}  // namespace

void write_forms(const fs::path& dir, const Random& rnd) {
    // A generator of its own, since `rnd` is const. Both form tables draw from it in turn, so more
    // draws for ernaehr, or a swap of the two calls, would change the dates in sportpro.
    Random r = rnd.fork(70);
    // The nutrition form for every patient, the sports log for every third:
    // form tables of the size of the clinic.
    definitions(dir);
    form_table(dir, "ernaehr",
               {xbase::numeric_field("kalorien", 6), xbase::char_field("diaet", 30), xbase::logical_field("zucker"),
                xbase::char_field("bmi_rech", 10), xbase::memo_field("notiz"), xbase::date_field("kontrolle")},
               patients(dir, 1), r,
               {{{"kalorien", 1800}, {"diaet", "kohlenhydratarm"}, {"zucker", true}, {"bmi_rech", "27.4"},
                 {"notiz", t("Möchte abnehmen, isst gern Süßes.")}},
                {{"kalorien", 2200}, {"diaet", "vegetarisch"}, {"bmi_rech", "23.15"}},
                {{"kalorien", 1500}, {"diaet", "keine"}, {"zucker", true}, {"bmi_rech", "31"},
                 {"kontrolle", Date::from_ymd(2025, 3, 1)}}});
    // With ten live patients, numbers 0, 3, 6 and 9 get a row: cycling, 0 and 6 Radfahren, 3 and 9
    // Schwimmen.
    form_table(dir, "sportpro",
               {xbase::char_field("sportart", 30), xbase::numeric_field("minuten", 4), xbase::numeric_field("puls", 5, 1),
                xbase::logical_field("pausen"), xbase::memo_field("bemerk")},
               patients(dir, 3), r,
               {{{"sportart", "Radfahren"}, {"minuten", 45}, {"puls", 128.5}},
                {{"sportart", "Schwimmen"}, {"minuten", 30}, {"puls", 117}, {"pausen", true},
                 {"bemerk", "Hypo nach 20 Minuten"}}});
    structure_quality(dir);
}

}  // namespace noxdemo
