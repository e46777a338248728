#include "older_forms.h"

#include "xbase/codepage.h"
#include "xbase/table.h"

namespace noxdemo {

namespace {

using xbase::Date;
using xbase::Value;

Value t(const char* utf8) { return Value(xbase::from_utf8(utf8)); }

// The days of the patient's history, in the last year of the older release.
const Date erstbesuch = Date::from_ymd(2025, 3, 14);   // outpatient visit and manifestation record
const Date aufenthalt = Date::from_ymd(2025, 6, 2);    // inpatient stay of the legacy tables
const Date mitW = Date::from_ymd(2025, 9, 8);          // a stay with a record made for an examination
const Date nurW = Date::from_ymd(2025, 11, 3);         // a record made for an examination, alone
const Date ohneBesuch = Date::from_ymd(2026, 1, 19);   // foot findings without a visit record
const Date urin = Date::from_ymd(2026, 2, 9);          // urine values without a visit record

Row besuch(const Person& p, const std::string& signature, Date datum, const char* art) {
    return {{"pat_nr", p.pat_nr}, {"auf_dat", datum},   {"art", art},       {"name", p.name},
            {"vorname", p.vorname}, {"signatur", signature}, {"einh_be", ""}, {"fuse_unt", ""}};
}

}  // namespace

// The disability as the older code 6 (a degree of 50), an unknown country
// as "-1", no check value, no programme status yet.
Row older_form_master(const Person&) {
    return {{"grad_behin", 6}, {"landvater", "-1"}, {"landmutter", "-1"}, {"landkind", "-1"},
            {"checkval", 0},   {"dmp", ""},         {"status", ""}};
}

std::vector<OlderFormRecord> older_form_records(const Person& p, const std::string& signature) {
    // Outpatient visit in the old codes, with tabs in a free text, the free
    // antibody value and medication flag, and the foot pulses noted in the
    // vascular findings but the feet not marked as examined.
    Row erster = besuch(p, signature, erstbesuch, "n");
    erster.insert(erster.end(), {{"med_sulfon", "y"}, {"art_bis", "n"}, {"art_emp", "n"},
                                 {"wbf_a1", t("re.:\tHallux valgus\tli.:\tunauffällig")},
                                 {"akut_krank", "Infekt\tseit 3 Tagen"}, {"ak_frei", "12.5"}, {"med_frei", "j"}});
    Row stay = besuch(p, signature, aufenthalt, "j");
    Row mitWStay = besuch(p, signature, mitW, "S");
    set(mitWStay, "auf_grund", t("Einstellung auf Insulinpumpe"));
    return {
        {"verlauf", erster},
        // The manifestation record of the same day: it goes, its flag stays.
        {"verlauf", besuch(p, signature, erstbesuch, "I")},
        {"verlauf", stay},
        {"verlauf", mitWStay},
        {"verlauf", besuch(p, signature, mitW, "W")},
        {"verlauf", besuch(p, signature, nurW, "W")},
        {"vaskul", {{"pat_nr", p.pat_nr}, {"auf_dat", erstbesuch}, {"puls_re", "tastbar"}, {"puls_li", "unbekannt"}}},
        {"medikat", {{"pat_nr", p.pat_nr}, {"auf_dat", erstbesuch}, {"praep", "L-Thyroxin 75"}, {"dosis", "1-0-0"}}},
        // Days of the stay; the two the older release could not number show
        // as asterisks in the three places.
        {"stat3", {{"pat_nr", p.pat_nr}, {"auf_dat", aufenthalt}, {"tag", 1}}},
        {"stat3", {{"pat_nr", p.pat_nr}, {"auf_dat", aufenthalt}, {"tag", 120}}},
        {"stat3", {{"pat_nr", p.pat_nr}, {"auf_dat", aufenthalt}, {"tag", 1000}}},
        {"stat3", {{"pat_nr", p.pat_nr}, {"auf_dat", aufenthalt}, {"tag", 1001}}},
        {"fussdoku", {{"pat_nr", p.pat_nr}, {"auf_dat", ohneBesuch}, {"diagnosen", "Hallux valgus"}, {"laesion", 0}}},
    };
}

namespace {

// The captions of the free kidney values in the first record of the old
// units table: the clinic's table where it has one, else one holding only them.
void add_captions(const std::filesystem::path& system) {
    const std::filesystem::path dbf = system / "einheit.dbf";
    const std::vector<xbase::FieldDef> captions = {xbase::char_field("NUALFREI", 40),
                                                   xbase::char_field("NNIEREFREI", 40)};
    if (!xbase::Table::exists(dbf)) {
        auto t = xbase::Table::create(dbf, {.fields = {xbase::date_field("DATUM"), xbase::char_field("TIME", 8),
                                                       xbase::char_field("SIGNATUR", 10)}});
        t.append({{"datum", Date::from_ymd(2012, 1, 1)}, {"time", "08:00:00"}});
    }
    auto einheit = xbase::Table::open(dbf, {.mode = xbase::OpenMode::Exclusive});
    einheit.add_fields(captions);
    einheit.record(1).set({{"nualfrei", "Protein/Krea"}, {"nnierefrei", "GFR"}});
}

}  // namespace

void add_older_form_tables(const std::filesystem::path& dir, int pat_nr) {
    {
        auto stat1 = xbase::Table::open(dir / "stat1.dbf");
        stat1.append({{"pat_nr", pat_nr}, {"auf_dat", aufenthalt}, {"grund", "Ketoazidose"}, {"ph", 7.21},
                      {"kalium", 3.4}});
        auto ualbumin = xbase::Table::open(dir / "ualbumin.dbf");
        ualbumin.append({{"pat_nr", pat_nr}, {"auf_dat", urin}, {"ualfrei", 30.5}, {"nierefrei", 1.2}});
    }
    add_captions(dir / "system");
}

}  // namespace noxdemo
