/*
 * Adds examination data in older codings to patient tables that already exist. write_examinations
 * reads the patients and their visit days once and hands that list to four steps, which extend
 * visits, trainings and medication, write the findings tables and create the photo table with its
 * picture files. The first patient gets a case of nearly every kind without relying on chance,
 * while the others get them at random. The steps share one generator, so their order and the
 * number of draws in each determine the resulting data.
 */
#include "examinations.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "schema.h"
#include "table_writer.h"
#include "xbase/codepage.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace noxdemo {

namespace fs = std::filesystem;
using xbase::Date;
using xbase::Value;

namespace {

// Stands for "no real date" and is distinct from an empty date; read_patients leaves such visits
// out, so the steps can treat the days in Patient::visits as real ones.
const Date placeholder = Date::from_ymd(1, 1, 1);

Value t(const char* utf8) { return Value(xbase::from_utf8(utf8)); }

// A snapshot of one master record. The text members are values as read from the table, already in
// its code page, and can be written back without conversion. Rows appended later do not show up in
// it.
struct Patient {
    double pat_nr;
    Value name, vorname, signatur;
    std::vector<Date> visits;   // live visit days, in physical order
};

// The patients of the data directory with their visit days, in order of
// their master records.
std::vector<Patient> read_patients(const fs::path& dir) {
    std::vector<Patient> patients;
    std::map<double, size_t> at;
    auto diabetik = xbase::Table::open(dir / "diabetik.dbf");
    for (xbase::Record r : diabetik.records()) {
        // Stores the index the next push_back will use. If a number occurs twice, the later record
        // takes over the entry, and the earlier one stays without visits and is dropped below.
        at[r.number("pat_nr")] = patients.size();
        patients.push_back({r.number("pat_nr"), r.get("name"), r.get("vorname"), r.get("signatur"), {}});
    }
    auto verlauf = xbase::Table::open(dir / "verlauf.dbf");
    for (xbase::Record v : verlauf.records()) {
        // Visits whose number has no master record are passed over.
        auto it = at.find(v.number("pat_nr"));
        if (it != at.end() && !v.date("auf_dat").empty() && v.date("auf_dat") != placeholder)
            patients[it->second].visits.push_back(v.date("auf_dat"));
    }
    // Guarantees at least one visit per patient, which the front(), back() and min_element calls
    // in the later steps depend on. The indexes in the map are no longer valid after this.
    std::erase_if(patients, [](const Patient& p) { return p.visits.empty(); });
    return patients;
}

// The columns the findings rows start with; an empty day leaves auf_dat unfilled, as the coping
// rows need.
Row key(const Patient& p, Date day) { return {{"pat_nr", p.pat_nr}, {"auf_dat", day}}; }
Row named(const Patient& p, Date day) {
    Row r = key(p, day);
    r.insert(r.end(), {{"signatur", p.signatur}, {"name", p.name}, {"vorname", p.vorname}});
    return r;
}

// Findings the older release kept in the visit records, and the visits of
// external outpatient care and placeholder trainings it left.
void visit_findings(const fs::path& dir, const std::vector<Patient>& patients, Random& rnd) {
    auto verlauf = xbase::Table::open(dir / "verlauf.dbf", {.mode = xbase::OpenMode::Exclusive});
    // Runs before the appends below, so the added visits carry only the findings given to them
    // explicitly.
    for (xbase::Record v : verlauf.records()) {
        if (v.date("auf_dat") == placeholder) continue;
        // Collects the changes so that a record is written once, and not at all if no finding was
        // drawn.
        xbase::NamedValues values;
        if (rnd.chance(0.08)) {
            values.emplace_back("aug_dia_l", rnd.between(1, 4));
            values.emplace_back("aug_dia_r", rnd.between(0, 4));
            // Only half of the eye findings get a date of their own, 1 to 20 days before the
            // visit; the rest leave aug_dat unfilled.
            if (rnd.chance(0.5)) values.emplace_back("aug_dat", v.date("auf_dat").plus_days(-rnd.between(1, 20)));
        }
        if (rnd.chance(0.01)) values.emplace_back("blind_dat", v.date("auf_dat").plus_days(-400));
        if (rnd.chance(0.1)) values.emplace_back("med_repa", rnd.chance(0.7) ? "n" : "j");
        if (rnd.chance(0.04)) values.emplace_back("med_insuff", rnd.chance(0.5) ? "Digitoxin 0,07 mg" : "Spironolacton 25 mg");
        if (!values.empty()) v.set(values);
    }
    // The first patient shows every kind: eye findings without their own
    // date, a repaglinide flag, a heart failure medication; some patients
    // came from external outpatient care the day before their first visit.
    for (size_t i = 0; i < patients.size(); ++i) {
        const Patient& p = patients[i];
        // The visits are in physical order, so the earliest has to be searched for. With a first
        // visit on 2024-03-01 the outpatient visit falls on 2024-02-29.
        const Date first = *std::min_element(p.visits.begin(), p.visits.end());
        if (i == 0) {
            verlauf.append({{"pat_nr", p.pat_nr}, {"auf_dat", first.plus_days(-1)}, {"art", "A"}, {"signatur", "EXT"},
                            {"name", p.name}, {"vorname", p.vorname}, {"aug_dia_l", 2}, {"med_repa", "j"},
                            {"med_insuff", "Digitoxin 0,07 mg"}});
            // The visit that goes with the placeholder trainings appended in
            // trainings_and_medication.
            verlauf.append({{"pat_nr", p.pat_nr}, {"auf_dat", placeholder}, {"art", "W"}, {"signatur", p.signatur}});
        } else if (rnd.chance(0.05)) {
            verlauf.append({{"pat_nr", p.pat_nr}, {"auf_dat", first.plus_days(-1)}, {"art", "A"}, {"signatur", "EXT"},
                            {"name", p.name}, {"vorname", p.vorname}});
        }
    }
}

// Trainings with the placeholder date, the "no training" marker, and the
// lipid therapy in its legacy field.
void trainings_and_medication(const fs::path& dir, const std::vector<Patient>& patients, Random& rnd) {
    {
        auto schulung = xbase::Table::open(dir / "schulung.dbf", {.mode = xbase::OpenMode::Exclusive});
        for (size_t i = 0; i < patients.size(); ++i) {
            const Patient& p = patients[i];
            if (i == 0) {
                // Three cases for the first patient: both dates are placeholders, only the visit
                // date is one, and a "no training" marker without any visit date.
                schulung.append({{"pat_nr", p.pat_nr}, {"auf_dat", placeholder}, {"schuldat", placeholder},
                                 {"kurs", "Basisschulung Typ 2"}});
                schulung.append({{"pat_nr", p.pat_nr}, {"auf_dat", placeholder}, {"schuldat", p.visits.front()},
                                 {"kurs", t("Fußschulung")}});
                schulung.append({{"pat_nr", p.pat_nr}, {"schuldat", p.visits.back()}, {"sch_nicht", -1}});
            } else if (rnd.chance(0.03)) {
                schulung.append({{"pat_nr", p.pat_nr}, {"auf_dat", placeholder}, {"schuldat", p.visits.front()}});
            } else if (rnd.chance(0.03)) {
                // Reached only when the draw before it failed, so it applies to 0.97 * 0.03, about
                // 2.9 percent of the patients.
                schulung.append({{"pat_nr", p.pat_nr}, {"auf_dat", p.visits.front()}, {"sch_nicht", -1}});
            }
        }
    }
    auto medikat = xbase::Table::open(dir / "medikat.dbf", {.mode = xbase::OpenMode::Exclusive});
    for (xbase::Record m : medikat.records())
        if (rnd.chance(0.3)) m.set("lip_chol", rnd.chance(0.5) ? "J" : "n");
    const Patient& p = patients.front();
    // Appended after the loop, so no draw can change it and a lower-case "j" is present in every
    // run.
    medikat.append({{"pat_nr", p.pat_nr}, {"auf_dat", p.visits.front()}, {"praep", "Simvastatin 20 mg"},
                    {"lip_chol", "j"}});
}

// The findings tables in their older codings, for about one patient in ten
// and always for the first.
void findings_tables(const fs::path& dir, const std::vector<Patient>& patients, Random& rnd) {
    // Rows are gathered per table name and written in one go at the end. As the first patient is
    // never skipped, none of the lists is empty.
    std::map<std::string, std::vector<Row>> rows;
    for (size_t i = 0; i < patients.size(); ++i) {
        const Patient& p = patients[i];
        // The test of i comes first, so no draw is spent on the first patient.
        if (i > 0 && !rnd.chance(0.1)) continue;
        const Date day = p.visits.back();
        // This table keeps its day in cop_dat, so auf_dat is left empty.
        Row coping = key(p, {});
        coping.insert(coping.end(), {{"cop_dat", day}, {"coping", rnd.between(0, 25)}});
        rows["coping"].push_back(coping);
        Row gehirn = key(p, day);
        gehirn.emplace_back("zent_tiadt", day.plus_days(-rnd.between(100, 900)));
        if (rnd.chance(0.4)) gehirn.insert(gehirn.end(), {{"zent_insdt", day.plus_days(-50)}, {"insul_fuzz", "M"}});
        rows["gehirn"].push_back(gehirn);
        Row herz = key(p, day);
        herz.insert(herz.end(), {{"ergo_maxrr", rnd.between(180, 230)}, {"ergo_sysrr", rnd.between(85, 110)},
                                 {"ergo_diarr", rnd.between(120, 170)}});
        rows["herz"].push_back(herz);
        Row neuropat = key(p, day);
        // Stored as text, a single digit from 0 to 2.
        neuropat.emplace_back("nss_loka", std::to_string(rnd.between(0, 2)));
        rows["neuropat"].push_back(neuropat);
        Row psychsoz = key(p, day);
        // The value 1 is fixed for the first patient, so it occurs even when no other patient is
        // chosen.
        psychsoz.emplace_back("substanz", i == 0 ? 1 : rnd.between(1, 3));
        rows["psychsoz"].push_back(psychsoz);
        Row mitbetr = key(p, day);
        // The draw picks the column name: a row has either therapie or dauerbetr set to 1, not
        // both.
        mitbetr.insert(mitbetr.end(), {{rnd.chance(0.5) ? "therapie" : "dauerbetr", 1}, {"start", p.visits.front()},
                                       {"startfuz", "D"}});
        if (rnd.chance(0.5)) mitbetr.insert(mitbetr.end(), {{"ende", day}, {"endefuz", "M"}});
        rows["mitbetr"].push_back(mitbetr);
        Row aktschw = named(p, day);
        // A row describes either a birth with week and weight or a miscarriage with its week; the
        // two sets of fields do not occur together.
        if (rnd.chance(0.5))
            aktschw.insert(aktschw.end(), {{"g_woche", 38}, {"geburtsgew", rnd.between(2800, 4100)}});
        else
            aktschw.insert(aktschw.end(), {{"fehlgeburt", "j"}, {"f_woche", rnd.between(8, 20)}});
        rows["aktschw"].push_back(aktschw);
    }
    // The map keys double as file names and as names for release_table, so a new key must be a
    // table of the release.
    for (const auto& [table, list] : rows) write_table(dir / (table + ".dbf"), release_table(table), Form::Older, list);
}

// A small picture file: the start of a JPEG, then its own name.
std::string picture(const std::string& name) { return std::string("\xFF\xD8\xFF\xE0", 4) + "demo " + name; }

// The old photo table with its pictures in foto\, one picture the table
// names is missing, one path points outside the folder; foot examinations
// name pictures by their paths.
void photos(const fs::path& dir, const std::vector<Patient>& patients, Random& rnd) {
    fs::create_directories(dir / "foto");
    // The structure is spelled out here and not taken from release_table, as it is for the
    // findings tables.
    auto fotodoku = xbase::Table::create(
        dir / "fotodoku.dbf",
        {.fields = {xbase::numeric_field("PAT_NR", 6), xbase::date_field("AUF_DAT"), xbase::char_field("SIGNATUR", 10),
                    xbase::char_field("FOTO_PFAD", 120), xbase::char_field("FOTO_NAME", 40),
                    xbase::char_field("BEMERKUNG", 60)}});
    auto fussdoku = xbase::Table::open(dir / "fussdoku.dbf", {.mode = xbase::OpenMode::Exclusive});
    int n = 0;
    for (size_t i = 0; i < patients.size(); ++i) {
        const Patient& p = patients[i];
        if (i > 0 && !rnd.chance(0.05)) continue;
        const Date day = p.visits.back();
        // The counter is raised here only and reused for the left foot below, so a pair shares one
        // number and names stay unique across patients.
        const std::string re = fmt::format("foto\\p{}_{}_re.jpg", p.pat_nr, ++n);
        const std::string li = fmt::format("foto\\P{}_{}_LI.JPG", p.pat_nr, n);
        for (const std::string& pfad : {re, li}) {
            fotodoku.append({{"pat_nr", p.pat_nr}, {"auf_dat", day}, {"signatur", p.signatur}, {"foto_pfad", pfad},
                             {"foto_name", t(pfad == re ? "Fuß rechts" : "Fuß links")}, {"bemerkung", "Kontrolle Ulkus"}});
            // Drops the five characters "foto\" and joins the rest with the path operator, since a
            // backslash does not separate folders on every platform. The file keeps the spelling
            // the table has.
            platform::write_text((dir / "foto" / pfad.substr(5)).string(), picture(pfad));
        }
        // The left path is lowered here, while fotodoku and the file on disk keep capitals, so the
        // entries match only when case is ignored.
        fussdoku.append({{"pat_nr", p.pat_nr}, {"auf_dat", day}, {"pfad_re", re}, {"pfad_li", xbase::lower_1252(li)}});
    }
    const Patient& p = patients.front();
    // No file is written for this path or the next.
    fotodoku.append({{"pat_nr", p.pat_nr}, {"auf_dat", p.visits.front()}, {"foto_pfad", "foto\\verloren.jpg"},
                     {"foto_name", "nicht mehr vorhanden"}});
    fotodoku.append({{"pat_nr", p.pat_nr}, {"auf_dat", p.visits.front()}, {"foto_pfad", "..\\system\\diction.dbf"},
                     {"foto_name", t("Pfad außerhalb")}});
    // The key is the number right-aligned to six characters followed by the date: patient 7 on
    // 2024-03-01 gives five blanks and "720240301", so entries sort by patient, then by day.
    fotodoku.set_tags({{"AUF_DAT", "str(pat_nr,6)+dtos(auf_dat)"}});
}

}  // namespace

void write_examinations(const fs::path& dir, Random rnd) {
    const std::vector<Patient> patients = read_patients(dir);
    // The steps call patients.front() without a check, so an empty list must not reach them. In
    // that case no findings tables and no photo table are written here.
    if (patients.empty()) return;
    visit_findings(dir, patients, rnd);
    trainings_and_medication(dir, patients, rnd);
    findings_tables(dir, patients, rnd);
    photos(dir, patients, rnd);
}

}  // namespace noxdemo
