// starteupdate: which data directories the installation has, and the update
// of each in turn, inside the failure boundary of the update run.
#include <algorithm>

#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "basis/fehler.h"

namespace {

bool istDemo(std::string_view signatur) { return platform::lower(signatur) == "demo"; }

// A signature names a folder below daten\: it must be one plain name, and
// not that of a folder every data directory has.
void pruefeSignaturAlsOrdnername(const std::string& signatur) {
    if (signatur.empty())
        throw fehler("daten\\system\\diction.dbf holds no signature: the data in daten\\ cannot be "
                     "moved to a signature folder");
    const std::string name = platform::lower(signatur);
    bool ungueltig = name == "." || name == ".." || name.find_first_of("\\/:*?\"<>|") != std::string::npos;
    for (const char* ordner : {"system", "arztbrief", "ddg", "import", "statist", "em", "cgms", "cgmsdaten",
                               "patiententransfer", "fotos", "serienbrief", "anonym"})
        ungueltig = ungueltig || name == ordner;
    if (ungueltig)
        throw fehler("the signature in daten\\system\\diction.dbf cannot name a data folder: " +
                     dbupdate::dateisystempfad(signatur));
}

// Order of the move: the settings folder and the patient table go last (the
// patient table file the very last), so that a move cut short leaves the
// legacy layout recognisable (daten\diabetik.dbf) and its signature readable
// (daten\system, or else the signature folder's own system\diction.dbf).
int zugrang(const platform::Entry& e) {
    const std::string n = platform::lower(e.name);
    if (n == "diabetik.dbf") return 3;
    if (n == "system") return 2;
    return n.starts_with("diabetik.") ? 1 : 0;
}

// The signature folder of a move that an earlier run began: a folder of
// daten\ whose settings table names it. Empty when there is none.
std::string begonneneVerschiebung() {
    if (platform::is_directory("daten\\system")) return {};
    for (const platform::Entry& e : platform::list("daten", "*", platform::ListKind::Directories)) {
        const std::string name = dbupdate::programmtext(e.name);
        const std::string diction = "daten\\" + name + "\\system\\diction.dbf";
        if (!xbase::Table::exists(dbupdate::echterPfad(diction))) continue;
        auto d_ict = dbupdate::oeffne(diction);
        if (d_ict.record_count() > 0 && platform::iequals(alltrim(d_ict.record(1).text("signatur")), name))
            return name;
    }
    return {};
}

}  // namespace

bool dbupdate::starteupdate() {
    try {
        if (!platform::is_directory("daten")) {
            zuschreiben("kopiereverzeichnis", [&] { kopiereverzeichnis(pfadVorlage("daten"), "daten"); });
            zuschreiben("neuinstallation", [&] { neuinstallation(); });
        }
        const bool legacy = platform::is_file("daten\\diabetik.dbf");
        if (legacy && !istDemo(_signatur))
            zuschreiben("verzeichnissignaturanlegen", [&] { verzeichnissignaturanlegen(); });

        if (platform::is_file("daten\\diabetik.dbf") && istDemo(_signatur)) {
            _signaturbearbeitung.clear();
            meldeDatenverzeichnis();
            zuschreiben("copyrec", [&] { copyrec("Daten\\SYSTEM", pfadVorlage("daten\\system")); });
            updatedurchfuehren();
            return true;
        }
        // Only folders are data directories; names with a period never are.
        std::vector<std::string> verzeichnisse;
        for (const platform::Entry& eintrag :
             zuschreiben("starteupdate", [] { return platform::list("daten", "*", platform::ListKind::Directories); }))
            if (eintrag.name.find('.') == std::string::npos) verzeichnisse.push_back(programmtext(eintrag.name));
        for (const std::string& name : verzeichnisse) {
            _signaturbearbeitung = name + "\\";
            meldeDatenverzeichnis();
            zuschreiben("copyrec", [&] { copyrec("daten\\" + name + "\\SYSTEM", pfadVorlage("daten\\system")); });
            updatedurchfuehren();
        }
        return true;
    } catch (...) {
        const fehler f = alsFehler(std::current_exception(), "starteupdate", __LINE__);
        schreibeFehlerzeile(f);
        sendeUtf8(_fehler, f.fehlerzeile());
        return false;
    }
}

void dbupdate::neuinstallation() {
    copyrec("Daten\\SYSTEM", pfadVorlage("sysextra"));
    {
        auto diction = oeffne("daten\\system\\diction");
        if (diction.record_count() > 0) diction.record(1).set("hplaser", xbase::Value(""));
    }
    signaturfestlegen();
}

// Moves the legacy layout into daten\<signature>, entry by entry. A run that
// is cut short leaves the patient table in daten\, so the next run finds the
// legacy layout again and finishes the move; at no point is daten\ left
// without the clinic's data.
void dbupdate::verzeichnissignaturanlegen() {
    if (_signatur.empty()) _signatur = begonneneVerschiebung();
    pruefeSignaturAlsOrdnername(_signatur);
    const std::string ziel = "daten\\" + _signatur;
    platform::create_directories(dateisystempfad(ziel));
    std::vector<platform::Entry> eintraege = platform::list("daten");
    std::stable_sort(eintraege.begin(), eintraege.end(),
                     [](const auto& a, const auto& b) { return zugrang(a) < zugrang(b); });
    for (const platform::Entry& e : eintraege) {
        const std::string name = programmtext(e.name);
        if (platform::iequals(name, _signatur)) continue;
        const std::string von = "daten\\" + name, nach = ziel + "\\" + name;
        if (!e.directory) {
            platform::move_file(dateisystempfad(von), dateisystempfad(nach));
        } else if (!platform::exists(dateisystempfad(nach))) {
            verschiebeverzeichnis(von, nach);
        } else {   // left half-moved by an earlier run
            kopiereverzeichnis(von, nach);
            platform::remove_directory(dateisystempfad(von));
        }
    }
    for (const char* ordner : {"ddg", "statist", "system"})
        kopiereverzeichnis(pfadVorlage(std::string("daten\\") + ordner), ziel + "\\" + ordner);
}
