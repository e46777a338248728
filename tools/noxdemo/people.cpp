/*
 * Makes up persons, visits, doctors and free text by picking from fixed German lists and drawing
 * numbers from the caller's Random. The constructor fills the lists once; after that the object
 * does not change, and results depend on the arguments and the state of the random source. A
 * Person comes first, and visits then spreads dates between its manifestation and as_of and lets
 * weight and HbA1c wander from its values. Changing a list's length or the order of draws gives
 * other data for the same seed.
 */
#include "people.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "xbase/codepage.h"

namespace noxdemo {

namespace {

// The lists are written in UTF-8 here and held in code page 1252.
std::vector<std::string> cp1252(std::initializer_list<const char*> utf8) {
    // Order and repeats are kept, so an entry listed twice is picked twice as often.
    std::vector<std::string> out;
    out.reserve(utf8.size());
    for (const char* s : utf8) out.push_back(xbase::from_utf8(s));
    return out;
}

// Scales, rounds to a whole number and scales back: 82.8352 with one decimal becomes 828.352, then
// 828, then 82.8. Halves go away from zero.
double round_to(double v, int decimals) {
    double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

}  // namespace

// Random::pick takes a number modulo the list size, so none of these lists may be empty. "Dr.
// med." fills two of the five title entries and goes to about two doctors in five; one in five has
// no title.
People::People()
    : male_(cp1252({"Jürgen", "Jörg", "Günter", "Björn", "Sören", "Klaus", "Hans-Jürgen",
                    "Uwe", "Matthias", "Stefan", "Andreas", "Michael", "Thomas", "Lukas",
                    "Jonas", "Maximilian", "Dieter", "Horst", "Rüdiger", "Götz", "Ömer",
                    "Karl-Heinz", "Wolfgang", "Bernd", "Frank", "Tobias", "Felix", "Jan"})),
      female_(cp1252({"Bärbel", "Käthe", "Jutta", "Gisela", "Dörte", "Hannelore", "Anneliese",
                      "Ursula", "Sabine", "Petra", "Monika", "Brigitte", "Renate", "Jülide",
                      "Sophie", "Lea", "Marie", "Hanna", "Annegret", "Gül", "Ilse",
                      "Christa", "Heike", "Susanne", "Anja", "Katrin", "Elke", "Sünje"})),
      surnames_(cp1252({"Müller", "Schäfer", "Schröder", "Krüger", "Köhler", "Hoffmann", "Weiß",
                        "Groß", "Günther", "Jäger", "Böhm", "Löffler", "Kühn", "Fuchs",
                        "Becker", "Wagner", "Schulz", "Meyer", "Bäcker", "Strauß", "Märtens",
                        "Schütz", "Öztürk", "Nüßlein", "Hübner", "Wöhler", "Fröhlich", "Schmitt",
                        "Koch", "Richter", "Klein", "Wolf", "Neumann", "Schwarz", "Zimmermann",
                        "Braun", "Hofmann", "Lange", "Krämer", "Lößner", "Dühring", "Sänger"})),
      streets_(cp1252({"Hauptstraße", "Bahnhofstraße", "Schloßallee", "Mühlenweg", "Gartenstraße",
                       "Am Lindenbühl", "Königsallee", "Lößnitzgrund", "Brückenstraße",
                       "Goethestraße", "Schillerplatz", "Am Mühlbach", "Kirchgäßchen",
                       "Friedrich-Ebert-Straße", "Rosenhöhe", "Buchenweg", "Fährstraße"})),
      sentences_(cp1252({
          "Patientin berichtet über häufige Unterzuckerungen am späten Nachmittag.",
          "Fußinspektion ohne Befund, Pulse beidseits tastbar.",
          "Schulung zur Insulinanpassung bei Sport empfohlen.",
          "Blutzuckertagebuch wird regelmäßig und vollständig geführt.",
          "Gewichtsabnahme von 3 kg seit dem letzten Besuch, Ernährung umgestellt.",
          "Überweisung zum Augenarzt zur jährlichen Fundoskopie veranlasst.",
          "HbA1c-Ziel besprochen; Ernährungsberatung gewünscht.",
          "Keine schweren Hypoglykämien seit der Therapieumstellung.",
          "Sensibilitätsstörung an beiden Füßen, Stimmgabeltest 4/8.",
          "Spritzstellen am Bauch unauffällig, keine Lipohypertrophie.",
          "Blutdruck zu Hause meist unter 135/85 mmHg.",
          "Nächtliche Werte um 3 Uhr kontrollieren, Basalrate prüfen.",
          "Patient möchte auf ein Pen-System wechseln.",
          "Mikroalbuminurie grenzwertig, Kontrolle in drei Monaten.",
          "Gute Stoffwechsellage trotz Schichtarbeit.",
          "Zustand nach Myokardinfarkt 2019, kardiologisch angebunden.",
          "Ängste vor Unterzuckerung beim Autofahren besprochen.",
          "Fußpflege durch Podologin alle vier Wochen.",
      })),
      findings_(cp1252({"unauffällig", "leichte Hyperkeratose re. Großzehe",
                        "trockene Haut, sonst o.B.", "Druckstelle li. Ferse, abgeheilt",
                        "Nagelmykose beidseits", "Hühnerauge Dig. V re.", "keine Ödeme",
                        "Pulse schwach tastbar"})),
      courses_(cp1252({"Basisschulung Typ 2", "Intensivschulung ICT", "Pumpenschulung",
                       "Hypoglykämie-Wahrnehmungstraining", "Fußschulung", "Ernährungskurs"})),
      medications_(cp1252({"Metformin 1000 mg", "Ramipril 5 mg", "Simvastatin 20 mg",
                           "Amlodipin 5 mg", "ASS 100 mg", "Empagliflozin 10 mg",
                           "Sitagliptin 100 mg", "Candesartan 8 mg", "L-Thyroxin 75 µg"})),
      titles_(cp1252({"Dr. med.", "Dr. med.", "Prof. Dr. med.", "Dipl.-Med.", ""})) {
    // Postal and dialling codes are text here because their leading zeros count. Only the first
    // entry names std::tuple; the others take on its type.
    for (auto [plz, ort, vorwahl] : {
             std::tuple{"01067", "Dresden", "0351"}, {"04109", "Leipzig", "0341"},
             {"10115", "Berlin", "030"}, {"20095", "Hamburg", "040"}, {"50667", "Köln", "0221"},
             {"80331", "München", "089"}, {"90402", "Nürnberg", "0911"},
             {"97070", "Würzburg", "0931"}, {"37073", "Göttingen", "0551"},
             {"66111", "Saarbrücken", "0681"}, {"79098", "Freiburg im Breisgau", "0761"},
             {"89073", "Ulm", "0731"}, {"49074", "Osnabrück", "0541"},
             {"99084", "Erfurt", "0361"}, {"24103", "Kiel", "0431"}}) {
        places_.push_back({plz, xbase::from_utf8(ort), vorwahl});
    }
    // Insurer::plz is an int, so Dresden's 01067 has to be written 1067. With the leading zero C++
    // would read an octal number, 567.
    for (auto [name, strasse, plz, ort] : {
             std::tuple{"Gesundheitskasse Elbtal", "Am Schöpfwerk 7", 1067, "Dresden"},
             {"Ersatzkasse Nord", "Fleetstraße 140", 20097, "Hamburg"},
             {"Landeskrankenkasse Spree", "Uferweg 44", 10969, "Berlin"},
             {"Betriebskrankenkasse Mühlenwerke", "Mühlenstraße 27", 99084, "Erfurt"},
             {"Innungskasse Süd", "Zunftgäßchen 4b", 80331, "München"},
             {"Knappschaftliche Kasse West", "Zechenstraße 14", 44789, "Bochum"},
             {"Krankenkasse Frankenland", "Königstraße 12", 90402, "Nürnberg"}}) {
        // Follows the member order of Insurer, where the postal code comes last, not the order in
        // the list above.
        insurers_.push_back({xbase::from_utf8(name), xbase::from_utf8(strasse), xbase::from_utf8(ort), plz});
    }
}

// A fixed day instead of the clock, so that a seed gives the same data whenever the tool runs.
xbase::Date People::as_of() { return xbase::Date::from_ymd(2026, 6, 30); }

Person People::person(int pat_nr, Random& rnd) const {
    Person p;
    p.pat_nr = pat_nr;
    p.geschlecht = rnd.chance(0.48) ? "w" : "m";
    p.vorname = rnd.pick(p.geschlecht == "w" ? female_ : male_);
    p.name = rnd.pick(surnames_);
    if (rnd.chance(0.05)) p.name += "-" + rnd.pick(surnames_);
    // Days stop at 28 so that the date exists in every month.
    p.geb_dat = xbase::Date::from_ymd(rnd.between(1935, 2012), rnd.between(1, 12), rnd.between(1, 28));

    // Type 1 starts young, type 2 later in life.
    p.diab_typ = rnd.chance(0.25) ? "1" : rnd.chance(0.9) ? "2" : rnd.chance(0.5) ? "3" : "G";
    // The first name may have been picked from the male list, so it is drawn again along with the
    // change of sex. This must come before the height, which depends on the sex.
    if (p.diab_typ == "G") p.geschlecht = "w", p.vorname = rnd.pick(female_);
    int onset_age = p.diab_typ == "1" ? rnd.between(2, 30) : rnd.between(30, 70);
    // Counts years as 365 days, so onset at 10 means day 3650 to 4014 of life, and never a day
    // before birth.
    p.manif_dat = p.geb_dat.plus_days(onset_age * 365 + rnd.between(0, 364));
    // An onset on or after as_of moves to 30 to 900 days before it. That is January 2024 at the
    // earliest, still after the latest possible birth in 2012. visits relies on the manifestation
    // lying before as_of.
    if (p.manif_dat >= as_of()) p.manif_dat = as_of().plus_days(-rnd.between(30, 900));

    // Postal code, town and dialling code come from one Place so that they fit together.
    const Place& place = rnd.pick(places_);
    p.strasse = fmt::format("{} {}", rnd.pick(streets_), rnd.between(1, 120));
    p.plz = place.plz;
    p.ort = place.ort;
    p.telefon = fmt::format("{} {}", place.vorwahl, rnd.between(200000, 9999999));
    p.kasse = rnd.pick(insurers_);

    p.groesse = p.geschlecht == "w" ? rnd.between(152, 182) : rnd.between(163, 198);
    double bmi = p.diab_typ == "2" ? rnd.decimal(24, 38, 1) : rnd.decimal(19, 29, 1);
    // The body mass index times height in metres squared; 10000 converts from square centimetres.
    // An index of 28.0 at 172 cm gives 82.8352, stored as 82.8 kg.
    p.gewicht = round_to(bmi * p.groesse * p.groesse / 10000.0, 1);
    p.hba1c = rnd.decimal(6.0, 10.5, 1);
    return p;
}

std::vector<Visit> People::visits(const Person& p, int count, Random& rnd) const {
    std::vector<Visit> out;
    if (count <= 0) return out;
    // At least 1, because between(0, -1) would divide by zero. The range includes span itself, so
    // a visit can fall on as_of.
    int span = std::max(1, as_of().julian - p.manif_dat.julian);
    // Visits spread over the time since the manifestation, one per day at most.
    std::vector<int> days;
    for (int i = 0; i < count; ++i) days.push_back(rnd.between(0, span));
    std::sort(days.begin(), days.end());
    // unique drops only neighbours, hence the sort before it. Draws of 40, 7 and 40 leave 7 and
    // 40, so the result can be shorter than count, but not empty.
    days.erase(std::unique(days.begin(), days.end()), days.end());

    double gewicht = p.gewicht, hba1c = p.hba1c;
    for (int day : days) {
        Visit v;
        v.auf_dat = p.manif_dat.plus_days(day);
        // Each visit starts from the clamped value of the one before, which makes a gradual course
        // instead of unrelated readings.
        gewicht = std::clamp(round_to(gewicht + rnd.decimal(-2.5, 2.0, 1), 1), 40.0, 180.0);
        hba1c = std::clamp(round_to(hba1c + rnd.decimal(-0.8, 0.6, 1), 1), 5.2, 13.5);
        v.gewicht = gewicht;
        v.hba1c = hba1c;
        // Glucose in mg/dl from HbA1c by the usual linear formula, plus scatter. 7.0 gives 154.2,
        // cut to 154, so bz lies between 124 and 194.
        v.bz = static_cast<int>(hba1c * 28.7 - 46.7) + rnd.between(-30, 40);
        // 10 to 50 below bz. The floor matters for low readings: 72 - 50 would be 22 and becomes
        // 60.
        v.nuchtern = std::max(60, v.bz - rnd.between(10, 50));
        v.rr_sys = rnd.between(110, 165);
        // Tops out at 100, below the lowest rr_sys of 110, so the pair is always in order.
        v.rr_dia = rnd.between(65, 100);
        out.push_back(v);
    }
    return out;
}

Doctor People::doctor(int a_id, Random& rnd) const {
    Doctor d;
    d.a_id = a_id;
    d.titel = rnd.pick(titles_);
    d.vorname = rnd.pick(rnd.chance(0.5) ? female_ : male_);
    d.name = rnd.pick(surnames_);
    const Place& place = rnd.pick(places_);
    d.strasse = fmt::format("{} {}", rnd.pick(streets_), rnd.between(1, 80));
    d.plz = place.plz;
    d.ort = place.ort;
    d.telefon = fmt::format("{} {}", place.vorwahl, rnd.between(200000, 9999999));
    return d;
}

// Draws a whole new person with number 0 and shares only the surname with p; address, birth date
// and diabetes type are independent.
Person People::relative_of(const Person& p, Random& rnd) const {
    Person r = person(0, rnd);
    r.name = p.name;
    return r;
}

std::string People::memo(Random& rnd, int sentences) const {
    std::string text;
    for (int i = 0; i < sentences; ++i) {
        // The separator goes before each sentence but the first, so the text does not end in a
        // blank or line break.
        if (i > 0) text += rnd.chance(0.3) ? "\r\n" : " ";
        text += rnd.pick(sentences_);
    }
    return text;
}

}  // namespace noxdemo
