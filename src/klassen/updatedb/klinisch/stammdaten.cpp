// The patients' master records (diabetik) and the centre's flags brought to
// the current release: defaults, the degree of disability as a value,
// memberships from the training records, the check value of the initials,
// the country data, and the cost bearers built from the insurance fields.
#include <map>
#include <string>
#include <tuple>

#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_import.h"
#include "platform/paths.h"
#include "prozeduren/calcchval.h"
#include "xbase/codepage.h"

namespace {

// Centres of the international paediatric registry, by signature. A centre
// counts as one when an entry begins with its signature.
const char* const sweetZentren[] = {
    "LILL", "XX1",   "WAR1",  "LEU",  "GOTH1", "IND1", "BUZI", "TR01", "ATHE", "APHP", "PRA1",
    "POL1", "DEN1",  "IRE1",  "POR1", "ITA2",  "ENG1", "SLO1", "HR01", "CHUC", "POR3", "FNKV",
    "CAN1", "BUD1",  "ITAL1", "ITAL2", "POL9", "POR4", "ATH2", "LEE2", "HSD1", "BUL1", "LIT1",
    "CRI1", "DK1",   "BUA1",  "LET1", "IL1",   "FRA3", "SPA2", "BRA5", "FRA4", "FRA5", "FRA6",
    "FRA7", "HR1",   "BUL2",  "JP1",  "MAL2",  "USD1", "IRE2", "KEN1", "U1",   "BE3",  "AUS1",
    "IND2", "EGY1",  "VAE1",  "NIG1", "KEN2",  "RUM1", "AUS2", "NOR2"};

bool istSweetZentrum(const std::string& signatur) {
    for (std::string_view eintrag : sweetZentren)
        if (eintrag.starts_with(signatur)) return true;
    return false;
}

// Older releases stored the degree of disability as a code 1..11.
int gradAusCode(int64_t code) {
    static const int werte[] = {-10, 0, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    return werte[code - 1];
}

bool istLeer(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

char ersterBuchstabe(const xbase::Record& patient, std::string_view feld) {
    const std::string text = patient.str(feld);
    return text.empty() ? ' ' : text[0];
}

void setzeVorgaben(xbase::Record patient) {
    xbase::NamedValues neu;
    if (patient.is_empty("dmp")) neu.emplace_back("dmp", "unbekannt");
    if (patient.is_blank("status")) neu.emplace_back("status", "weiterbehandelt");
    for (const char* feld : {"oraldatfuz", "diadatfuz", "insdatfuz"})
        if (patient.is_blank(feld)) neu.emplace_back(feld, "D");
    for (const char* feld : {"landvater", "landmutter", "landkind"})
        if (alltrim(patient.str(feld)) == "-1") neu.emplace_back(feld, "");
    const int64_t grad = patient.integer("grad_behin");
    if (grad >= 1 && grad <= 11 && patient.number("grad_behin") == static_cast<double>(grad))
        neu.emplace_back("grad_behin", gradAusCode(grad));
    if (patient.number("checkval") == 0)
        neu.emplace_back("checkval", calcChVal(ersterBuchstabe(patient, "vorname"), ersterBuchstabe(patient, "name")));
    if (!neu.empty()) patient.set(neu);
}

bool einerHatMitgliedschaft(xbase::Table& diabetik) {
    for (const xbase::Record patient : diabetik.records())
        if (!patient.deleted() && !patient.is_empty("mitglied")) return true;
    return false;
}

// Each patient takes the membership of his earliest training record that
// names one: the training records in date order, the first per patient.
void uebernimmMitgliedschaften(xbase::Table& diabetik, xbase::Table& schulung) {
    if (einerHatMitgliedschaft(diabetik)) return;
    std::map<int64_t, xbase::Value> mitgliedschaft;
    for (uint32_t recno : schulung.order("auf_dat").recnos()) {
        const xbase::Record kurs = schulung.record(recno);
        if (kurs.deleted() || kurs.is_empty("mitglied")) continue;
        mitgliedschaft.try_emplace(kurs.integer("pat_nr"), kurs.get("mitglied"));
    }
    for (xbase::Record patient : diabetik.records()) {
        if (patient.deleted()) continue;
        if (auto m = mitgliedschaft.find(patient.integer("pat_nr")); m != mitgliedschaft.end())
            patient.set("mitglied", m->second);
    }
}

// A setting of the centre for the country fill. A transfer set of an older
// release may have a settings table without that field: it counts as unset.
xbase::Value zentrumseinstellung(dbupdate& d, std::string_view feld) {
    if (d.tabelleVorhanden("system\\diction") && !d.oeffneDaten("system\\diction").has_field(feld))
        return xbase::Value();
    return d.getdict(feld);
}

}  // namespace

void dbupdate::festlegensweet() {
    auto d_ict = oeffneDaten("system\\diction");
    if (d_ict.record_count() == 0) return;
    xbase::Record zentrum = d_ict.record(1);
    const std::string signatur = xbase::upper_1252(alltrim(zentrum.str("signatur")));
    if (!zentrum.logical("zsweet") && istSweetZentrum(signatur)) zentrum.set("zsweet", true);
    if (zentrum.logical("zsweet") && !zentrum.logical("zmininsuli")) zentrum.set("zmininsuli", true);
}

void dbupdate::updatediabetik() {
    const bool zsweet = zentrumseinstellung(*this, "zsweet").logical();
    const std::string land = zentrumseinstellung(*this, "land").text();
    const std::string datenverzeichnis = holeVerzeichnisBearbeitungDaten();
    server::Datenserver srv = datenserver();
    for (const std::string& verzeichnis : _updateverzeichnisse) {
        const std::string pfad = platform::join(verzeichnis, "diabetik.dbf");
        // Import folders without a usable master table are passed over.
        const bool imImport = istImportverzeichnis(verzeichnis, datenverzeichnis);
        if (imImport && (!pruefeTabelleOkay(pfad) ||
                         !platform::is_file(dateisystempfad(platform::join(verzeichnis, "diabetik.fpt")))))
            continue;
        erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#diabetik", _nachrichtparameter);
        {
            auto diabetik = oeffne(pfad);
            for (xbase::Record patient : diabetik.records()) setzeVorgaben(patient);
            const std::string kurse = platform::join(verzeichnis, "schulung.dbf");
            if (!imImport && xbase::Table::exists(echterPfad(kurse))) {
                auto schulung = oeffne(kurse);
                uebernimmMitgliedschaften(diabetik, schulung);
            }
        }
        srv.stammdatenLandAuffuellen(land, zsweet);
    }
    if (!_patiententransfer) bereinigeJahrMigration();
}

namespace {

// The four insurance fields as a cost bearer holds them.
using Kasse = std::tuple<std::string, std::string, std::string, std::string>;

Kasse kasseVon(const xbase::Record& patient) {
    return {alltrim(patient.str("kasse")), alltrim(patient.str("kasse_str")),
            alltrim(patient.str("kasse_plz")), alltrim(patient.str("kasse_ort"))};
}

int64_t hoechster(xbase::Table& tabelle, std::string_view feld) {
    int64_t hoechst = 0;
    if (!tabelle.has_field(feld)) return 0;
    for (const xbase::Record satz : tabelle.records()) hoechst = std::max(hoechst, satz.integer(feld));
    return hoechst;
}

}  // namespace

void dbupdate::updatekostentraeger() {
    erstellebenachrichtigung("wbInstUpdateDatenbankBearbeiteDatei#kostentraeger", _nachrichtparameter);
    auto diabetik = oeffneDaten("diabetik");
    auto kostentraeger = oeffneDaten("kostentraeger");
    auto maxpat = oeffneDaten("system\\maxpat");
    if (hoechster(diabetik, "k_id") + hoechster(kostentraeger, "k_id") + hoechster(maxpat, "maxkost") > 0) return;

    // Distinct insurances in the order they are first met, numbered from 1.
    std::map<Kasse, int64_t> nummern;
    for (const xbase::Record patient : diabetik.records()) {
        if (patient.deleted() || patient.is_empty("kasse")) continue;
        const Kasse kasse = kasseVon(patient);
        if (nummern.contains(kasse)) continue;
        const int64_t k_id = static_cast<int64_t>(nummern.size()) + 1;
        nummern.emplace(kasse, k_id);
        const auto& [name, strasse, plz, ort] = kasse;
        kostentraeger.append({{"k_id", k_id}, {"k_name", name}, {"k_strasse", strasse}, {"k_plz", plz}, {"k_ort", ort}});
    }
    for (xbase::Record patient : diabetik.records()) {
        if (patient.deleted() || patient.is_empty("kasse")) continue;
        patient.set("k_id", nummern.at(kasseVon(patient)));
    }
    // A counter table of a release without the field: the keys in diabetik guard the next run.
    if (maxpat.record_count() > 0 && maxpat.has_field("maxkost"))
        maxpat.record(1).set("maxkost", static_cast<int64_t>(nummern.size()));
}
