/*
 * Supplies the records the release's tables are filled with. delivered_rows looks a table's name
 * up in a map of builder functions and returns the rows that builder makes; a name with no entry
 * gives an empty list, which leaves the table a bare template. The rows pair column names with
 * values, so a field renamed in the schema has to be renamed here too. index_rows differs from the
 * literal builders in deriving its records from the table definitions. Several tables refer to
 * each other by number or field name, and nothing here checks that they agree.
 */
#include "release_content.h"

#include <iterator>
#include <map>
#include <utility>

#include "einheiten.h"
#include "xbase/codepage.h"

namespace noxdemo {

namespace {

using xbase::Date;
using xbase::Value;

// Text written in UTF-8 here, stored in code page 1252.
Value t(const char* utf8) { return Value(xbase::from_utf8(utf8)); }

// Delivered default records carry this date (the merge recognises them by it).
const Date marker = Date::from_ymd(1901, 1, 1);

// The version follows the constant in the header; the date beside it is a literal and has to be
// changed by hand with a new release.
std::vector<Row> licence(const DemoKeys&) {
    return {{{"version", release_version}, {"erstelldat", Date::from_ymd(2026, 10, 1)}, {"plaetze", 5}}};
}

// altanteil repeats the first number of the ratio in the name (25/75 gives 25), and kurzart and
// langart use key values listed in insultyp.
std::vector<Row> insmisch(const DemoKeys&) {
    // The categories are the insulin types the visit's type fields hold.
    return {{{"key", 1}, {"name", "Mischinsulin 25/75"}, {"altanteil", 25}, {"kurzart", "NI"}, {"langart", "NPH"}},
            {{"key", 2}, {"name", "Mischinsulin 30/70"}, {"altanteil", 30}, {"kurzart", "NI"}, {"langart", "NPH"}},
            {{"key", 3}, {"name", "Analogmischung 50/50"}, {"altanteil", 50}, {"kurzart", "KIA"}, {"langart", "NPH"}}};
}

// The key values fit the three characters that the schema's insulin type fields hold, so a new key
// must not be longer.
std::vector<Row> insultyp(const DemoKeys&) {
    return {{{"art", "klares"}, {"key", "NI"}, {"analog", false}},
            {{"art", "klares"}, {"key", "KIA"}, {"analog", true}},
            {{"art", t("verzögertes")}, {"key", "NPH"}, {"analog", false}},
            {{"art", t("verzögertes")}, {"key", "LIA"}, {"analog", true}}};
}

// faktor is the grams of carbohydrate in one unit, as the g KH row with factor 1 shows: 3 BE make
// 36 g, 3 KE make 30 g. Different spellings of a unit get rows of their own.
std::vector<Row> einheitparms(const DemoKeys&) {
    return {{{"parameter", "be"}, {"einheit", "BE"}, {"faktor", 12}},
            {{"parameter", "be"}, {"einheit", "KE"}, {"faktor", 10}},
            {{"parameter", "be"}, {"einheit", "KHE"}, {"faktor", 10}},
            {{"parameter", "be"}, {"einheit", "BE12"}, {"faktor", 12}},
            {{"parameter", "be"}, {"einheit", "g KH"}, {"faktor", 1}}};
}

// typ follows the field's type in the schema, n for numeric and c for character. freiins names the
// same fields under both bis and empf because its table tells the two sides apart by the column
// bis_empf, not by field name.
std::vector<Row> checkthe(const DemoKeys&) {
    std::vector<Row> rows;
    // Only the first entry names std::tuple; it fixes the list's element type, and the plain brace
    // lists after it convert to that type.
    for (auto [art, feld, typ, ther] :
         {std::tuple{"mischins", "bimorgens", "n", "bis"}, {"mischins", "eimorgens", "n", "empf"},
          {"ict", "ebe_frb", "n", "bis"}, {"ict", "ebe_fre", "n", "empf"},
          {"pumpe", "basal_b", "n", "bis"}, {"pumpe", "basal_e", "n", "empf"},
          {"ict", "verz_frb", "n", "bis"}, {"ict", "verz_fre", "n", "empf"},
          {"pumpe", "ebe_frb", "n", "bis"}, {"pumpe", "ebe_fre", "n", "empf"},
          {"freiins", "edos", "n", "bis"}, {"freiins", "verz", "n", "bis"},
          {"freiins", "edos", "n", "empf"}, {"freiins", "verz", "n", "empf"},
          {"minimalins", "b_praep", "c", "bis"}, {"minimalins", "e_praep", "c", "empf"},
          {"minimalins", "b_ges_alt", "n", "bis"}, {"minimalins", "e_ges_alt", "n", "empf"},
          {"verlauf", "praep", "c", "bis"}, {"verlauf", "e_praep", "c", "empf"},
          {"verlauf", "k_a_s2", "n", "bis"}, {"verlauf", "emth_s_mo", "n", "empf"}})
        rows.push_back({{"art", art}, {"feld", feld}, {"typ", typ}, {"ther", ther}, {"standard", false}});
    // A row of the application's defaults, which the check leaves out.
    rows.push_back({{"art", "verlauf"}, {"feld", "bish_pen"}, {"typ", "c"}, {"ther", "bis"}, {"standard", true}});
    return rows;
}

// kontextkey 101 and 102 return as schluessel in dispense, and grkey 11 and 12 as schluessel in
// gr_profile_graf, so these numbers must change together. The row with grdruck false carries grkey
// 0.
std::vector<Row> abdicabl(const DemoKeys&) {
    return {{{"feldname", "hba1c"}, {"maske", "verlauf"}, {"kontextkey", 101}, {"grdruck", true}, {"grkey", 11}},
            {{"feldname", "gewicht"}, {"maske", "verlauf"}, {"kontextkey", 102}, {"grdruck", true}, {"grkey", 12}},
            {{"feldname", "rr_sys"}, {"maske", "verlauf"}, {"kontextkey", 103}, {"grdruck", true}, {"grkey", 13}},
            {{"feldname", "bz"}, {"maske", "verlauf"}, {"kontextkey", 104}, {"grdruck", false}, {"grkey", 0}}};
}

// These names carry the .dbf extension, unlike the bare table names in statistik_felder and
// statistik_tabellen.
std::vector<Row> tabellen_import(const DemoKeys&) {
    return {{{"tabelle", "diabetik.dbf"}}, {{"tabelle", "verlauf.dbf"}}};
}

std::vector<Row> ddgexport(const DemoKeys&) {
    return {{{"feld", "diab_typ"}, {"bez", "Diabetestyp"}, {"pflicht", true}},
            {{"feld", "hba1c"}, {"bez", "HbA1c"}, {"pflicht", true}},
            {{"feld", "fuse_unt"}, {"bez", t("Füße untersucht")}, {"pflicht", false}}};
}

std::vector<Row> statvorl(const DemoKeys&) {
    return {{{"st_id", 1}, {"bez", t("HbA1c-Verlauf je Quartal")}, {"ausdruck", "avg(hba1c)"}},
            {{"st_id", 2}, {"bez", "Patienten nach Diabetestyp"}, {"ausdruck", "count(pat_nr)"}}};
}

// The one builder that reads keys, for the placeholder postcode. Columns of the table that the row
// does not name, such as expdir_m, get no value here.
std::vector<Row> diction(const DemoKeys& keys) {
    return {{{"signatur", "DEMO"}, {"klinname", "Demonstrationspraxis"}, {"klinplz", keys.platzhalter_plz},
             {"klinort", t("Musterstadt")}, {"land", "D"}, {"crypt", 0}, {"hplaser", "Standarddrucker"},
             {"hl7fxpverl", "VERLAUF"}, {"hl7fxp", "STAMM"}, {"zp_sicher", "Beenden"}, {"adr_ausr", "L"},
             {"hoehekopf", 4.5}, {"ab_layout", "L"}, {"ab_exp", "1"}, {"abdataold", true}, {"list_user", true},
             {"r_rech_gkh", "1"}, {"rechnegkh", true}, {"stdtermart", "A"}, {"texteditor", "KEINE"},
             {"sdsgewicht", "k"}, {"sdsgrose", "k"}, {"statuber", false}}};
}

std::vector<Row> login(const DemoKeys&) {
    return {{{"nutzer", "admin"}, {"nutzerrech", true}, {"eingeschra", false}}};
}

// One record rather than an empty table; its 0 agrees with diabetik, which has no builder and is
// delivered without patients.
std::vector<Row> maxpat(const DemoKeys&) { return {{{"maxpat", 0}}}; }

std::vector<Row> einheitdef(const DemoKeys&) {
    std::vector<Row> rows;
    // The 20.0 in the first tuple makes both limits double for the whole list, so a limit with
    // decimals can be added without losing them.
    for (auto [param, einheit, stellen, ug, og] :
         {std::tuple{"bz", "mg/dl", "999", 20.0, 600.0}, {"nuchtern", "mg/dl", "999", 20.0, 600.0},
          {"hba1c", "%", "99.9", 3.0, 20.0}, {"gewicht", "kg", "999.9", 1.0, 300.0},
          {"cholest", "mg/dl", "999", 50.0, 500.0}, {"urin_album", "mg/l", "9999", 0.0, 3000.0},
          {"be", "BE", "99.9", 0.0, 50.0}})
        rows.push_back({{"datum", marker}, {"param", param}, {"einheit", einheit}, {"stellen", stellen},
                        {"ug", ug}, {"og", og}});
    // Laboratory parameters are defined elsewhere and appended behind the literal rows, so they
    // are not to be added to the list above.
    for (Row& row : delivered_laboratory_definitions()) rows.push_back(std::move(row));
    return rows;
}

std::vector<Row> sdshba1c(const DemoKeys&) {
    std::vector<Row> rows = {{{"datum", marker}}};
    // Ages 2, 6, 10, 14 and 18 for both sexes give ten rows after the one that holds only the
    // marker date. mittel rises from 5.12 at age 2 to 5.28 at 18, within the column's two
    // decimals.
    for (int alter = 2; alter <= 18; alter += 4)
        for (const char* g : {"m", "w"})
            rows.push_back({{"datum", marker}, {"alter", alter}, {"geschl", g},
                            {"mittel", 5.1 + alter * 0.01}, {"sd", 0.35}});
    return rows;
}

// A row without lab_ident has no laboratory code assigned. The codes HBA1C, GLU, CHOL and UALB map
// to the same fields in import_bdtverl, so a change belongs in both.
std::vector<Row> hl7ident(const DemoKeys&) {
    return {{{"nox_ident", "hba1c"}, {"lab_ident", "HBA1C"}, {"bez", "HbA1c"}},
            {{"nox_ident", "bz"}, {"lab_ident", "GLU"}, {"bez", "Glukose"}},
            {{"nox_ident", "cholest"}, {"lab_ident", "CHOL"}, {"bez", "Cholesterin"}},
            {{"nox_ident", "urin_album"}, {"lab_ident", "UALB"}, {"bez", "Albumin im Urin"}},
            {{"nox_ident", "ua_konz"}, {"bez", "Albumin im Urin, Konzentration"}},
            {{"nox_ident", "ua_samm"}, {"bez", "Albumin im Sammelurin"}},
            {{"nox_ident", "ua_acr"}, {"bez", "Albumin/Kreatinin-Quotient"}},
            {{"nox_ident", "pat_nr"}, {"lab_ident", "3"}, {"bez", "Fallnummer"}, {"kennart", "PV1"}},
            {{"nox_ident", "ak_sd_tra"}, {"lab_ident", "TRAK"}, {"bez", t("TSH-Rezeptor-Antikörper")}}};
}

std::vector<Row> import_einstell(const DemoKeys&) {
    return {{{"art", "HL7"}, {"zeitraum", 9}, {"loesch", false}, {"verarbeit", 0}, {"protanzeig", true}}};
}

// bedingung is an xBase expression kept as text: # means not equal, and aug_dat < date()-365 is
// met by an examination 366 days ago but not by one 365 days ago. The fields named are those of
// verlauf.
std::vector<Row> watchdog(const DemoKeys&) {
    return {{{"wd_id", 1}, {"regelname", t("HbA1c über Zielwert")}, {"aktiv", true}, {"bedingung", "hba1c > 8"}},
            {{"wd_id", 2}, {"regelname", t("Fußuntersuchung fällig")}, {"aktiv", true}, {"bedingung", "fuse_unt # 'j'"}},
            {{"wd_id", 3}, {"regelname", t("Augenarzttermin überfällig")}, {"aktiv", true}, {"bedingung", "aug_dat < date()-365"}},
            {{"wd_id", 4}, {"regelname", "Blutdruck hoch"}, {"aktiv", true}, {"bedingung", "rr_sys > 140"}}};
}

std::vector<Row> dispense(const DemoKeys&) {
    return {{{"schluessel", 101}, {"feldname", "hba1c"}, {"maske", "verlauf"}, {"text", "HbA1c"}},
            {{"schluessel", 102}, {"feldname", "gewicht"}, {"maske", "verlauf"}, {"text", "Gewicht"}}};
}

std::vector<Row> zus_profile(const DemoKeys&) {
    return {{{"id_profil", 1}}, {{"id_profil", 2}}, {{"id_profil", 3}}};
}

std::vector<Row> zus_filt(const DemoKeys&) {
    return {{{"schluessel", 2}, {"header", "Name"}}, {{"schluessel", 3}, {"header", "Vorname"}},
            {{"schluessel", 4}, {"header", "Geburtsdatum"}}, {{"schluessel", 68}, {"header", "Diabetestyp"}}};
}

std::vector<Row> gr_profile(const DemoKeys&) { return {{{"gp_id", 1}, {"bez", "Standard"}}}; }

// gp_id 1 ties both rows to the single profile that gr_profile delivers.
std::vector<Row> gr_profile_graf(const DemoKeys&) {
    return {{{"gp_id", 1}, {"schluessel", 11}, {"feldname", "hba1c"}, {"farbe", "rot"}},
            {{"gp_id", 1}, {"schluessel", 12}, {"feldname", "gewicht"}, {"farbe", "blau"}}};
}

// The xDT export keeps the German letters until a clinic says otherwise;
// the spreadsheet export writes them out.
std::vector<Row> umlaute(const DemoKeys&) {
    const std::pair<const char*, const char*> zeichen[] = {
        {"uml_ae", "ä"}, {"uml_aeg", "Ä"}, {"uml_oe", "ö"}, {"uml_oeg", "Ö"},
        {"uml_ue", "ü"}, {"uml_ueg", "Ü"}, {"uml_sz", "ß"}};
    // Runs parallel to zeichen: entry i spells out the letter at position i, so a letter added
    // there needs its spelling at the same place here.
    const char* ausgeschrieben[] = {"ae", "Ae", "oe", "Oe", "ue", "Ue", "ss"};
    std::vector<Row> rows;
    // t() turns the letter's two UTF-8 bytes into one byte of code page 1252, for example C3 A4
    // into E4 for ä.
    for (const auto& [feld, buchstabe] : zeichen) rows.push_back({{"feldname", feld}, {"art", "xdt"}, {"sonzeich", t(buchstabe)}});
    for (size_t i = 0; i < std::size(zeichen); ++i)
        rows.push_back({{"feldname", zeichen[i].first}, {"art", "csv"}, {"sonzeich", ausgeschrieben[i]}});
    return rows;
}

// The release's doctor's letter, registered before its document is laid in.
std::vector<Row> nox_docvorlagen(const DemoKeys&) {
    return {{{"vrl_id", 0}, {"vrlpfad", "Serienbrief\\arztbrief1.docx"}, {"vrlname", "arztbrief1"},
             {"reihfolg", 1}, {"zielprog", "wrd"}, {"geloescht", false}}};
}

// The units agree with those einheitdef gives for the same fields, for example mg/l for
// urin_album.
std::vector<Row> import_bdtverl(const DemoKeys&) {
    return {{{"kennung", "8410"}, {"parameter", "HBA1C"}, {"einheit", "%"}, {"noxident", "hba1c"}, {"noxbez", "HbA1c"}},
            {{"kennung", "8410"}, {"parameter", "GLU"}, {"einheit", "mg/dl"}, {"noxident", "bz"}, {"noxbez", "Blutzucker"}},
            {{"kennung", "8410"}, {"parameter", "CHOL"}, {"einheit", "mg/dl"}, {"noxident", "cholest"}, {"noxbez", "Cholesterin"}},
            {{"kennung", "8410"}, {"parameter", "UALB"}, {"einheit", "mg/l"}, {"noxident", "urin_album"}, {"noxbez", "Albumin im Urin"}}};
}

std::vector<Row> statistik(const DemoKeys&) {
    return {{{"st_id", 1}, {"bez", t("Qualitätsbericht")}}, {{"st_id", 2}, {"bez", "DMP-Auswertung"}}};
}

// st_id refers to the rows of statistik; statvorl numbers its own entries separately, although
// both start at 1.
std::vector<Row> statistik_felder(const DemoKeys&) {
    return {{{"st_id", 1}, {"tabelle", "verlauf"}, {"feld", "hba1c"}},
            {{"st_id", 2}, {"tabelle", "diabetik"}, {"feld", "dmp"}}};
}

std::vector<Row> statistik_kategorien(const DemoKeys&) {
    return {{{"kat_id", 1}, {"bez", "Stoffwechsel"}}, {{"kat_id", 2}, {"bez", t("Folgeerkrankungen")}}};
}

std::vector<Row> statistik_tabellen(const DemoKeys&) {
    return {{{"st_id", 1}, {"tabelle", "verlauf"}}, {{"st_id", 2}, {"tabelle", "diabetik"}}};
}

}  // namespace

std::vector<Row> delivered_rows(const TableDef& table, const DemoKeys& keys) {
    using Content = std::vector<Row> (*)(const DemoKeys&);
    // Built once, on the first call. index_rows takes no keys, so a lambda without captures wraps
    // it to fit the function pointer type.
    static const std::map<std::string, Content> content = {
        {"indices", [](const DemoKeys&) { return index_rows(); }},
        {"licence", licence},
        {"insmisch", insmisch},
        {"insultyp", insultyp},
        {"einheitparms", einheitparms},
        {"checkthe", checkthe},
        {"abdicabl", abdicabl},
        {"tabellen_import", tabellen_import},
        {"ddgexport", ddgexport},
        {"statvorl", statvorl},
        {"diction", diction},
        {"login", login},
        {"maxpat", maxpat},
        {"einheitdef", einheitdef},
        {"sdshba1c", sdshba1c},
        {"hl7ident", hl7ident},
        {"import_einstell", import_einstell},
        {"watchdog", watchdog},
        {"dispense", dispense},
        {"zus_profile", zus_profile},
        {"zus_filt", zus_filt},
        {"gr_profile", gr_profile},
        {"gr_profile_graf", gr_profile_graf},
        {"umlaute", umlaute},
        {"nox_docvorlagen", nox_docvorlagen},
        {"import_bdtverl", import_bdtverl},
        {"statistik", statistik},
        {"statistik_felder", statistik_felder},
        {"statistik_kategorien", statistik_kategorien},
        {"statistik_tabellen", statistik_tabellen},
    };
    // The name must match exactly, including case; the chosen builder runs anew on each call.
    auto it = content.find(table.name);
    return it == content.end() ? std::vector<Row>{} : it->second(keys);
}

std::vector<Row> index_rows() {
    std::vector<Row> rows;
    for (const auto& table : release_tables()) {
        if (!table.in_data_directory()) continue;
        // One row per tag: verlauf gives two, auf_dat and doppel, both with datei verlauf.dbf. A
        // table without tags adds none, so the sensor structure gets its index only from the
        // wildcard row after the loop.
        for (const auto& tag : table.tags)
            rows.push_back({{"datei", table.data_path()}, {"indexname", tag.name},
                            {"ausdruck", tag.expression}, {"desc", tag.clause}});
    }
    // One sensor table per patient below cgms\, all of one structure.
    rows.push_back({{"datei", "cgms\\*.dbf"}, {"indexname", "auf_dat"},
                    {"ausdruck", "str(pat_nr,6)+dtos(auf_dat)+ttoc(zeitpunkt,1)"}, {"desc", ""}});
    return rows;
}

}  // namespace noxdemo
