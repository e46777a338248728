/*
 * Writes the patient side of one data directory in the older table form. write_patient_tables
 * fills the doctors' table, then makes each person and passes it to PatientTables::add, which
 * writes master record, visits and occasional extras through put. Rows for tables that were not
 * opened are dropped there, so write_import_tables runs the same code with two tables. One Random
 * runs through persons, records and number gaps, so a draw added, dropped or moved shifts the data
 * generated after it; doctors and insulin details have sources of their own.
 */
#include "patients.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <optional>

#include "insulin.h"
#include "older_forms.h"
#include "schema.h"
#include "table_writer.h"
#include "xbase/codepage.h"

namespace noxdemo {

namespace fs = std::filesystem;
using xbase::Date;
using xbase::DateTime;
using xbase::Value;

namespace {

// Older releases stored a missing date as the first day of year 1.
const Date missing_date = Date::from_ymd(1, 1, 1);

// For literals with umlauts or ß, since the tables hold code page 1252. Plain ASCII text is the
// same in both encodings and can go into a row directly.
Value t(const char* utf8) { return Value(xbase::from_utf8(utf8)); }

// PatientTables opens one writer for each of these names, and put discards rows for any other name
// without an error. A new table therefore needs an entry here as well as the code that fills it.
const std::vector<std::string> patient_tables = {
    "diabetik", "verlauf", "schulung", "medikat", "verwandt", "stat3", "nox_arzt_stamm",
    "teste", "rrlang", "fussdoku", "aenderng", "mischins", "ict", "pumpe", "freiins", "minimalins",
    "vaskul", "verlauf2", "basalb", "basale"};

// The writers of one data directory's patient tables, open side by side
// so that every patient's records are written in one pass.
class PatientTables {
public:
    // The insulin source is separate from the one passed to add, so insulin details can use more
    // or fewer numbers without changing persons and visits. people is held by reference and must
    // outlive this object.
    PatientTables(const fs::path& dir, const std::vector<std::string>& tables, std::string signature,
                  const People& people, Random insulin_rnd)
        : signature_(std::move(signature)), people_(people), insulin_(insulin_rnd) {
        for (const auto& name : tables)
            writers_[name] = std::make_unique<TableWriter>(dir / (name + ".dbf"), release_table(name), Form::Older);
    }

    // `older_forms`: the patient also gets the records of every older form
    // the update converts (older_forms.h).
    void add(const Person& p, int doctors, Random& rnd, bool older_forms = false);
    int relatives() const { return relatives_; }

    void finish() {
        for (auto& [name, writer] : writers_) writer->finish();
    }

private:
    // Appends to the table when this set of tables has it.
    std::optional<xbase::Record> put(const std::string& table, const Row& row) {
        // The row is complete by the time this runs, so the caller's random draws are the same
        // whether or not the table is open. Callers that use the record must allow for an empty
        // result.
        auto it = writers_.find(table);
        if (it == writers_.end()) return std::nullopt;
        return it->second->add(row);
    }

    void master(const Person& p, int doctors, Random& rnd, bool older_forms);
    void visit(const Person& p, const Visit& v, bool manifestation, Random& rnd);
    void extras(const Person& p, const std::vector<Visit>& visits, Random& rnd);

    std::string signature_;
    const People& people_;
    std::map<std::string, std::unique_ptr<TableWriter>> writers_;
    InsulinTherapy insulin_;
    int relatives_ = 0;
};

// Older releases coded the degree of disability 1..11 and wrote "-1" for
// an unknown country; both forms are left for the update to convert.
void PatientTables::master(const Person& p, int doctors, Random& rnd, bool older_forms) {
    Row row = {{"pat_nr", p.pat_nr}, {"name", p.name}, {"vorname", p.vorname},
               {"geb_dat", p.geb_dat}, {"geschlecht", p.geschlecht}, {"strasse", p.strasse},
               {"plz", p.plz}, {"ort", p.ort}, {"telefon", p.telefon}, {"diab_typ", p.diab_typ},
               {"manif_dat", p.manif_dat}, {"signatur", signature_},
               {"kasse", p.kasse.name}, {"kasse_str", p.kasse.strasse},
               {"kasse_plz", p.kasse.plz}, {"kasse_ort", p.kasse.ort},
               {"a_id", rnd.between(1, doctors)}};
    if (rnd.chance(0.7)) row.emplace_back("dmp", rnd.chance(0.8) ? "eingeschrieben" : "nicht eingeschrieben");
    if (rnd.chance(0.6)) row.emplace_back("status", rnd.chance(0.9) ? "weiterbehandelt" : "verzogen");
    if (rnd.chance(0.5)) row.emplace_back("diadatfuz", "T");
    // 12 % of patients get a code from 1 to 11. Of the other 88 % one in twenty, 4.4 % of all,
    // gets a plain degree from 20 to 100 in steps of ten, which lies above every code.
    if (rnd.chance(0.12)) row.emplace_back("grad_behin", rnd.between(1, 11));
    else if (rnd.chance(0.05)) row.emplace_back("grad_behin", 10 * rnd.between(2, 10));
    if (rnd.chance(0.06)) {
        row.emplace_back("landvater", "-1");
        row.emplace_back("landmutter", "-1");
        row.emplace_back("landkind", "-1");
    } else if (rnd.chance(0.1)) {
        row.emplace_back("landvater", "TR");
        row.emplace_back("landmutter", "D");
        row.emplace_back("landkind", "D");
    }
    if (rnd.chance(0.03)) row.emplace_back("zoliakie", true);
    if (p.diab_typ == "1" && rnd.chance(0.4)) row.emplace_back("geb_lange", rnd.decimal(46, 57, 1));
    if (rnd.chance(0.2)) row.emplace_back("telefax", fmt::format("{}-9", p.telefon));
    if (rnd.chance(0.4)) row.emplace_back("bemerkung", people_.memo(rnd, rnd.between(1, 4)));
    // older_form_master takes no random source, so these values leave the draws for later records
    // as they are.
    if (older_forms)
        for (const auto& [field, value] : older_form_master(p)) set(row, field, value);
    auto record = put("diabetik", row);
    // The draw stands first in the condition so that it is made for every patient, even when the
    // record is missing or may not be removed. The patient with the older forms is exempt, which
    // keeps that record there for the update to convert.
    if (rnd.chance(0.01) && record && !older_forms) record->remove();
    // Letter recipients of the patient; some point at doctors removed since.
    for (int i = rnd.between(0, 2); i > 0; --i)
        put("nox_arzt_stamm", {{"pat_nr", p.pat_nr},
                         {"a_id", rnd.chance(0.05) ? doctors + rnd.between(1, 9) : rnd.between(1, doctors)},
                         {"funktion", rnd.chance(0.5) ? "Hausarzt" : "Mitbehandler"}});
}

void PatientTables::visit(const Person& p, const Visit& v, bool manifestation, Random& rnd) {
    // Visit type: mostly outpatient; older releases wrote "n", "j", "ß" or nothing.
    std::string art = manifestation ? "I" : rnd.chance(0.85) ? "A" : "S";
    // The replacement can also hit an "S": 15 % of ordinary visits are drawn as "S" and about 13.5
    // % keep it. The tests for "S" further down see the final value, so a replaced visit gets no
    // days in stat3.
    if (!manifestation && rnd.chance(0.1)) art = rnd.pick(std::vector<std::string>{"n", "j", xbase::from_utf8("ß"), ""});
    // Type 1 patients have insulin at every visit. For the others it is drawn afresh each time, so
    // one patient's visits can differ.
    bool insulin = p.diab_typ == "1" || rnd.chance(0.3);
    // Every call draws anew: 60 % "n", 0.4 * 0.8 = 32 % "j" and the remaining 8 % "y".
    auto flag = [&] { return rnd.chance(0.6) ? "n" : rnd.chance(0.8) ? "j" : "y"; };

    Row row = {{"pat_nr", p.pat_nr}, {"auf_dat", v.auf_dat}, {"art", art}, {"name", p.name},
               {"vorname", p.vorname}, {"signatur", signature_}, {"gewicht", v.gewicht},
               {"groesse", p.groesse}, {"hba1c", v.hba1c}, {"bz", v.bz}, {"nuchtern", v.nuchtern},
               {"rr_sys", v.rr_sys}, {"rr_dia", v.rr_dia}, {"bz_einh", "mg/dl"},
               {"einh_be", "BE"},
               {"med_biguan", p.diab_typ == "2" ? "j" : "n"}, {"med_sulfon", flag()},
               {"med_glin", flag()}, {"med_sglt2", flag()}, {"med_inkret", flag()},
               {"fuse_unt", rnd.chance(0.5) ? "j" : "n"}};
    if (insulin) {
        row.emplace_back("bish_pen", rnd.chance(0.8) ? "j" : "n");
        row.emplace_back("emth_pen", rnd.chance(0.8) ? "j" : "n");
        if (rnd.chance(0.3)) row.emplace_back("spritz_unt", rnd.pick(std::vector<std::string>{"J", "N", "P", "O", "E", "H"}));
    } else if (rnd.chance(0.2)) {
        row.emplace_back("noinsulin", true);
    }
    if (rnd.chance(0.15)) row.emplace_back("sym_dau", rnd.decimal(0.5, 30, 1));
    if (art == "S") row.emplace_back("auf_grund", t("Stoffwechselentgleisung"));
    if (rnd.chance(0.3)) {
        // Some older entries hold tabs, which the update turns into blanks.
        std::string befund = people_.finding(rnd);
        row.emplace_back("wbf_a1", rnd.chance(0.3) ? "re.:\t" + befund : befund);
    }
    if (rnd.chance(0.1)) row.emplace_back("akut_krank", t("grippaler Infekt"));
    if (rnd.chance(0.6)) row.emplace_back("kommentar", people_.memo(rnd, rnd.between(1, 5)));
    if (rnd.chance(0.15)) row.emplace_back("ind_anam", people_.memo(rnd, 1));
    // Comes before the verlauf row is put, because that row is written as it stands at the put.
    // The callback sends the detail records through put as well, so those for tables this set
    // lacks are dropped.
    insulin_.visit(p, {{"pat_nr", p.pat_nr}, {"auf_dat", v.auf_dat}, {"vorname", p.vorname}, {"name", p.name},
                       {"signatur", signature_}},
                   row, insulin, [&](const std::string& table, const Row& r) { put(table, r); });
    auto record = put("verlauf", row);
    // Only the verlauf record goes. Insulin details put above remain, and the stat3 days below are
    // still written for the removed visit.
    if (rnd.chance(0.02) && record) record->remove();
    if (art == "S") {
        // The days of the stay; now and then one whose visit was removed long ago.
        for (int tag = 1, days = rnd.between(1, 3); tag <= days; ++tag)
            put("stat3", {{"pat_nr", p.pat_nr}, {"auf_dat", v.auf_dat}, {"tag", tag},
                        {"typ_spat", "NPH"}, {"alt_spat", "NI"}});
        if (rnd.chance(0.2))
            put("stat3", {{"pat_nr", p.pat_nr}, {"auf_dat", v.auf_dat.plus_days(-1)}, {"tag", 0}});
    }
}

void PatientTables::extras(const Person& p, const std::vector<Visit>& visits, Random& rnd) {
    // Needs at least one visit. add asks for 1 to 12, and People::visits returns at least one for
    // any positive count, even after it drops double days.
    const Visit& last = visits.back();
    if (rnd.chance(0.3))
        put("schulung", {{"pat_nr", p.pat_nr}, {"auf_dat", visits.front().auf_dat},
                       {"kurs", people_.course(rnd)}, {"signatur", signature_},
                       {"mitglied", rnd.chance(0.5) ? t("Diabetikerbund") : Value("")}});
    for (int i = rnd.between(0, 3); i > 0; --i)
        put("medikat", {{"pat_nr", p.pat_nr}, {"auf_dat", last.auf_dat},
                      {"praep", people_.medication(rnd)}, {"dosis", rnd.chance(0.5) ? "1-0-1" : "1-0-0"},
                      {"einnahme", t("zu den Mahlzeiten")}});
    if (rnd.chance(0.15)) {
        Person r = people_.relative_of(p, rnd);
        // verw_nr runs from 1 through the whole set of tables, not per patient, so relatives() is
        // also the highest number in use.
        put("verwandt", {{"pat_nr", p.pat_nr}, {"verw_nr", ++relatives_}, {"ver_name", r.name},
                       {"ver_vornam", r.vorname}, {"beziehung", rnd.chance(0.5) ? "Mutter" : "Vater"},
                       {"ver_grose", r.groesse}, {"diabetes", rnd.chance(0.4)}});
    }
    if (rnd.chance(0.05))
        put("teste", {{"pat_nr", p.pat_nr}, {"tes_dat", last.auf_dat}, {"test", "oGTT"},
                    {"ergebnis", fmt::format("{} mg/dl nach 2 h", rnd.between(140, 260))}});
    if (rnd.chance(0.05))
        put("rrlang", {{"pat_nr", p.pat_nr}, {"auf_dat", last.auf_dat}, {"rr_sys_mw", rnd.between(115, 160)},
                     {"rr_dia_mw", rnd.between(70, 95)}});
    if (rnd.chance(0.1))
        put("fussdoku", {{"pat_nr", p.pat_nr}, {"auf_dat", last.auf_dat}, {"ulkus", rnd.chance(0.1)},
                       {"wagner", rnd.chance(0.1) ? "1" : "0"}, {"befund", people_.finding(rnd)}});
    if (rnd.chance(0.03))
        put("aenderng", {{"pat_nr", p.pat_nr}, {"auf_dat", last.auf_dat}, {"datei", "verlauf"},
                       {"feldname", "ART_BIS"}, {"alterwert", "3"}, {"version", "8.6.1"}});
}

void PatientTables::add(const Person& p, int doctors, Random& rnd, bool older_forms) {
    master(p, doctors, rnd, older_forms);
    auto visits = people_.visits(p, rnd.between(1, 12), rnd);
    // Some patients carry the record of the manifestation date, and now and
    // then a second record of that day (which the update resolves).
    if (rnd.chance(0.1)) {
        // The zeros are bz, nuchtern, rr_sys and rr_dia. The second record of the day has values
        // for all four (180, 140, 130, 80) and, as manifestation is false, a type other than "I".
        // About 10 % of patients get the first record and 3 % both.
        visit(p, Visit{p.manif_dat, p.gewicht, p.hba1c, 0, 0, 0, 0}, true, rnd);
        if (rnd.chance(0.3)) visit(p, Visit{p.manif_dat, p.gewicht, p.hba1c, 180, 140, 130, 80}, false, rnd);
    }
    // The earliest of these can fall on the manifestation day too, since People::visits may draw
    // day 0.
    for (const auto& v : visits) visit(p, v, false, rnd);
    // Undated outpatient records of older releases.
    if (rnd.chance(0.01)) visit(p, Visit{missing_date, p.gewicht, p.hba1c, 0, 0, 0, 0}, false, rnd);
    extras(p, visits, rnd);
    if (!older_forms) return;
    for (const OlderFormRecord& r : older_form_records(p, signature_)) put(r.table, r.row);
}

// Ids run from 1 to doctors without gaps, the range from which master draws a patient's a_id. rnd
// is a copy, so the draws here do not move the caller's stream.
void write_doctors(const fs::path& dir, int doctors, Random rnd, const People& people) {
    TableWriter nox_arzt(dir / "nox_arzt.dbf", release_table("nox_arzt"), Form::Older);
    for (int id = 1; id <= doctors; ++id) {
        Doctor d = people.doctor(id, rnd);
        nox_arzt.add({{"a_id", d.a_id}, {"a_titel", d.titel}, {"a_name", d.name},
                      {"a_vorname", d.vorname}, {"a_strasse", d.strasse}, {"a_plz", d.plz},
                      {"a_ort", d.ort}, {"a_telefon", d.telefon}});
    }
    nox_arzt.finish();
}

}  // namespace

PatientTotals write_patient_tables(const fs::path& dir, const std::string& signature, int first_pat_nr,
                                   int patients, Random rnd, const People& people) {
    PatientTotals totals;
    // 200 patients give 3 + 200 / 25 = 11 doctors. The 3 keeps the range 1 to doctors from being
    // empty in a very small set. Letter recipients meant to point nowhere then get an id from 12
    // to 20.
    totals.doctors = 3 + patients / 25;
    write_doctors(dir, totals.doctors, rnd.fork(1), people);

    // A fork depends on the seed and the salt, not on how many numbers rnd has already given.
    // Salts 1 and 40 must stay different, or doctors and insulin details would run on the same
    // numbers.
    PatientTables tables(dir, patient_tables, signature, people, rnd.fork(40));
    int pat_nr = first_pat_nr;
    for (int i = 0; i < patients; ++i) {
        Person p = people.person(pat_nr, rnd);
        // Only the first patient gets the older forms, so a set of one patient already contains
        // them.
        tables.add(p, totals.doctors, rnd, i == 0);
        // Taken before the number moves on, so it is the last number in use, not the next free
        // one; without patients it stays 0. The step averages 0.95 * 1 + 0.05 * 3 = 1.1, so 200
        // patients span about 220 numbers.
        totals.max_pat_nr = pat_nr;
        // Numbers of patients removed long ago leave gaps.
        pat_nr += rnd.chance(0.05) ? rnd.between(2, 4) : 1;
    }
    tables.finish();
    totals.relatives = tables.relatives();
    return totals;
}

// Numbers are consecutive here, and no patient gets the older forms. a_id is drawn from 1 to 3,
// although this function writes no table of doctors.
void write_import_tables(const fs::path& dir, const std::string& signature, int first_pat_nr, int patients,
                         Random rnd, const People& people) {
    fs::create_directories(dir);
    PatientTables tables(dir, {"diabetik", "verlauf"}, signature, people, rnd.fork(40));
    for (int i = 0; i < patients; ++i) tables.add(people.person(first_pat_nr + i, rnd), 3, rnd);
    tables.finish();
}

}  // namespace noxdemo
