/*
 * Defines the structure of the tables the release delivers: name, home, fields and index tags.
 * Small helpers make single fields or whole groups of them, operator+ joins the groups, and
 * build() sets the complete list together from these parts. release_tables() builds that list
 * once, adds the laboratory tables and hands out the same vector to its callers, among them the
 * release writer, the index rows and release_table(). A table's home decides two places, its
 * folder in the delivered release and its folder in a data directory, and these can differ. The
 * order of fields in a group is the order of columns in the table.
 */
#include "schema.h"

#include <stdexcept>

#include "einheiten.h"

namespace noxdemo {

namespace {

using xbase::FieldDef;
using Fields = std::vector<FieldDef>;

// Field shorthands in the order an xBase structure listing reads.
FieldDef C(std::string name, uint16_t width) { return xbase::char_field(std::move(name), width); }
// width counts the whole number as written, with decimal point and decimals, so N("hba1c", 4, 1)
// holds at most 99.9 and N("bz", 5) at most 99999. Without dec the field takes whole numbers.
FieldDef N(std::string name, uint16_t width, uint8_t dec = 0) {
    return xbase::numeric_field(std::move(name), width, dec);
}
// A day without a time. Index expressions turn it into text with dtos(), which gives year, month,
// day and so sorts by time.
FieldDef D(std::string name) { return xbase::date_field(std::move(name)); }
// Day and time in one field. Index expressions use ttoc(x,1) for it, which writes the digits from
// year down to second; dtos() would drop the time and make two entries of one day look equal.
FieldDef T(std::string name) { return xbase::datetime_field(std::move(name)); }
// True or false. Many yes/no columns of this schema are one-character C fields instead, so the
// type has to be looked up before a value is written.
FieldDef L(std::string name) { return xbase::logical_field(std::move(name)); }
// The record holds only a reference; the text itself lies in a memo file beside the .dbf. A table
// with such a field therefore has to be copied or moved together with that file.
FieldDef M(std::string name) { return xbase::memo_field(std::move(name)); }

// Appends b behind a and keeps the order of both. Taking a by value lets a chain of + reuse one
// growing vector instead of copying each intermediate result. A bare brace list cannot be an
// operand, which is why the groups in build() are written as Fields{...}. Names are not compared,
// so a table must not list a field that an added group already brings.
Fields operator+(Fields a, const Fields& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The key of every patient-related table, and the copy of the patient's
// name and clinic that visit-level tables carry.
const Fields visit_key = {N("pat_nr", 6), D("auf_dat")};
// The widths equal those in diabetik, so a copied name is not cut off. verlauf and verlauf2 list
// these three fields themselves because they hold them in another order.
const Fields patient_copy = {C("vorname", 25), C("name", 30), C("signatur", 10)};

// The seven columns of one of a patient's two family doctors, as older
// releases kept them in the master record.
Fields doctor_columns(const std::string& n) {
    // n becomes the last character of each name: "1" gives katitel1 to kafax1. kastrasse1 already
    // fills the ten characters an xBase field name may have, so n cannot be longer than one
    // character.
    return {C("katitel" + n, 20), C("karzt" + n, 30), C("kastrasse" + n, 30), C("kaplz" + n, 5),
            C("kaort" + n, 30), C("katel" + n, 20), C("kafax" + n, 20)};
}

// str() pads the number with blanks on the left and dtos() gives eight digits, so text order is
// patient first, then day. Patient 42 on 1 October 2026 becomes four blanks followed by
// 4220261001. A table using this tag needs both fields, with auf_dat as a plain date; freiins,
// where auf_dat carries a time, has a tag of its own built on datum.
const TagRow by_visit = {"auf_dat", "str(pat_nr,6)+dtos(auf_dat)", ""};

// The seven meal slots of the intensified and pump tables; a field is
// prefix + slot + side letter ("ebe_zm1b").
const char* const meal_slots[] = {"fr", "zm1", "zm2", "mi", "zm3", "ab", "sp"};

// Makes 14 fields for each prefix, seven slots with two sides. make is a plain pointer to a
// function that takes only the name, so C and N, which also want a width, are reached through
// dose, grams and insulin_type. Four prefixes with dose, as in ict, give 56 columns.
Fields per_slot(const std::vector<std::string>& prefixes, FieldDef (*make)(std::string)) {
    Fields fields;
    // The prefix changes slowest and the side fastest: ebe_frb, ebe_fre, ebe_zm1b and so on up to
    // ebe_spe, then the next prefix. Changing the nesting would reorder the columns of ict and
    // pumpe. With slots of up to three letters and one for the side, a prefix may have six
    // characters before the name exceeds ten.
    for (const auto& prefix : prefixes)
        for (const char* slot : meal_slots)
            for (const char* side : {"b", "e"}) fields.push_back(make(prefix + slot + side));
    return fields;
}
// One decimal, up to 999.9.
FieldDef dose(std::string name) { return N(std::move(name), 5, 1); }
// Two decimals, up to 999.99; used for the gkh_ columns.
FieldDef grams(std::string name) { return N(std::move(name), 6, 2); }
// Three characters, as wide as the key column of insultyp. A shorter key such as NI is filled up
// with a blank, which a comparison has to allow for.
FieldDef insulin_type(std::string name) { return C(std::move(name), 3); }

// The technique features of a therapy (bolus calculator; for pumps and the
// minimal schema also sensor augmentation, low-glucose suspend, predictive
// suspend, open and hybrid closed loop): older releases kept one field per
// row, the release one per side.
Fields technique_fields(bool bolus_calculator_only) {
    // Each pair holds the older field name and the stem of the two newer ones. bolrech has to stay
    // first, because the short form of the list ends after the first entry.
    const std::vector<std::pair<std::string, std::string>> features = {
        {"bolrech", "bolr"}, {"sup", "sup"}, {"lgs", "lgs"}, {"plgs", "plgs"}, {"oaps", "oaps"}, {"hybr_cl", "hybr"}};
    Fields fields;
    for (const auto& [old_field, side] : features) {
        // Adds the older field and then its two sides, for example bolrech, bolr_b, bolr_e. Old
        // and new columns stand side by side, so a table with this structure can hold either form.
        fields.insert(fields.end(), {L(old_field), L(side + "_b"), L(side + "_e")});
        // ict gets only these three fields; pumpe and minimalins run through all six features and
        // get 18.
        if (bolus_calculator_only) break;
    }
    return fields;
}

// The visit's insulin summary of one side: units, types, carbohydrates at
// seven hours, totals. The premix table carries the carbohydrate part
// under the same names.
Fields carbohydrates(const std::string& side) {
    Fields fields;
    // For side "b" this gives b_be07 to b_be20, each up to 99.9. The hours are text so that the
    // leading zero of 07 and 09 stays in the name.
    for (const char* hour : {"07", "09", "10", "12", "15", "18", "20"}) fields.push_back(N(side + "_be" + hour, 4, 1));
    // The total is one digit wider than the single values: seven times 99.9 is 699.3, which fits
    // its limit of 999.9. minimalins has the same totals without the hours and lists them itself,
    // so a change of width has to be made there as well.
    return fields + Fields{N(side + "_ges_be", 5, 1), N(side + "_ges_kal", 5)};
}
// Gives verlauf 52 columns: 18 doses, 18 insulin types, nine carbohydrate fields for each side and
// seven single fields. mischins shares the carbohydrate names because it calls the same helper.
Fields insulin_summary() {
    Fields fields;
    // The names are written out because they follow no common pattern: one group is numbered 2 to
    // 5, the other ends in mo, mi, ab and sp. per_slot() cannot produce them.
    for (const char* name : {"k_a_s2", "k_a_l2", "k_a_s3", "k_a_l3", "k_a_s4", "k_a_l4", "k_a_s5", "k_a_l5",
                             "emth_s_mo", "emth_l_mo", "emth_s_mi", "emth_l_mi", "emth_s_ab", "emth_l_ab",
                             "emth_s_sp", "emth_l_sp", "wi_d_b", "wi_d_e"})
        fields.push_back(dose(name));
    // A loop of its own, since these are character fields of width 3 and not numbers. Names such
    // as altk_abend use all ten characters available, so nothing can be appended to them.
    for (const char* name : {"altk_morg", "altk_mitt", "altk_abend", "altk_spat", "typk_morg", "typk_mitt",
                             "typk_abend", "typk_spat", "alte_morg", "alte_mitt", "alte_abend", "alte_spat",
                             "type_morg", "type_mitt", "type_abend", "type_spat", "wi_a_b", "wi_a_e"})
        fields.push_back(insulin_type(name));
    // The side letters passed here become the prefix of the names, b_ and e_, whereas the meal
    // slot fields carry the side at the end.
    return fields + carbohydrates("b") + carbohydrates("e") +
           Fields{N("k_a_kfa", 3), N("emth_fakto", 3), C("smrtpn_b", 1), C("smrtpn_e", 1), C("pumpe", 1),
                  C("ins_abw", 1), C("dosausl", 1)};
}
// A basal-rate profile: 48 half-hour rates and the interval marker.
Fields basal_rates() {
    Fields fields = {N("intervall", 2)};
    // Counts from 1 and without leading zeros, so the columns run bas_1 to bas_48 and there is no
    // bas_0 or bas_01. 48 half hours make a full day. Each rate goes up to 99.99. basalb and
    // basale both use this list, which keeps the two sides alike column by column.
    for (int i = 1; i <= 48; ++i) fields.push_back(N("bas_" + std::to_string(i), 5, 2));
    return fields;
}

// Examinations, medication and photos: the fields the visit records, the
// medication, the trainings and the foot examinations carry for them.
const Fields visit_examination_fields = {D("aug_dat"), D("blind_dat"), N("aug_dia_l", 2), N("aug_dia_r", 2),
                                         C("med_insuff", 40)};
// medikat appends these behind its own columns, so they come last in its records. med_bish is the
// one logical field among them; the others are text.
const Fields medication_fields = {C("lip_chol", 1), C("lip_statin", 1), C("gli_repa", 1), L("med_bish"),
                                  C("ins_sonst", 40)};
// schuldat stands beside the auf_dat of the visit key, so a training's date is recorded apart from
// that of the visit it belongs to.
const Fields training_fields = {D("schuldat"), N("sch_nicht", 2)};
// The widths match the table fotos, 120 for the path and 8 for the number, so values taken from
// there fit uncut. Whoever widens foto_pfad or foto_id should widen these too.
const Fields foot_photo_fields = {C("pfad_re", 120), C("pfad_li", 120), N("fotoidre", 8), N("fotoidli", 8)};
// The empty clause allows several records per patient, as verwandt and nox_arzt_stamm need.
// diabetik has a tag of the same name but with UNIQUE, and therefore does not use this one.
const TagRow by_patient = {"pat_nr", "pat_nr", ""};

// Each entry gives name, home, fields and tags; an empty tag list means the table adds nothing to
// the index rows. The order here is the order in which files are written and index rows appear.
// Names have to be unique, because release_table() returns the first match and delivered_rows()
// picks the content by name alone.
std::vector<TableDef> build() {
    // Numbers of patients, doctors and relatives are six digits wide throughout, and the keys
    // depend on it. The tag bez of diab_verw computes pat_nr*1000000+verw_nr, so patient 12 with
    // relative 34 gives 12000034; as verw_nr stays below 1000000, two different pairs cannot meet
    // in one key. A wider verw_nr would break that, and a wider pat_nr would no longer fit
    // str(pat_nr,6). In freiins the tag doppel includes the time, so several entries on one day
    // keep different keys.
    return {
        // ---- data tables (Update\daten\) ------------------------------------
        {"diabetik", Home::Data,
         Fields{N("pat_nr", 6), C("name", 30), C("vorname", 25), D("geb_dat"), C("geschlecht", 1),
          C("strasse", 30), C("plz", 5), C("ort", 30), C("telefon", 20), C("diab_typ", 2),
          D("manif_dat"), C("dmp", 20), C("status", 20), C("oraldatfuz", 1), C("diadatfuz", 1),
          C("insdatfuz", 1), C("landvater", 3), C("landmutter", 3), C("landkind", 3),
          C("mitglied", 20), N("grad_behin", 4), N("checkval", 10), C("kasse", 40),
          C("kasse_str", 30), N("kasse_plz", 5), C("kasse_ort", 30), N("k_id", 6), N("a_id", 6),
          L("zoliakie"), N("geb_lange", 4, 1), C("signatur", 10), M("bemerkung")} + doctor_columns("1") +
             doctor_columns("2") +
             Fields{C("betrarzt", 40), N("ba_id", 6), N("vaterseit", 4), N("mutterseit", 4), N("kindseit", 4)},
         {{"pat_nr", "pat_nr", "UNIQUE"}, {"name", "upper(name+vorname)", ""}}},
        {"verlauf", Home::Data,
         visit_key +
             Fields{C("art", 1), C("name", 30), C("vorname", 25), C("signatur", 10), L("manifest"),
                    C("auf_grund", 40), C("fuse_unt", 1), C("art_bis", 1), C("art_emp", 1),
                    C("anz_injb", 3), C("anz_inje", 3), N("gewicht", 5, 1), N("groesse", 3),
                    N("hba1c", 4, 1), N("bz", 5), N("nuchtern", 5), N("rr_sys", 3), N("rr_dia", 3),
                    C("einh_be", 10), C("praep", 30), C("e_praep", 30), C("med_sulfon", 1), C("med_biguan", 1), C("med_glin", 1),
                    C("med_sglt2", 1), C("med_inkret", 1), N("sym_dau", 5, 1), C("sympdau", 5),
                    C("bish_pen", 1), C("emth_pen", 1), L("pen_b"), L("pen_e"), C("spritz_unt", 1),
                    L("spr_norm"), L("spr_nnor"), L("spr_hyp"), L("spr_atr"), L("spr_entz"),
                    L("spr_haem"), L("noinsulin"), L("noinsuline"), C("wbf_a1", 60),
                    C("wbf_a2", 60), C("akut_krank", 60), M("kommentar"), M("ind_anam"),
                    C("ak_frei", 10), C("med_frei", 1), C("med_sd", 1)} +
             insulin_summary() + laboratory_visit_fields() + visit_examination_fields,
         {by_visit, {"doppel", "str(pat_nr,6)+dtos(auf_dat)+art", ""}}},
        // Inpatient findings beside the visit records, record n to record n;
        // it shares its first fields with the legacy table stat1.
        {"verlauf2", Home::Data,
         visit_key + Fields{C("signatur", 10), N("c_pep", 6, 2), C("grund", 40), N("ph", 5, 2), N("kalium", 4, 1),
                            C("name", 30), C("vorname", 25)},
         {by_visit}},
        // Structure quality of the clinic, one record per survey date.
        {"struktur", Home::Data,
         {D("auf_dat"), C("institut", 60), C("anerk_erw", 1), C("anerk_typ2", 1), C("anerk_spp", 1),
          C("qz_akd", 1), C("qz_fqsd", 1), C("int_ddg_a", 3), C("int_ddg_s", 3), C("ber_ddg_a", 3),
          C("ber_ddg_s", 3), C("diet_ass_a", 3), C("diet_ass_s", 3), C("diab_ass_a", 3),
          C("diab_ass_s", 3), C("psych_a", 3), C("psych_s", 3), C("sozarb_a", 3), C("sozarb_s", 3),
          C("sozpaed_a", 3), C("sozpaed_s", 3), C("podo_a", 3), C("podo_s", 3), C("signatur", 10),
          C("schul_ei_a", 1), C("schul_ei_s", 1), C("schul_gi_a", 1), C("schul_gi_s", 1),
          C("ambulant", 1), C("tel24", 1), C("rechtgrdl", 60), C("teil_dmp1", 1), C("teil_dmp2", 1)},
         {{"auf_dat", "dtos(auf_dat)", ""}}},
        {"schulung", Home::Data,
         visit_key + Fields{C("mitglied", 20), C("kurs", 30), C("signatur", 10)} + training_fields, {by_visit}},
        {"kostentraeger", Home::Data,
         {N("k_id", 6), C("k_name", 40), C("k_strasse", 30), C("k_plz", 5), C("k_ort", 30)},
         {{"k_id", "k_id", ""}}},
        {"nox_arzt", Home::Data,
         {N("a_id", 6), C("a_anrede", 10), C("a_titel", 20), C("a_nname", 30), C("a_vorname", 25),
          C("a_strasse", 30), C("a_plz", 10), C("a_ort", 30), C("a_tel", 20), C("a_fax", 20), C("a_land", 3)},
         {{"a_id", "a_id", ""}}},
        {"betr_arzt", Home::Data, {N("ba_id", 6), C("ba_name", 40), C("signatur", 10)}, {{"ba_id", "ba_id", ""}}},
        {"nox_arzt_stamm", Home::Data, {N("pat_nr", 6), N("a_id", 6), C("funktion", 20)},
         {by_patient, {"a_id", "a_id", ""}}},
        {"medikat", Home::Data,
         visit_key + patient_copy + Fields{C("praep", 40), C("dosis", 20), C("einnahme", 30), C("sd_lthyrox", 1)} +
             medication_fields,
         {by_visit}},
        {"verwandt", Home::Data,
         {N("pat_nr", 6), N("pat_nr_2", 6), N("pat_nr_3", 6), C("name", 30), C("vorname", 25),
          C("ver_name", 30), C("ver_vornam", 25), D("ver_geburt"), C("ver_gesch", 1), C("ver_relat", 20),
          C("ver_hypert", 1), C("ver_lipid", 1), N("ver_menarc", 2), C("ver_krankh", 60), C("ver_dmtyp1", 1),
          C("ver_dmtyp2", 1), D("auf_dat"), C("ver_medika", 40), N("ver_grose", 3), N("ver_gewich", 5, 1),
          C("ver_artgg", 10), N("ver_rr_sys", 3), N("ver_rr_dia", 3), N("ver_rr_mad", 3), C("ver_ica", 10),
          C("ver_insa", 10), C("ver_gad", 10), C("ver_ia2", 10)},
         {by_patient}},
        {"verw_stamm", Home::Data,
         {N("verw_nr", 6), C("ver_name", 30), C("ver_vornam", 25), C("geschl", 1), D("geb_dat"),
          C("gebdatfuz", 1), L("hypertonie"), L("hyperlipid"), N("men_alter", 2), C("chronkrank", 60),
          C("diab_typ", 2), C("signatur", 10)},
         {{"verw_nr", "verw_nr", ""}}},
        {"diab_verw", Home::Data,
         {N("pat_nr", 6), N("verw_nr", 6), C("beziehung", 20), L("intern"), C("signatur", 10)},
         {{"bez", "pat_nr*1000000+verw_nr", ""}, {"schluessel", "str(pat_nr,6)+str(verw_nr,6)+iif(intern,'1','0')", ""}}},
        {"verw_verlauf", Home::Data,
         {N("verw_nr", 6), D("auf_dat"), C("medikament", 40), N("gros", 3), N("gew", 5, 1), C("artgg", 10),
          N("rrsys", 3), N("rrdia", 3), N("mad", 3), C("ak_ica", 10), C("ak_insulin", 10), C("ak_gad", 10),
          C("ak_ia2", 10), C("signatur", 10)},
         {{"auf_dat", "str(verw_nr,6)+dtos(auf_dat)", ""}}},
        {"cgms", Home::Data,
         visit_key + Fields{C("tir", 6), C("nied_gluk", 6), C("snied_gluk", 6), C("znied_gl", 6), C("hoch_gl", 6),
                            N("rech_gln", 1), N("rech_gl", 1), N("mittelwert", 7, 2), C("indikation", 30),
                            C("geraet", 40)},
         {by_visit}},
        {"cgmszuord", Home::Data, {N("pat_nr", 6), C("dateiname", 20)}, {{"dateiname", "dateiname", ""}}},
        {"stat3", Home::Data, visit_key + Fields{N("tag", 3), C("typ_spat", 3), C("alt_spat", 3)},
         {by_visit}},
        {"schwange", Home::Data, visit_key + Fields{N("ssw", 2), L("misbild")}, {by_visit}},
        {"vincent", Home::Data,
         visit_key + Fields{N("grose", 3), N("nuchtern", 5), C("fuse_jn", 1)}, {by_visit}},
        {"teste", Home::Data,
         {N("pat_nr", 6), D("tes_dat"), D("auf_dat"), C("test", 30), C("ergebnis", 30)},
         {by_visit}},
        {"rrlang", Home::Data,
         visit_key + Fields{D("rr24_dat"), N("rr_sys_mw", 3), N("rr_dia_mw", 3)}, {by_visit}},
        {"aenderng", Home::Data,
         visit_key + Fields{C("datei", 20), C("feldname", 10), C("alterwert", 60), C("version", 10), D("aenddate")},
         {by_visit}},
        {"mischins", Home::Data,
         visit_key + patient_copy +
             Fields{N("bimorgens", 5, 1), N("bimittags", 5, 1), N("biabends", 5, 1),
                    N("bispaet", 5, 1), N("bmmorgens", 3), N("bmmittags", 3), N("bmabends", 3),
                    N("bmspaet", 3), N("eimorgens", 5, 1), N("eimittags", 5, 1),
                    N("eiabends", 5, 1), N("eispaet", 5, 1), N("emmorgens", 3), N("emmittags", 3),
                    N("emabends", 3), N("emspaet", 3), N("bkorrfakt", 3), N("ekorrfakt", 3),
                    C("bish_pen", 1), C("emth_pen", 1), C("smrtpn_b", 1), C("smrtpn_e", 1),
                    C("ins_abw", 1)} +
             carbohydrates("b") + carbohydrates("e"),
         {by_visit}},
        {"ict", Home::Data,
         visit_key + patient_copy + per_slot({"ebe_", "dbe_", "kfa_", "verz_"}, dose) +
             per_slot({"typa_", "typk_"}, insulin_type) + per_slot({"gkh_"}, grams) +
             Fields{L("rechnegkh"), N("gkal_b", 5), N("gkal_e", 5), C("praep_b", 30), C("praep_e", 30),
                    C("bish_pen", 1), C("emth_pen", 1), C("ins_abw", 1)} +
             technique_fields(true),
         {by_visit}},
        {"pumpe", Home::Data,
         visit_key + patient_copy + per_slot({"ebe_", "dbe_", "kfa_"}, dose) + per_slot({"gkh_"}, grams) +
             Fields{N("basal_b", 5, 1), N("basal_e", 5, 1), C("typa_bis", 3), C("typa_em", 3),
                    L("rechnegkh"), N("gkal_b", 5), N("gkal_e", 5), C("praep_b", 30), C("praep_e", 30),
                    C("dosausl", 1), C("ins_abw", 1)} +
             technique_fields(false),
         {by_visit}},
        {"freiins", Home::Data,
         {N("pat_nr", 6), D("datum"), T("auf_dat"), C("vorname", 25), C("name", 30),
          C("signatur", 10), C("bis_empf", 1), N("edos", 5, 1), N("ebe", 5, 1), N("dbe", 5, 1),
          N("verz", 5, 1), C("typa", 3), C("typk", 3)},
         {{"auf_dat", "str(pat_nr,6)+dtos(datum)", ""},
          {"doppel", "str(pat_nr,6)+dtos(datum)+bis_empf+ttoc(auf_dat,1)", ""}}},
        {"minimalins", Home::Data,
         visit_key + patient_copy +
             Fields{N("b_ges_be", 5, 1), N("b_ges_kal", 5), N("b_ges_alt", 5, 1), N("b_ges_verz", 5, 1),
                    C("b_typ_alt", 3), C("b_typ_verz", 3), C("b_praep", 30), L("b_pumpe"),
                    N("e_ges_be", 5, 1), N("e_ges_kal", 5), N("e_ges_alt", 5, 1), N("e_ges_verz", 5, 1),
                    C("e_typ_alt", 3), C("e_typ_verz", 3), C("e_praep", 30), C("ins_abw", 1),
                    C("dosausl", 1)} +
             technique_fields(false),
         {by_visit}},
        {"basalb", Home::Data, visit_key + basal_rates(), {by_visit}},
        {"basale", Home::Data, visit_key + basal_rates(), {by_visit}},
        {"fussdoku", Home::Data,
         visit_key + Fields{L("ulkus"), L("amputat"), C("wagner", 1), M("befund"), N("laesion", 1),
                            C("diagnosen", 40)} + foot_photo_fields,
         {by_visit}},
        {"vaskul", Home::Data,
         visit_key + Fields{L("pavk"), N("abi_re", 4, 2), N("abi_li", 4, 2), C("puls_re", 10), C("puls_li", 10),
                            N("ratio_re", 4, 2), N("ratio_li", 4, 2)},
         {by_visit}},
        {"version", Home::Data, {C("version", 10), D("erstelldat"), D("auf_dat")}, {}},

        // ---- examination tables and photos ------------------------------------
        {"augenbef", Home::Data,
         visit_key + patient_copy + Fields{D("aug_dat"), D("blind_dat"), N("aug_dia_l", 2), N("aug_dia_r", 2)},
         {by_visit}},
        {"aktschw", Home::Data,
         visit_key + patient_copy +
             Fields{N("normal", 2), N("aborte", 2), N("misbild", 2), N("peri_tod", 2), N("g_woche", 2),
                    N("geburtsgew", 4), C("fehlgeburt", 1), N("f_woche", 2), C("totgeburt", 1), N("t_woche", 2),
                    C("abbruch", 1), N("a_woche", 2), C("schw_ende", 1)},
         {by_visit}},
        {"coping", Home::Data, visit_key + Fields{D("cop_dat"), N("coping", 3), C("who5_ges", 3)}, {by_visit}},
        {"gehirn", Home::Data,
         visit_key + Fields{D("zent_tiadt"), C("tia_fuzz", 1), D("zent_pridt"), C("prind_fuzz", 1), D("zent_insdt"),
                            C("insul_fuzz", 1)},
         {by_visit}},
        {"herz", Home::Data,
         visit_key + Fields{N("ergo_maxrr", 3), N("ergo_sysrr", 3), N("ergo_diarr", 3), N("ergo_rrsys", 3),
                            N("ergo_rrdia", 3), N("ergo_puls", 3)},
         {by_visit}},
        {"neuropat", Home::Data,
         visit_key + Fields{C("nss_loka", 1), L("nss_fuss"), L("nss_unts"), L("nss_and")}, {by_visit}},
        {"psychsoz", Home::Data, visit_key + Fields{N("substanz", 2)}, {by_visit}},
        {"inklusion", Home::Data, visit_key + patient_copy + Fields{N("grad_behin", 4)}, {by_visit}},
        {"mitbetr", Home::Data,
         visit_key + Fields{N("anfangsber", 1), N("diagnostik", 1), N("dauerbetr", 1), N("therapie", 1), D("start"),
                            C("startfuz", 1), D("ende"), C("endefuz", 1), D("team_s"), C("team_sf", 1), D("team_b"),
                            C("team_bf", 1), L("team_a"), D("richt_s"), C("richt_sf", 1), D("richt_b"),
                            C("richt_bf", 1), L("richt_a")},
         {by_visit}},
        {"fotos", Home::Data,
         {N("foto_id", 8), N("pat_nr", 6), D("auf_dat"), C("signatur", 10), C("foto_pfad", 120), C("foto_name", 40),
          C("bemerkung", 60), N("art", 2)},
         {by_visit}},

        // ---- sensor table structure (Update\daten\zusatz\) -------------------
        {"cgmsmesswert", Home::Sensor,
         {N("pat_nr", 6), D("auf_dat"), C("signatur", 10), N("wert", 5), L("scan"), T("zeitpunkt"), C("geraet", 30),
          C("ereignis", 20), M("notiz")},
         {}},

        // ---- release-owned system files (Update\daten\system, ddg, statist) --
        {"indices", Home::ReleaseSystem,
         {C("datei", 60), C("indexname", 10), C("ausdruck", 120), C("desc", 60)}, {}},
        {"licence", Home::ReleaseSystem, {C("version", 10), D("erstelldat"), N("plaetze", 3)}, {}},
        {"insmisch", Home::ReleaseSystem,
         {N("key", 3), C("name", 30), N("altanteil", 3), C("kurzart", 15), C("langart", 15)},
         {{"key", "key", ""}}},
        {"insultyp", Home::ReleaseSystem, {C("art", 15), C("key", 3), L("analog")}, {}},
        {"einheitparms", Home::ReleaseSystem,
         {C("parameter", 10), C("einheit", 10), N("faktor", 8, 2)}, {}},
        {"checkthe", Home::ReleaseSystem,
         {C("art", 10), C("feld", 10), C("typ", 1), C("ther", 4), L("standard")},
         {{"art", "art", ""}}},
        {"abdicabl", Home::ReleaseSystem,
         {C("feldname", 10), C("maske", 20), N("kontextkey", 6), L("grdruck"), N("grkey", 6)}, {}},
        {"tabellen_import", Home::ReleaseSystem, {C("tabelle", 20)}, {}},
        {"ddgexport", Home::ReleaseDdg, {C("feld", 10), C("bez", 40), L("pflicht")}, {}},
        {"statvorl", Home::ReleaseStatist, {N("st_id", 6), C("bez", 40), C("ausdruck", 120)}, {}},

        // ---- delivered settings tables (Update\sysextra\) --------------------
        {"diction", Home::Settings,
         {C("signatur", 10), C("klinname", 40), C("klinplz", 5), C("klinort", 30), C("land", 3),
          L("zsweet"), L("zmininsuli"), N("crypt", 1), C("hplaser", 40), C("hl7fxpverl", 20),
          C("hl7fxp", 20), C("zp_sicher", 20), C("adr_ausr", 1), C("expdir_m", 80),
          C("arzexpdir", 80), N("hoehekopf", 5, 1), C("ab_layout", 1), C("ab_exp", 1),
          L("abdataold"), L("list_user"), C("r_rech_gkh", 1), L("rechnegkh"), C("stdtermart", 1),
          C("texteditor", 60), C("sdstabelle", 40), C("sdsgewicht", 1), C("sdsgrose", 1),
          L("statuber"), C("sicherpfad", 80), N("saveperiod", 3), C("ddocdir", 80),
          C("art_brief", 20), C("zus_prof", 30), C("zus_prof2", 30), C("zus_prof3", 30),
          C("ak_frei", 20), C("med_frei", 20)},
         {}},
        {"login", Home::Settings,
         {C("nutzer", 20), C("passwd", 20), C("pwhash", 32), L("nutzerrech"), L("eingeschra")},
         {{"nutzer", "upper(nutzer)", ""}}},
        {"loginerr", Home::Settings, {C("nutzer", 20), T("zeit"), N("anzahl", 3)}, {}},
        {"update_schritte", Home::Settings, {C("bez", 25)}, {}},
        {"maxpat", Home::Settings,
         {N("maxpat", 8), N("maxarzt", 8), N("maxba", 8), N("maxverw", 8), N("maxem", 8),
          N("maxemr", 8), N("maxeme", 8), N("maxabv", 8), N("maxtbs", 8), N("maxlab", 8),
          N("maxkost", 8), N("maxfoto", 8)},
         {}},
        {"einheitdef", Home::Settings,
         {D("datum"), C("param", 10), C("einheit", 15), C("stellen", 8), N("ug", 8, 2),
          N("og", 8, 2), C("signatur", 10)},
         {}},
        {"sdshba1c", Home::Settings,
         {D("datum"), N("alter", 3), C("geschl", 1), N("mittel", 5, 2), N("sd", 5, 2)}, {}},
        {"hl7ident", Home::Settings, {C("nox_ident", 10), C("lab_ident", 20), C("bez", 40), C("kennart", 5)}, {}},
        {"import_einstell", Home::Settings,
         {C("art", 10), N("zeitraum", 3), L("loesch"), N("verarbeit", 1), L("protanzeig"),
          C("pfad", 80)},
         {}},
        {"watchdog", Home::Settings,
         {N("wd_id", 6), C("regelname", 40), L("aktiv"), C("bedingung", 120)}, {}},
        {"dispense", Home::Settings,
         {N("schluessel", 6), C("feldname", 10), C("maske", 20), C("text", 60)}, {}},
        {"em_tabdef", Home::Settings, {N("em_id", 6), C("em_tab_nam", 20), C("beschrift", 40)}, {}},
        {"em_reiterdef", Home::Settings,
         {N("emr_id", 6), N("reihfolg", 3), C("beschrift", 40), N("spalten", 3), N("zeilen", 3),
          N("em_id", 6)},
         {}},
        {"em_element", Home::Settings,
         {N("eme_id", 6), N("em_id", 6), N("reit_id", 6), C("beschrift", 60), C("feldname", 10),
          C("klasse", 10), N("vk", 3), N("nk", 2), N("spalte", 3), N("zeile", 3), M("opt_auswah"),
          C("opt_einh", 20), C("opt_rechn", 120)},
         {}},
        {"zus_profile", Home::Settings, {N("id_profil", 2), C("bezeich", 30)}, {}},
        {"zus_felder", Home::Settings,
         {N("schluessel", 6), N("id_profil", 2), N("position", 3), C("trenner", 3)}, {}},
        {"zus_filt", Home::Settings,
         {N("schluessel", 6), C("header", 30), N("position", 3), C("trenner", 3),
          N("position2", 3), C("trenner2", 3), N("position3", 3), C("trenner3", 3)},
         {}},
        {"gr_profile", Home::Settings, {N("gp_id", 6), C("bez", 40)}, {}},
        {"gr_profile_graf", Home::Settings,
         {N("gp_id", 6), N("schluessel", 6), C("feldname", 10), C("farbe", 10)}, {}},
        {"serienbriefe", Home::Settings, {N("sb_id", 6), C("bezeich", 40), M("inhalt")}, {}},
        {"umlaute", Home::Settings, {C("feldname", 10), C("art", 5), C("sonzeich", 5)}, {}},
        {"textbau", Home::Settings, {N("tb_id", 6), C("baustein", 40), M("inhalt"), C("kontext", 20)}, {}},
        {"nox_docvorlagen", Home::Settings,
         {N("vrl_id", 6), C("vrlpfad", 120), C("vrlname", 60), N("reihfolg", 4), C("zielprog", 3),
          L("geloescht")},
         {}},
        {"import_bdtverl", Home::Settings,
         {C("kennung", 4), C("parameter", 20), C("einheit", 10), C("noxident", 10), C("noxbez", 40),
          C("trenner", 3)},
         {}},
        {"registry", Home::Settings, {C("item", 10), C("val", 254)}, {}},

        // ---- further delivered tables (Update\sysextra\temp\) ----------------
        {"statistik", Home::SettingsTemp, {N("st_id", 6), C("bez", 40)}, {}},
        {"statistik_felder", Home::SettingsTemp, {N("st_id", 6), C("tabelle", 20), C("feld", 10)}, {}},
        {"statistik_kategorien", Home::SettingsTemp, {N("kat_id", 6), C("bez", 40)}, {}},
        {"statistik_tabellen", Home::SettingsTemp, {N("st_id", 6), C("tabelle", 20)}, {}},
    };
}

}  // namespace

// The path is relative to Update and uses backslashes; write_release() passes it through below()
// to get a real folder.
std::string TableDef::release_folder() const {
    // There is no default branch, so a compiler that checks enum switches can point out a home
    // added later without a folder.
    switch (home) {
        case Home::Data: return "daten";
        // The sensor structure is delivered in zusatz but belongs to cgms in a data directory, so
        // the two folder functions must not be exchanged for each other.
        case Home::Sensor: return "daten\\zusatz";
        case Home::ReleaseSystem: return "daten\\system";
        case Home::ReleaseDdg: return "daten\\ddg";
        case Home::ReleaseStatist: return "daten\\statist";
        case Home::Settings: return "sysextra";
        case Home::SettingsTemp: return "sysextra\\temp";
    }
    // Reached only if home matches no case; the empty path would then mean the Update folder
    // itself.
    return {};
}

// Where the table lies in a data directory, as opposed to where the release delivers it. Several
// release folders lead to one folder here.
std::string TableDef::data_folder() const {
    switch (home) {
        // Empty stands for the data directory itself; data_path() tests for this to leave out the
        // separator.
        case Home::Data: return "";
        case Home::Sensor: return "cgms";
        case Home::ReleaseDdg: return "ddg";
        case Home::ReleaseStatist: return "statist";
        // The release keeps its own system files apart from the delivered settings, but both end
        // up in system: insmisch comes from daten\system and login from sysextra. Tables of these
        // three homes therefore must not share a name.
        case Home::ReleaseSystem:
        case Home::Settings:
        case Home::SettingsTemp: return "system";
    }
    return {};
}

std::string TableDef::data_path() const {
    std::string folder = data_folder();
    // Without the test for an empty folder, diabetik would become \diabetik.dbf instead of
    // diabetik.dbf. insmisch gives system\insmisch.dbf. The backslash is written on every
    // platform, since this text goes into the index rows and is not used here to open a file.
    return (folder.empty() ? "" : folder + "\\") + name + ".dbf";
}

// The vector is never changed after it is built, so references to it and to its tables stay valid
// while the program runs.
const std::vector<TableDef>& release_tables() {
    // Built on the first call, and only once even if several threads arrive together. The first
    // call must not come from the initialisation of a global in another source file, because
    // visit_key and the other shared groups of this file might not exist yet at that moment.
    static const std::vector<TableDef> tables = [] {
        std::vector<TableDef> all = build();
        // The laboratory tables are added last, so they follow all entries of build() wherever the
        // list is walked in order.
        for (TableDef& t : laboratory_tables()) all.push_back(std::move(t));
        return all;
    }();
    return tables;
}

const TableDef& release_table(std::string_view name) {
    for (const auto& t : release_tables())
        if (t.name == name) return t;
    // An unknown name ends in an exception that carries the name, so callers need no check for a
    // missing result.
    throw std::out_of_range("no demo table " + std::string(name));
}

}  // namespace noxdemo
