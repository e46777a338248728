// Clean-up of a data directory around the migration: tables that do not
// belong at its top level, records without a patient key, and references
// to cost bearers, patients, doctors and visits that no longer exist.
#include <cstdint>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/index.h"
#include "xbase/table_files.h"

void dbupdate::loeschefalschesystemtabellen() {
    static const char* const falsch[] = {
        "augendia", "asdexmis", "asdexp", "asdexp2", "blank", "cat", "ddg", "ddgaus", "diction",
        "fehler", "hba1graf", "insname", "intpol", "kontroll", "o_hyp_s", "old_verl_temp",
        "qbe_fund", "schul_temp", "verl_dat_temp", "verl_ualbumin_all", "weitunt", "zusammen",
        "error", "licence", "update", "alles", "zus_filt"};
    const std::string daten = holeVerzeichnisBearbeitungDaten();
    for (const char* name : falsch) {
        for (const auto& datei : xbase::table_files(echterPfad(daten + name + ".dbf"))) {
            // A file that cannot be deleted stays; the next one is tried.
            std::error_code bleibt;
            std::filesystem::remove(datei, bleibt);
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

// The visit table with its order by patient and day. The index rebuilds
// before the clean-up give verlauf this tag; a table that lacks it gets it
// here, as the application declares it.
xbase::Table verlaufNachBesuch(dbupdate& d) {
    auto verlauf = d.oeffneDaten("verlauf");
    if (verlauf.has_tag("auf_dat")) return verlauf;
    verlauf.close();
    verlauf = d.oeffneDaten("verlauf", xbase::OpenMode::Exclusive);
    std::vector<xbase::TagDef> tags;
    for (const auto& tag : verlauf.tags()) tags.push_back(tag.def);
    tags.push_back({"AUF_DAT", "str(pat_nr,6)+dtos(auf_dat)", ""});
    verlauf.set_tags(tags);
    return verlauf;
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
    auto verlauf = verlaufNachBesuch(*this);
    const auto besuch = verlauf.order("auf_dat");
    auto stat3 = oeffneDaten("stat3", xbase::OpenMode::Exclusive);
    // A day in hospital without a visit of that patient on that day goes.
    for (auto satz : stat3.records())
        if (!satz.deleted() && !besuch.find(satz)) satz.remove();
    stat3.pack();
}
