/*
 * Fills a data directory with the state a clinic on the older release would have. write_clinic
 * runs the steps in a fixed order: patient tables and examinations first, then a loop over the
 * release's table list for the remaining tables, then unit data, imports, leftovers and forms. For
 * the loop, clinic_rows picks a table's content by name, from a row function fed by the shared
 * ClinicContext or from the rows the release delivers. The loop leaves files already on disk
 * alone, so the earlier steps decide the content of their own tables. The two profiles from
 * demo_clinics steer which branches run.
 */
#include "clinic.h"

#include <map>

#include "credentials.h"
#include "einheiten.h"
#include "examinations.h"
#include "masken.h"
#include "older_forms.h"
#include "older_release.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "patients.h"
#include "release.h"
#include "release_content.h"
#include "schema.h"
#include "table_writer.h"
#include "texte.h"
#include "xbase/codepage.h"

namespace noxdemo {

namespace fs = std::filesystem;
using xbase::Date;
using xbase::Value;

namespace {

// Source literals are UTF-8 while the tables hold a single-byte code page, so text with umlauts
// has to pass through here; pure ASCII literals are the same in both and go in directly.
Value t(const char* utf8) { return Value(xbase::from_utf8(utf8)); }

// What the clinic's own system tables hold, as the older release and the
// clinic's users left them.
struct ClinicContext {
    const ClinicProfile& clinic;
    const PatientTotals& totals;
    const DemoKeys& keys;
    // A reference, so draws by one row function advance the generator for the functions that run
    // after it; adding a draw changes the data of later tables that draw too.
    Random& rnd;
};

std::vector<Row> diction(const ClinicContext& c) {
    std::vector<Row> rows = {{{"signatur", c.clinic.signature}, {"klinname", t(c.clinic.name_utf8.c_str())},
             {"klinplz", c.clinic.plz}, {"klinort", t(c.clinic.ort_utf8.c_str())}, {"land", "D"},
             {"zsweet", false}, {"hplaser", "Praxisdrucker 2"},
             {"adr_ausr", "l"}, {"arzexpdir", "C:\\Export\\Arztbrief"}, {"hoehekopf", 0},
             {"rechnegkh", true}, {"texteditor", c.clinic.texteditor}, {"sdsgewicht", "k"},
             {"sdsgrose", "k"}, {"statuber", true}, {"zus_prof", t("Typ-1-Sprechstunde")},
             {"zus_prof2", t("Fußambulanz")}, {"ak_frei", c.clinic.ak_frei}, {"med_frei", c.clinic.med_frei}}};
    // When the flag is not set the pair is left out altogether, so the field stays unfilled, which
    // is a different state from a stored 0.
    if (c.clinic.crypt_flag_set) set(rows[0], "crypt", 1);
    return rows;
}

// Passwords in the older scrambled form (each character raised by its
// position, counted from 1) of demo passwords drawn from the seed.
std::vector<Row> login(const ClinicContext& c) {
    std::vector<Row> rows;
    // The first element spells out std::pair to fix the list's type; the braced ones after it
    // convert to that type.
    for (auto [nutzer, eingeschra] : {std::pair{"praxis", false}, {"arzt1", false}, {"mfa1", false}, {"gast", true}}) {
        std::string scrambled;
        // The highest letter drawn is 'p' and the highest shift is 10, which gives 'z', so the
        // result stays within lower-case ASCII. A 'c' drawn for position 3 is stored as 'f'.
        for (int i = 1; i <= 10; ++i) scrambled += static_cast<char>(c.rnd.between('a', 'p') + i);
        rows.push_back({{"nutzer", nutzer}, {"passwd", scrambled}, {"nutzerrech", false}, {"eingeschra", eingeschra}});
    }
    return rows;
}

std::vector<Row> loginerr(const ClinicContext&) {
    // Refers to the user gast, one of the names login() writes.
    return {{{"nutzer", "gast"}, {"zeit", xbase::DateTime::from(Date::from_ymd(2026, 5, 4), 7, 58)}, {"anzahl", 3}}};
}

std::vector<Row> update_schritte(const ClinicContext& c) {
    std::vector<Row> rows;
    // An empty journal yields a table without rows; a clinic without the file at all is a separate
    // case, which write_clinic handles through has_journal.
    for (const auto& bez : c.clinic.journal) rows.push_back({{"bez", bez}});
    return rows;
}

std::vector<Row> maxpat(const ClinicContext& c) {
    // The counters come from the totals that write_patient_tables returned, so they agree with the
    // tables it wrote and cannot be filled before it has run.
    return {{{"maxpat", c.totals.max_pat_nr}, {"maxarzt", c.totals.doctors}, {"maxverw", c.totals.relatives}}};
}

std::vector<Row> einheitdef(const ClinicContext& c) {
    auto rows = delivered_rows(release_table("einheitdef"), c.keys);
    // The clinic's own definition follows the delivered ones. For a profile with legacy_units the
    // finished einheitdef is deleted again by write_unit_data, which puts the wide table einheit
    // in its place.
    rows.push_back({{"datum", Date::from_ymd(2015, 3, 1)}, {"param", "bz"}, {"einheit", "mmol/l"},
                    {"stellen", "99.9"}, {"ug", 1.0}, {"og", 33.0}, {"signatur", c.clinic.signature}});
    return rows;
}

std::vector<Row> hl7ident(const ClinicContext&) {
    return {{{"nox_ident", "hba1c"}, {"lab_ident", "HBA1C-K"}, {"bez", "HbA1c"}},
            {{"nox_ident", "ak_trak"}, {"lab_ident", "TRAK-K"}, {"bez", t("TRAK")}},
            {{"nox_ident", "urin_album"}, {"lab_ident", "UALB-K"}, {"bez", "Albumin im Urin"}},
            {{"nox_ident", "pat_nr"}, {"lab_ident", "3"}, {"bez", "Fallnummer"}, {"kennart", "PV1"}}};
}

std::vector<Row> import_einstell(const ClinicContext&) {
    return {{{"zeitraum", 0}, {"loesch", true}, {"verarbeit", 0}, {"pfad", "C:\\Labor\\Import"}}};
}

// The older release had three rules; the clinic switched one off.
std::vector<Row> watchdog(const ClinicContext& c) {
    auto rows = delivered_rows(release_table("watchdog"), c.keys);
    // Cuts the delivered rules down to the first three. It also guarantees that rows[1] exists for
    // the change below, whatever number the release delivers.
    rows.resize(3);
    set(rows[1], "aktiv", false);
    return rows;
}

std::vector<Row> dispense(const ClinicContext&) {
    return {{{"schluessel", 0}, {"feldname", "hba1c"}, {"maske", "verlauf"}, {"text", "HbA1c"}},
            {{"schluessel", 0}, {"feldname", "bz"}, {"maske", "verlauf"}, {"text", "Blutzucker"}}};
}

std::vector<Row> zus_profile(const ClinicContext&) {
    return {{{"id_profil", 1}}, {{"id_profil", 2}}, {{"id_profil", 3}}};
}

// write_clinic copies the finished file of this table to the top level later and throws if it is
// not there, so the table has to stay among those the loop writes.
std::vector<Row> zus_filt(const ClinicContext&) {
    return {{{"header", "Name"}, {"position", 1}, {"trenner", ","}, {"position2", 2}, {"trenner2", ";"}},
            {{"header", "Vorname"}, {"position", 2}, {"trenner", ""}},
            {{"header", "Diabetestyp"}, {"position3", 1}, {"trenner3", "/"}}};
}

std::vector<Row> gr_profile(const ClinicContext&) { return {{{"gp_id", 1}, {"bez", "Praxisprofil"}}}; }

std::vector<Row> gr_profile_graf(const ClinicContext&) {
    // The gp_id of these rows is that of the single profile in gr_profile; change both together.
    return {{{"gp_id", 1}, {"schluessel", 0}, {"feldname", "hba1c"}, {"farbe", "rot"}},
            {{"gp_id", 1}, {"schluessel", 0}, {"feldname", "gewicht"}, {"farbe", "blau"}},
            {{"gp_id", 1}, {"schluessel", 27}, {"feldname", "urin_album"}, {"farbe", "gelb"}}};
}

// Text modules of the older release: no ids yet, no context field.
std::vector<Row> textbau(const ClinicContext&) {
    return {{{"tb_id", 0}, {"baustein", t("Füße inspiziert")}, {"inhalt", t("Füße inspiziert, keine Läsionen, Pulse tastbar.")}},
            {{"tb_id", 0}, {"baustein", t("Hypoglykämie")}, {"inhalt", t("Hypoglykämie-Management besprochen, Glukagon-Set verordnet.")}},
            {{"tb_id", 0}, {"baustein", t("Augenarzt")}, {"inhalt", t("Überweisung zur augenärztlichen Kontrolle.")}}};
}

// The clinic mapped one value of its own; the release adds the rest.
std::vector<Row> import_bdtverl(const ClinicContext&) {
    return {{{"kennung", "8410"}, {"parameter", "hba1c "}, {"einheit", "%"}, {"noxident", "HBA1C"}, {"noxbez", "HbA1c"}},
            {{"kennung", "8410"}, {"parameter", "TSH"}, {"einheit", "mU/l"}, {"noxident", "tsh"}, {"noxbez", "TSH basal"}}};
}

std::vector<Row> registry(const ClinicContext& c) {
    std::vector<Row> rows = {{{"item", "sicherfile"}, {"val", "C:\\Sicherung\\praxis.zip"}},
                             {{"item", "saveperiod"}, {"val", "30"}},
                             {{"item", "dmpexp"}, {"val", "C:\\DMP\\Export"}},
                             {{"item", "uml_ae"}, {"val", "ae"}},
                             {{"item", "uml_aeg"}, {"val", "AE"}},
                             {{"item", "uml_oe"}, {"val", "oe"}},
                             {{"item", "uml_oeg"}, {"val", "OE"}},
                             {{"item", "uml_ue"}, {"val", "ue"}},
                             {{"item", "uml_ueg"}, {"val", "UE"}},
                             {{"item", "uml_sz"}, {"val", "ss"}}};
    // E-mail and proxy settings under the legacy cipher, as the older
    // release stored them.
    const std::string host = platform::lower(c.clinic.signature) + ".example.org";
    // Plain values, which differ per clinic through its signature; they are encrypted in the loop
    // below and not stored in this form.
    const std::pair<const char*, std::string> zugang[] = {
        {"klinmail", "praxis@" + host}, {"proxy", "proxy." + host}, {"proxyport", "8080"},
        {"proxyuser", "praxis"}, {"proxypassw", "Demo-" + c.clinic.signature}};
    // legacy_stored_value throws unless the key has 32 characters, so a wrong key stops the whole
    // run here. Short values grow: the four characters of the port are padded to 16 bytes and end
    // up as 24 characters of base64, which val must have room for.
    for (const auto& [item, klar] : zugang) rows.push_back({{"item", item}, {"val", legacy_stored_value(klar, c.keys.proxy_alt)}});
    return rows;
}

// Eye findings of two patients, in a table whose older field names held
// German letters; the values must survive the renames.
std::vector<Row> vincent(const ClinicContext& c) {
    // The rows are tied to the clinic's first two patient numbers, 1 and 2 or 1001 and 1002 for
    // the demo profiles, and are written whatever number of patients was asked for.
    const int pat_nr = c.clinic.first_pat_nr;
    return {{{"pat_nr", pat_nr}, {"auf_dat", Date::from_ymd(2022, 3, 14)}, {"grose", 172}, {"nuchtern", 98},
             {"fuse_jn", "j"}},
            {{"pat_nr", pat_nr + 1}, {"auf_dat", Date::from_ymd(2023, 1, 9)}, {"grose", 165}, {"nuchtern", 121},
             {"fuse_jn", "n"}}};
}

std::vector<Row> licence(const ClinicContext&) {
    // The version and erstelldat here match the row write_clinic puts into the version table; keep
    // the two in step.
    return {{{"version", older_version}, {"erstelldat", Date::from_ymd(2023, 5, 15)}, {"plaetze", 3}}};
}

// The clinic's rows of a table; tables not named here hold what the older
// release delivered (system files) or nothing (data tables).
std::vector<Row> clinic_rows(const TableDef& table, const ClinicContext& c) {
    using Content = std::vector<Row> (*)(const ClinicContext&);
    // Keyed by table name without extension. The entries are plain function pointers, so what a
    // row function needs has to come through the context, and the map can be built once for all
    // clinics.
    static const std::map<std::string, Content> content = {
        {"diction", diction}, {"login", login}, {"loginerr", loginerr},
        {"update_schritte", update_schritte}, {"maxpat", maxpat}, {"einheitdef", einheitdef},
        {"hl7ident", hl7ident}, {"import_einstell", import_einstell}, {"watchdog", watchdog},
        {"dispense", dispense}, {"zus_profile", zus_profile}, {"zus_filt", zus_filt},
        {"gr_profile", gr_profile}, {"gr_profile_graf", gr_profile_graf},
        {"textbau", textbau}, {"import_bdtverl", import_bdtverl}, {"registry", registry},
        {"licence", licence}, {"vincent", vincent},
    };
    // The lookup comes before the test of home, so a data table named in the map still gets its
    // rows; an unnamed one is created with its structure only.
    if (auto it = content.find(table.name); it != content.end()) return it->second(c);
    if (table.home == Home::Data) return {};
    return delivered_rows(table, c.keys);
}

}  // namespace

// The two profiles differ so that both sides of the switches in write_clinic and write_unit_data
// are exercised. Members not set here keep the defaults of ClinicProfile: the first clinic numbers
// its patients from 1 and has a journal, the second has no staged imports and no legacy unit
// table.
std::vector<ClinicProfile> demo_clinics() {
    ClinicProfile praxis;
    praxis.signature = "PRAX01";
    praxis.name_utf8 = "Diabetespraxis am Mühlbach";
    praxis.plz = "97070";
    praxis.ort_utf8 = "Würzburg";
    praxis.texteditor = "Word 2010";
    praxis.journal = {"bezhl7pv1"};
    praxis.marker_files = {"covid", "verl2"};
    praxis.staged_patients = 3;
    praxis.legacy_units = true;
    praxis.ak_frei = "Freifeld";
    praxis.med_frei = "L-Thyroxin";

    ClinicProfile klinik;
    klinik.signature = "KLIN02";
    klinik.name_utf8 = "Klinikum Süd, Diabeteszentrum";
    klinik.plz = "80331";
    klinik.ort_utf8 = "München";
    klinik.texteditor = "Word XP";
    klinik.has_journal = false;
    klinik.marker_files = {"sympdau", "penuebernahme", "umlaute_uebernahme"};
    // Starts well above the first clinic's numbers; the numbers of the unassigned imports are
    // derived from this value as well.
    klinik.first_pat_nr = 1001;
    klinik.crypt_flag_set = true;
    klinik.own_letterhead = true;
    klinik.ak_frei = "GAD-AK";
    klinik.med_frei = "Metformin";
    return {praxis, klinik};
}

void write_clinic(const fs::path& dir, const fs::path& staged, const ClinicProfile& clinic, int patients,
                  const Random& rnd, const People& people, const DemoKeys& keys) {
    fs::create_directories(dir);
    // Each step that draws gets its own numbered fork of rnd, so extra draws in one do not advance
    // the generator of another. Reusing a number would tie two steps together.
    PatientTotals totals =
        write_patient_tables(dir, clinic.signature, clinic.first_pat_nr, patients, rnd.fork(10), people);
    // Reads the patients and visits just written and adds findings tables of its own. It has to
    // run before the loop below, which then finds those files and leaves them.
    write_examinations(dir, rnd.fork(41));

    // A named local, because the context holds a reference to it and the row functions advance it
    // during the loop.
    Random system_rnd = rnd.fork(20);
    ClinicContext context{clinic, totals, keys, system_rnd};
    for (const auto& table : release_tables()) {
        // Tables that live outside the data directory, and those the older release did not have
        // yet, must not appear here, or the directory would no longer look like the older state.
        if (!table.in_data_directory() || !older_release_has(table)) continue;
        if (table.name == "update_schritte" && !clinic.has_journal) continue;
        fs::path folder = below(dir, table.data_folder());
        fs::path file = folder / (table.name + ".dbf");
        // Also covers the tables from write_examinations, and files left by an earlier run into
        // the same directory, which are therefore not renewed here.
        if (fs::exists(file)) continue;   // a patient table, written above
        fs::create_directories(folder);
        // clinic_rows has no entry for this table and would fall back on its general rules, so the
        // older version number is written directly.
        if (table.name == "version") {
            write_table(file, table, Form::Older,
                        {{{"version", older_version}, {"erstelldat", Date::from_ymd(2023, 5, 15)},
                          {"auf_dat", Date::from_ymd(2023, 6, 1)}}});
        } else {
            write_table(file, table, Form::Older, clinic_rows(table, context));
        }
    }

    // Runs after the loop because it opens or deletes einheitdef and draws on the visits in
    // verlauf. It also writes stat1 and ualbumin, with rows taken from those visits.
    write_unit_data(dir, clinic, rnd.fork(40));

    // Import data staged below the installation root for this data directory.
    if (clinic.staged_patients > 0 && !staged.empty())
        write_import_tables(staged, clinic.signature, 950001, clinic.staged_patients, rnd.fork(31), people);

    // A table an older release misplaced at the top level; the update removes it.
    fs::copy_file(dir / "system" / "zus_filt.dbf", dir / "zus_filt.dbf", fs::copy_options::overwrite_existing);

    // Marker files of one-time steps, as older releases left them.
    for (const auto& name : clinic.marker_files) platform::write_text((dir / "system" / name).string(), "");
    // Folders of the older release; anonym\ is obsolete and goes at the end of the update.
    for (const char* sub : {"arztbrief", "statist", "ddg", "system/felddefinitionen", "system/sds", "anonym"})
        fs::create_directories(dir / sub);
    // Needs the folder anonym that the loop above created, and gives it content, so removing it
    // means removing a folder that is not empty.
    platform::write_text((dir / "anonym" / "export.txt").string(), "anonymisierter Export\r\n");

    // Patients staged by the import functions and not yet assigned, in the
    // older structures; the update brings them to the release's.
    fs::create_directories(dir / "import");
    // Gives 900001 for a clinic starting at 1 and 901001 for one starting at 1001: clear of the
    // regular patients, below the staged ones from 950001, and still six digits, the width the
    // index expressions use for pat_nr.
    const int imported = clinic.first_pat_nr + 900000;
    write_table(dir / "import" / "diabetik.dbf", release_table("diabetik"), Form::Older,
                {{{"pat_nr", imported}, {"name", t("Röder")}, {"vorname", "Ina"}, {"grad_behin", 11},
                  {"geb_dat", Date::from_ymd(1961, 7, 2)}, {"bemerkung", t("aus dem Laborimport")}},
                 {{"pat_nr", imported + 1}, {"name", "Kaya"}, {"vorname", "Deniz"},
                  {"geb_dat", Date::from_ymd(1979, 2, 20)}}});
    // Belongs to the first imported patient only; the second has a master record without any
    // visit.
    write_table(dir / "import" / "verlauf.dbf", release_table("verlauf"), Form::Older,
                {{{"pat_nr", imported}, {"auf_dat", Date::from_ymd(2024, 2, 1)}, {"art", "n"}, {"hba1c", 7.4},
                  {"med_sulfon", "y"}, {"art_bis", "n"}}});
    write_forms(dir, rnd);
    write_letters_and_texts(dir, clinic);
    // The form tables are tied to the first patient number, which stands for a patient only if at
    // least one was written.
    if (patients > 0) add_older_form_tables(dir, clinic.first_pat_nr);
}

}  // namespace noxdemo
