// Clean-up of a data directory around the migration: tables that do not
// belong at its top level, records without a patient key, and references
// to cost bearers, patients, doctors and visits that no longer exist.
#include <cstdint>
#include <set>
#include <string>

#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"

void dbupdate::loeschefalschesystemtabellen() {
    static const char* const falsch[] = {
        "augendia", "asdexmis", "asdexp", "asdexp2", "blank", "cat", "ddg", "ddgaus", "diction",
        "fehler", "hba1graf", "insname", "intpol", "kontroll", "o_hyp_s", "old_verl_temp",
        "qbe_fund", "schul_temp", "verl_dat_temp", "verl_ualbumin_all", "weitunt", "zusammen",
        "error", "licence", "update", "alles", "zus_filt"};
    const std::string daten = holeVerzeichnisBearbeitungDaten();
    for (const char* name : falsch) {
        for (const char* endung : {".dbf", ".fpt", ".cdx"}) {
            const std::string datei = dateisystempfad(daten + name + endung);
            // A file that cannot be deleted stays; the next one is tried.
            try {
                if (platform::is_file(datei)) platform::remove_file(datei);
            } catch (const std::exception&) {
            }
        }
    }
}

void dbupdate::loescheDatensaetzePrimaerschluesselLeer(std::string_view cvorlagen,
                                                       std::string_view cdaten) {
    const std::string vorlagen(cvorlagen), daten(cdaten);
    for (const auto& eintrag :
         platform::list(dateisystempfad(vorlagen), "*.dbf", platform::ListKind::Files)) {
        const std::string pfad = daten + programmtext(eintrag.name);
        if (!xbase::Table::exists(echterPfad(pfad))) continue;
        auto tabelle = oeffne(pfad);
        const auto pat_nr = tabelle.find_field("pat_nr");
        if (!pat_nr) continue;
        std::optional<size_t> auf_dat;
        if (platform::iequals(eintrag.name, "verlauf.dbf")) auf_dat = tabelle.find_field("auf_dat");
        for (auto satz : tabelle.records()) {
            if (satz.deleted()) continue;
            // A never-filled number reads as 0.
            if (satz.number(*pat_nr) == 0 || (auf_dat && satz.is_empty(*auf_dat))) satz.remove();
        }
    }
}

void dbupdate::bereinigeDatenbank() {
    bereinigeStammdatenKostentraeger();
    bereinigeArztbriefempfaenger();
    bereinigeStationaer();
}

namespace {

// Every value of a numeric field, records marked as deleted included.
std::set<int64_t> alleWerte(xbase::Table& tabelle, std::string_view feld) {
    std::set<int64_t> werte;
    const size_t f = tabelle.field_index(feld);
    for (auto satz : tabelle.records()) werte.insert(satz.integer(f));
    return werte;
}

// The positive values of `feld` in `tabelle` that `bekannt` lacks.
std::set<int64_t> fehlendeVerweise(xbase::Table& tabelle, std::string_view feld,
                                   const std::set<int64_t>& bekannt) {
    std::set<int64_t> fehlend;
    const size_t f = tabelle.field_index(feld);
    for (auto satz : tabelle.records()) {
        const int64_t wert = satz.integer(f);
        if (wert > 0 && !bekannt.contains(wert)) fehlend.insert(wert);
    }
    return fehlend;
}

// Marks as deleted every record whose `feld` is one of `werte`.
void loescheMit(xbase::Table& tabelle, std::string_view feld, const std::set<int64_t>& werte) {
    if (werte.empty()) return;
    const size_t f = tabelle.field_index(feld);
    for (auto satz : tabelle.records())
        if (!satz.deleted() && werte.contains(satz.integer(f))) satz.remove();
}

// The key of a visit: patient number right-aligned in six characters, "|",
// the date as YYYYMMDD (blanks when empty). A number of more than six
// digits is written whole, so that two such patients never share a key.
std::string besuchsschluessel(const xbase::Record& satz, size_t pat_nr, size_t auf_dat) {
    const std::string nummer = std::to_string(satz.integer(pat_nr));
    const std::string rechtsbuendig = nummer.size() < 6 ? std::string(6 - nummer.size(), ' ') : "";
    return rechtsbuendig + nummer + "|" + satz.date(auf_dat).dtos();
}

std::set<std::string> besuchsschluessel(xbase::Table& tabelle) {
    std::set<std::string> schluessel;
    const size_t pat_nr = tabelle.field_index("pat_nr"), auf_dat = tabelle.field_index("auf_dat");
    for (auto satz : tabelle.records()) schluessel.insert(besuchsschluessel(satz, pat_nr, auf_dat));
    return schluessel;
}

}  // namespace

void dbupdate::bereinigeStammdatenKostentraeger() {
    erstellebenachrichtigung("wbInstBereinigungDatenbank#wbKostentraeger", _nachrichtwoerterbuch);
    if (!tabelleVorhanden("kostentraeger")) return;
    auto kostentraeger = oeffneDaten("kostentraeger");
    const auto bekannt = alleWerte(kostentraeger, "k_id");
    kostentraeger.close();
    auto diabetik = oeffneDaten("diabetik");
    const auto fehlend = fehlendeVerweise(diabetik, "k_id", bekannt);
    if (fehlend.empty()) return;
    const size_t k_id = diabetik.field_index("k_id");
    for (auto patient : diabetik.records())
        if (fehlend.contains(patient.integer(k_id))) patient.set(k_id, 0);
}

void dbupdate::bereinigeArztbriefempfaenger() {
    erstellebenachrichtigung("wbInstBereinigungDatenbank#wbArztbriefempfaenger",
                             _nachrichtwoerterbuch);
    auto diabetik = oeffneDaten("diabetik");
    auto nox_arzt = oeffneDaten("nox_arzt");
    auto stamm = oeffneDaten("nox_arzt_stamm", xbase::OpenMode::Exclusive);
    const auto ohnePatient = fehlendeVerweise(stamm, "pat_nr", alleWerte(diabetik, "pat_nr"));
    const auto ohneArzt = fehlendeVerweise(stamm, "a_id", alleWerte(nox_arzt, "a_id"));
    loescheMit(stamm, "pat_nr", ohnePatient);
    loescheMit(stamm, "a_id", ohneArzt);
    stamm.pack();
}

void dbupdate::bereinigeStationaer() {
    erstellebenachrichtigung("wbInstBereinigungDatenbank#wbStationaereTage", _nachrichtwoerterbuch);
    auto verlauf = oeffneDaten("verlauf");
    auto stat3 = oeffneDaten("stat3", xbase::OpenMode::Exclusive);
    const auto besuche = besuchsschluessel(verlauf);
    const size_t pat_nr = stat3.field_index("pat_nr"), auf_dat = stat3.field_index("auf_dat");
    for (auto satz : stat3.records())
        if (!satz.deleted() && !besuche.contains(besuchsschluessel(satz, pat_nr, auf_dat)))
            satz.remove();
    stat3.pack();
}
