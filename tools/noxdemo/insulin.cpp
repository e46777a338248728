#include "insulin.h"

#include <string>
#include <vector>

#include "xbase/date.h"

namespace noxdemo {

using xbase::Date;
using xbase::DateTime;

namespace {

// Older releases wrote the first day of year 1 where the visit date of an
// injection was missing.
const Date missing_date = Date::from_ymd(1, 1, 1);

// The visit's summary fields of a side: short- and long-acting units and
// their types for morning, noon, evening and late.
struct Summary {
    const char* kurz[4];
    const char* lang[4];
    const char* kurztyp[4];
    const char* langtyp[4];
    const char* ges_kal;
    const char* anz_inj;
    const char* art;
    const char* praep;
    const char* wi_dose;
    const char* wi_type;
};
const Summary summary_b = {{"k_a_s2", "k_a_s3", "k_a_s4", "k_a_s5"}, {"k_a_l2", "k_a_l3", "k_a_l4", "k_a_l5"},
                           {"altk_morg", "altk_mitt", "altk_abend", "altk_spat"},
                           {"typk_morg", "typk_mitt", "typk_abend", "typk_spat"},
                           "b_ges_kal", "anz_injb", "art_bis", "praep", "wi_d_b", "wi_a_b"};
const Summary summary_e = {{"emth_s_mo", "emth_s_mi", "emth_s_ab", "emth_s_sp"},
                           {"emth_l_mo", "emth_l_mi", "emth_l_ab", "emth_l_sp"},
                           {"alte_morg", "alte_mitt", "alte_abend", "alte_spat"},
                           {"type_morg", "type_mitt", "type_abend", "type_spat"},
                           "e_ges_kal", "anz_inje", "art_emp", "e_praep", "wi_d_e", "wi_a_e"};

// Injection times of the free schema: most lie at an hour where one slot
// of the day ends and the next begins (05, 10, 15, 20 o'clock).
const std::vector<std::pair<int, int>> injection_times = {
    {4, 59}, {5, 0}, {7, 30}, {9, 59}, {10, 0}, {12, 15}, {14, 59}, {15, 0}, {18, 30}, {19, 59}, {20, 0}, {22, 0}};

}  // namespace

std::string InsulinTherapy::kind_of(const Person& p, bool insulin) {
    if (p.diab_typ == "1") return rnd_.pick(std::vector<std::string>{"3", "3", "3", "4", "4", "5", "2", "6"});
    if (insulin) return rnd_.pick(std::vector<std::string>{"1", "2", "2", "3", "5", "6"});
    return rnd_.pick(std::vector<std::string>{"0", "9", "9", "n", ""});
}

void InsulinTherapy::visit(const Person& p, const Row& key, Row& row, bool insulin, const Put& put) {
    const std::string kind_b = kind_of(p, insulin);
    // Now and then a different therapy is recommended.
    const std::string kind_e = rnd_.chance(0.2) ? kind_of(p, insulin) : kind_b;
    // Carbohydrates counted in units of 12 g at some intensified and pump
    // visits: their rows get grams per insulin unit from it.
    if ((kind_b == "3" || kind_b == "4") && rnd_.chance(0.4)) set(row, "einh_be", "BE12");
    Row rows[5];
    side(p, key, 'b', kind_b, row, rows, put);
    side(p, key, 'e', kind_e, row, rows, put);
    for (int i = 0; i < 5; ++i)
        if (!rows[i].empty()) put(insulin_tables[i], rows[i]);
}

void InsulinTherapy::side(const Person& p, const Row& key, char s, const std::string& kind, Row& visit,
                          Row (&rows)[5], const Put& put) {
    const Summary& sum = s == 'b' ? summary_b : summary_e;
    std::string code = kind;
    // An additional insulin of the side, its dose not (or no longer) given.
    if (rnd_.chance(0.1)) set(visit, sum.wi_type, "NI");
    if (kind == "1") {
        // The therapy entered in the visit itself.
        set(visit, sum.kurz[0], rnd_.decimal(4, 12, 0));
        set(visit, sum.lang[0], rnd_.decimal(8, 24, 0));
        set(visit, sum.kurz[2], rnd_.decimal(4, 12, 0));
        set(visit, sum.kurztyp[0], "NI");
        set(visit, sum.langtyp[0], "NPH");
        set(visit, sum.kurztyp[2], "NI");
        set(visit, sum.ges_kal, rnd_.between(12, 22) * 100);
        set(visit, sum.praep, "Normalinsulin");
    } else if (kind == "0" && rnd_.chance(0.3)) {
        // "no kind" with a count of injections: the kind is looked for again.
        set(visit, sum.anz_inj, "2");
    }
    if (kind.size() == 1 && kind[0] >= '2' && kind[0] <= '6') {
        if (kind == "5") {
            injections(p, key, s, put);
        } else {
            Row& r = rows[kind[0] - '2'];
            if (r.empty()) r = key;
            if (kind == "2") premix(r, s);
            else if (kind == "6") minimal(r, s);
            else seven_slots(r, s, kind == "3", put);
        }
        // Older releases now and then kept the data without the kind code.
        if (rnd_.chance(0.08)) code = "";
        // A visit the older release had already summarised keeps its summary.
        else if (kind == "3" && rnd_.chance(0.1)) {
            set(visit, sum.kurz[0], 6);
            set(visit, sum.kurztyp[0], "KIA");
        }
    }
    set(visit, sum.art, code);
}

void InsulinTherapy::premix(Row& r, char s) {
    const std::string side(1, s);
    const char* slots[] = {"morgens", "mittags", "abends", "spaet"};
    for (int i = 0; i < 4; ++i) {
        if (i % 2 == 1 && !rnd_.chance(0.2)) continue;
        set(r, (s == 'b' ? "bi" : "ei") + std::string(slots[i]), rnd_.decimal(6, 30, 0));
        // Key 7 is a premix the release's table does not know.
        set(r, (s == 'b' ? "bm" : "em") + std::string(slots[i]), rnd_.chance(0.05) ? 7 : rnd_.between(1, 3));
    }
    set(r, s == 'b' ? "bkorrfakt" : "ekorrfakt", rnd_.between(20, 60));
    set(r, s == 'b' ? "bish_pen" : "emth_pen", rnd_.chance(0.8) ? "j" : "n");
    set(r, side + "_ges_kal", rnd_.between(12, 22) * 100);
    set(r, side + "_be07", rnd_.decimal(2, 5, 0));
    set(r, side + "_be12", rnd_.decimal(3, 6, 0));
}

void InsulinTherapy::seven_slots(Row& r, char s, bool intensified, const Put& put) {
    const std::string side(1, s);
    for (std::string slot : {"fr", "zm1", "mi", "ab", "sp"}) {
        if ((slot == "zm1" || slot == "sp") && !rnd_.chance(0.3)) continue;
        set(r, "ebe_" + slot + side, rnd_.decimal(0.5, 3, 1));
        set(r, "dbe_" + slot + side, rnd_.decimal(1, 6, 0));
        if (rnd_.chance(0.5)) set(r, "kfa_" + slot + side, rnd_.between(0, 6) * 10);
        if (intensified) set(r, "typa_" + slot + side, rnd_.chance(0.6) ? "KIA" : "NI");
    }
    if (intensified) {
        set(r, "verz_fr" + side, rnd_.decimal(4, 20, 0));
        set(r, "verz_sp" + side, rnd_.decimal(6, 30, 0));
        set(r, "typk_fr" + side, "NPH");
        set(r, "typk_sp" + side, rnd_.chance(0.5) ? "NPH" : "LAA");
        set(r, s == 'b' ? "bish_pen" : "emth_pen", "j");
    } else {
        set(r, "basal_" + side, rnd_.decimal(12, 40, 1));
        basal_profile(r, s, put);
        set(r, s == 'b' ? "typa_bis" : "typa_em", "KIA");
        set(r, "dosausl", rnd_.chance(0.5) ? "j" : "n");
    }
    set(r, "gkal_" + side, rnd_.between(14, 24) * 100);
    // The name of an automated insulin delivery system, misspelt by older releases.
    const bool aid = !intensified && rnd_.chance(0.15);
    set(r, "praep_" + side, intensified ? "Insulin lispro" : aid ? "Diabeloob DBLG1" : "Insulin aspart (Pumpe)");
    set(r, "rechnegkh", false);
    // The technique in the older one-field form: a bolus calculator with
    // every intensified and pump therapy, sensor augmentation with every
    // pump, the hybrid closed loop with the automated delivery systems.
    set(r, "bolrech", true);
    if (!intensified) set(r, "sup", true);
    if (aid) set(r, "hybr_cl", true);
}

// The pump's basal-rate profile of the side, mostly without the interval
// marker of later releases; some profiles give rates at the full hours only.
void InsulinTherapy::basal_profile(const Row& pump_row, char s, const Put& put) {
    Row profile = {pump_row[0], pump_row[1]};
    const bool full_hours_only = rnd_.chance(0.3);
    for (int i = 1; i <= 48; ++i)
        if (i % 2 == 0 || !full_hours_only) set(profile, "bas_" + std::to_string(i), rnd_.decimal(0.4, 1.8, 2));
    if (rnd_.chance(0.2)) set(profile, "intervall", full_hours_only ? 1 : -1);
    put(s == 'b' ? "basalb" : "basale", profile);
}

void InsulinTherapy::minimal(Row& r, char s) {
    const std::string side(1, s);
    set(r, side + "_ges_be", rnd_.decimal(8, 16, 0));
    set(r, side + "_ges_kal", rnd_.between(12, 22) * 100);
    set(r, side + "_ges_alt", rnd_.decimal(4, 20, 0));
    set(r, side + "_ges_verz", rnd_.decimal(8, 30, 0));
    set(r, side + "_typ_alt", "NI");
    set(r, side + "_typ_verz", "NPH");
    set(r, side + "_praep", "Mischinsulin 30/70");
    if (s == 'b') set(r, "b_pumpe", false);
}

// One row per injection: late ones long-acting, the others given directly
// or by carbohydrate units.
void InsulinTherapy::injections(const Person& p, const Row& key, char s, const Put& put) {
    const Date day = key[1].second.date();
    for (int i = rnd_.between(2, 5); i > 0; --i) {
        const auto [hour, minute] = rnd_.pick(injection_times);
        Row inj = {{"pat_nr", key[0].second}, {"datum", rnd_.chance(0.1) ? missing_date : day},
                   {"auf_dat", DateTime::from(day, hour, minute)}, {"vorname", p.vorname},
                   {"name", p.name}, {"bis_empf", std::string(1, s)}};
        if (hour >= 20 || hour < 5) {
            inj.insert(inj.end(), {{"verz", rnd_.decimal(8, 24, 0)}, {"typk", "NPH"}});
        } else if (rnd_.chance(0.5)) {
            inj.insert(inj.end(), {{"edos", rnd_.decimal(2, 10, 0)}, {"typa", "NI"}});
        } else {
            // Units per carbohydrate unit: the direct dose beside it does not count.
            inj.insert(inj.end(), {{"ebe", rnd_.decimal(1, 2.5, 1)}, {"dbe", rnd_.decimal(2, 5, 0)},
                                   {"edos", 3}, {"typa", "KIA"}});
        }
        put("freiins", inj);
    }
}

}  // namespace noxdemo
