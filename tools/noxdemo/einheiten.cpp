#include "einheiten.h"

#include <string>
#include <utility>

#include "xbase/table.h"

namespace noxdemo {

namespace fs = std::filesystem;
using xbase::Date;
using xbase::FieldDef;
using xbase::Value;

namespace {

FieldDef C(std::string name, uint16_t width) { return xbase::char_field(std::move(name), width); }
FieldDef N(std::string name, uint16_t width, uint8_t dec = 0) { return xbase::numeric_field(std::move(name), width, dec); }
FieldDef D(std::string name) { return xbase::date_field(std::move(name)); }

const Date marker = Date::from_ymd(1901, 1, 1);
// The day the clinics changed their blood glucose unit to mmol/l.
const Date glucose_change = Date::from_ymd(2015, 3, 1);

const TagRow by_visit = {"auf_dat", "str(pat_nr,6)+dtos(auf_dat)", ""};

// ---- The clinic's units in the older form ------------------------------------

// One definition date of the legacy wide table: unit, mask and limits per
// parameter, in the columns parameter, "p"/"u"/"g" + stem.
struct LegacyUnit {
    const char* param;
    const char* einheit;
    const char* stellen;
    double ug, og;
};

const LegacyUnit legacy_units[] = {
    {"bz", "mg/dl", "999", 20, 600},       {"uz", "mg/dl", "999", 0, 1000},   {"chol", "mg/dl", "999", 50, 500},
    {"chol_ldl", "", "", 20, 300},         {"chol_hdl", "", "", 10, 150},     {"tg", "", "", 20, 2000},
    {"hba1c", "%", "99.9", 0, 20},         {"krea", "mg/dl", "9.99", 0.1, 15}, {"c_pep", "ng/ml", "9.99", 0, 20},
    {"urin_album", "mg/l", "9999", 0, 3000}, {"be", "KHE", "", 0, 0},          {"sport_woch", "h", "99", 0, 0},
    {"ak_gad", "U/ml", "999", 0, 999}};

std::string stem(const std::string& param) { return param.size() >= 10 ? param.substr(0, 9) : param; }

// The columns of the legacy table for the parameters above.
std::vector<FieldDef> legacy_fields() {
    std::vector<FieldDef> fields = {D("datum"), C("time", 8), C("signatur", 10)};
    for (const LegacyUnit& u : legacy_units) {
        const std::string p = u.param, s = stem(p);
        if (p == "chol_ldl" || p == "chol_hdl" || p == "tg") {
            fields.push_back(N("u" + s, 8, 2));
            fields.push_back(N("g" + s, 8, 2));
            continue;
        }
        fields.push_back(C(p, 10));
        if (p == "be") continue;
        fields.push_back(C("p" + s, 8));
        if (p != "sport_woch" && p != "hba1c") fields.push_back(N("u" + s, 8, 2));
        if (p != "sport_woch") fields.push_back(N("g" + s, 8, 2));
    }
    return fields;
}

Row legacy_row(Date datum, const char* time, const std::string& signature, const char* glucose_unit) {
    Row row = {{"datum", datum}, {"time", time}, {"signatur", signature}};
    for (const LegacyUnit& u : legacy_units) {
        const std::string p = u.param, s = stem(p);
        if (!std::string(u.einheit).empty()) row.emplace_back(p, p == "bz" ? glucose_unit : u.einheit);
        if (!std::string(u.stellen).empty()) row.emplace_back("p" + s, u.stellen);
        if (u.ug) row.emplace_back("u" + s, u.ug);
        if (u.og) row.emplace_back("g" + s, u.og);
    }
    return row;
}

// The wide table of an older release instead of einheitdef: two definition
// dates, the later one entered twice (the entry of 08:10 was corrected at
// 14:35 the same day), and an undated row that is never converted.
void write_legacy_units(const fs::path& system, const std::string& signature) {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) fs::remove(system / (std::string("einheitdef") + ext));
    auto t = xbase::Table::create(system / "einheit.dbf", {.fields = legacy_fields()});
    t.append(legacy_row(Date::from_ymd(2012, 1, 1), "09:00:00", signature, "mg/dl"));
    t.append(legacy_row(glucose_change, "08:10:00", signature, "mg/dL"));
    t.append(legacy_row(glucose_change, "14:35:00", signature, "mmol/l"));
    t.append(legacy_row(Date(), "", signature, "mg/dl"));
}

// einheitdef as an older release and the clinic left it, beside the
// delivered definitions and the change of blood glucose to mmol/l written
// with the clinic's tables: cholesterol fractions in another unit than total
// cholesterol, the old thrombocyte mask, old spellings of the carbohydrate,
// HbA1c and urine albumin units, a mask with a decimal comma and rows
// without signature.
void add_clinic_definitions(const fs::path& system, const std::string& signature) {
    auto einheitdef = xbase::Table::open(system / "einheitdef.dbf");
    auto def = [&](const char* param, const char* einheit, const char* stellen, bool signed_ = true) {
        Row row = {{"datum", glucose_change}, {"param", param}, {"einheit", einheit}, {"stellen", stellen}};
        if (signed_) row.emplace_back("signatur", signature);
        einheitdef.append(row);
    };
    def("chol", "mg/dl", "999");
    def("chol_xdl", "mg/dl", "999");
    def("choltyp", "HDL", "");
    def("chol_hdl", "mmol/l", "9,9");
    def("chol_ldl", "mmol/l", "9,9");
    def("tg", "mg/dl", "9999");
    def("thrombo", "10^9/l", "99.9", false);
    def("be", "KHE", "99.9", false);
    def("hba1c", "MMOL/MOL", "999");
    def("urin_album", "mg/mmolkre", "999.9");
}

// HbA1c reference values entered twice for one date.
void write_reference_duplicates(const fs::path& system) {
    write_table(system / "sdshba1c.dbf", release_table("sdshba1c"), Form::Older,
                {{{"datum", marker}, {"alter", 6}, {"geschl", "m"}, {"mittel", 5.2}, {"sd", 0.3}},
                 {{"datum", Date::from_ymd(2018, 4, 1)}, {"alter", 10}, {"geschl", "w"}, {"mittel", 5.3}, {"sd", 0.3}},
                 {{"datum", Date::from_ymd(2018, 4, 1)}, {"alter", 10}, {"geschl", "w"}, {"mittel", 5.4}, {"sd", 0.3}}});
}

// ---- Values that depend on the units -----------------------------------------


// Cholesterol with the directly measured fraction of older releases, all in
// mg/dl; C-peptide of inpatient stays in stat1; urine albumin in its old field.
void visit_values(xbase::Table& verlauf, Random& rnd, std::vector<Row>& stat1, std::vector<Row>& ualbumin) {
    for (xbase::Record besuch : verlauf.records()) {
        if (besuch.deleted() || !rnd.chance(0.4)) continue;
        const Date datum = besuch.date("auf_dat");
        const int xdl = rnd.between(35, 80);
        besuch.set({{"chol", rnd.between(150, 280)}, {"chol_xdl", xdl}, {"tg", rnd.between(80, 300)}});
        // Now and then a fraction entered by hand since, which the update keeps.
        if (rnd.chance(0.1)) besuch.set("chol_hdl", xdl + 1);
        const Value pat_nr = besuch.get("pat_nr");
        if (besuch.text("art") == "S" || rnd.chance(0.1))
            stat1.push_back({{"pat_nr", pat_nr}, {"auf_dat", datum}, {"c_pep", rnd.decimal(0.3, 4.5, 2)}});
        if (rnd.chance(0.5))
            ualbumin.push_back({{"pat_nr", pat_nr}, {"auf_dat", datum}, {"signatur", besuch.get("signatur")},
                                {"urin_album", rnd.decimal(2, 250, 1)}});
    }
}

}  // namespace

std::vector<FieldDef> laboratory_visit_fields() {
    std::vector<FieldDef> fields = {N("bz_nuecht", 5), N("ins_nuec", 6, 1), N("ph", 5, 2), N("bikarb_blu", 5, 1),
                                    C("aceton", 10), N("natrium", 5, 1), N("kalium", 4, 1), N("hydrbut", 5, 1),
                                    N("fructo", 5), N("c_pep", 6, 2), N("uz", 5)};
    for (const char* f : {"chol", "chol_xdl", "chol_hdl", "chol_ldl", "tg"}) fields.push_back(N(f, 7, 2));
    for (const char* f : {"sd_t4", "sd_t3", "sd_tsh", "sd_fte", "sd_ft3", "krea", "ecc", "got", "gpt", "ggt"})
        fields.push_back(N(f, 7, 2));
    fields.push_back(N("thrombo", 6, 1));
    for (const char* f : {"ak_gad", "ak_insulin", "ak_ia2", "ak_znt8", "ak_ica", "ak_sd_mak", "ak_sd_tak", "ak_sd_tra",
                          "ak_ttga", "ak_glia_a", "ak_glia_g", "ak_beleg", "ak_nnr"})
        fields.push_back(C(f, 10));
    fields.push_back(C("nr_auftr", 20));
    return fields;
}

std::vector<TableDef> laboratory_tables() {
    const std::vector<FieldDef> key = {N("pat_nr", 6), D("auf_dat"), C("signatur", 10)};
    auto with_key = [&](std::vector<FieldDef> fields) {
        fields.insert(fields.begin(), key.begin(), key.end());
        return fields;
    };
    std::vector<FieldDef> laborz1;
    for (const char* f : {"lpa", "apob", "cys_c", "ery", "leuko", "hb", "hk", "eisen", "ferritin", "transferrn", "crp",
                          "hcy", "harnsaeure", "vit_b12", "vit_d", "ck", "amylase", "lipase"})
        laborz1.push_back(N(f, 8, 2));
    for (const char* f : {"ak_tgaigg", "ak_endom", "ak_igages"}) laborz1.push_back(C(f, 10));
    laborz1.push_back(N("exthbmw", 5, 2));
    laborz1.push_back(N("exthbsd", 5, 2));
    return {
        {"stat1", Home::Data, with_key({N("c_pep", 6, 2), C("grund", 40), N("ph", 5, 2), N("kalium", 4, 1)}),
         {by_visit}},
        {"ualbumin", Home::Data,
         with_key({N("urin_album", 7, 1), N("ua_konz", 7, 1), N("ua_samm", 7, 1), N("ua_acr", 7, 1), C("protein", 10),
                   N("ualfrei", 6, 1), N("nierefrei", 6, 1)}),
         {by_visit}},
        {"laborz1", Home::Data, with_key(laborz1), {by_visit}},
        {"laborunt", Home::Data,
         {N("lab_id", 8), N("pat_nr", 6), D("auf_dat"), C("signatur", 10), N("nuchtern", 5), C("nr_auftr", 20),
          N("exthbmw", 5, 2), N("exthbsd", 5, 2)},
         {by_visit, {"lab_id", "lab_id", ""}}},
        {"laborwerte", Home::Data,
         {N("lab_id", 8), C("laborwert", 10), C("signatur", 10), N("wert_n", 12, 3), C("wert_c", 20), C("zusatz", 1)},
         {{"lab_id", "lab_id", ""}}},
    };
}

std::vector<Row> delivered_laboratory_definitions() {
    std::vector<Row> rows;
    for (auto [param, einheit, stellen] :
         {std::tuple{"chol", "mg/dl", "999"}, {"chol_hdl", "mg/dl", "999"}, {"chol_ldl", "mg/dl", "999"},
          {"tg", "mg/dl", "9999"}, {"lpa", "mg/dl", "999"}, {"thrombo", "10^9/l", "99.9"},
          {"ua_konz", "", "9999"}, {"ua_samm", "", "9999"}, {"ua_acr", "", "999.9"}, {"c_pep", "ng/ml", "9.99"},
          {"sport_woch", "h", "99"}})
        rows.push_back({{"datum", marker}, {"param", param}, {"einheit", einheit}, {"stellen", stellen}});
    return rows;
}

void write_unit_data(const fs::path& dir, const ClinicProfile& clinic, Random rnd) {
    const fs::path system = dir / "system";
    if (clinic.legacy_units) {
        write_legacy_units(system, clinic.signature);
    } else {
        add_clinic_definitions(system, clinic.signature);
        write_reference_duplicates(system);
    }
    std::vector<Row> stat1, ualbumin;
    {
        auto verlauf = xbase::Table::open(dir / "verlauf.dbf");
        visit_values(verlauf, rnd, stat1, ualbumin);
    }
    write_table(dir / "stat1.dbf", release_table("stat1"), Form::Older, stat1);
    write_table(dir / "ualbumin.dbf", release_table("ualbumin"), Form::Older, ualbumin);
}

}  // namespace noxdemo
