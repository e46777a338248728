// starteupdate: which data directories the installation has, and the update
// of each in turn, inside the failure boundary of the update run.
#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "prozeduren/fehler.h"

namespace {

bool istDemo(std::string_view signatur) { return platform::lower(signatur) == "demo"; }

// A signature names a folder below daten\: it must be one plain name.
void pruefeSignaturAlsOrdnername(const std::string& signatur) {
    if (signatur.empty())
        throw fehler("daten\\system\\diction.dbf holds no signature: the data in daten\\ cannot be "
                     "moved to a signature folder");
    if (signatur == "." || signatur == ".." ||
        signatur.find_first_of("\\/:*?\"<>|") != std::string::npos)
        throw fehler("the signature in daten\\system\\diction.dbf is not a valid folder name: " +
                     dbupdate::dateisystempfad(signatur));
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

void dbupdate::verzeichnissignaturanlegen() {
    pruefeSignaturAlsOrdnername(_signatur);
    const std::string wurzel = programmtext(platform::current_directory());
    const std::string zwischen = wurzel + programmtext(platform::unique_name());
    verschiebeverzeichnis(wurzel + "daten", zwischen);
    platform::create_directories(dateisystempfad(wurzel + "daten"));
    const std::string ziel = wurzel + "daten\\" + _signatur;
    verschiebeverzeichnis(zwischen, ziel);
    for (const char* ordner : {"ddg", "statist", "system"})
        kopiereverzeichnis(pfadVorlage(std::string("daten\\") + ordner), ziel + "\\" + ordner);
}
