// starteupdate: which data directories the installation has, and the update
// of each in turn, inside the failure boundary of the update run.
#include <algorithm>
#include <optional>

#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "basis/fehler.h"
#include "klassen/updatedb/dbupdate_vorpruefung.h"
#include "xbase/codepage.h"

namespace {

bool istDemo(std::string_view signatur) { return platform::lower(signatur) == "demo"; }

// A signature names a folder below daten\: it must be one plain name, and
// not that of a folder every data directory has.
void pruefeSignaturAlsOrdnername(const std::string& signatur) {
    if (signatur.empty())
        throw fehler("daten\\system\\diction.dbf holds no signature: the data in daten\\ cannot be "
                     "moved to a signature folder");
    const std::string name = platform::lower(signatur);
    // A name with a period would not be taken for a data directory after the move.
    bool ungueltig = name.find_first_of(".\\/:*?\"<>|") != std::string::npos;
    for (unsigned char c : name) ungueltig = ungueltig || c < 0x20;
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

// The folder's name for a message: characters code page 1252 cannot hold
// are shown as the replacement character.
std::string anzeigename(const std::string& name) { return xbase::to_utf8(xbase::from_utf8(name)); }

// Why a folder of daten\ cannot be a data directory, or nullopt when it
// can. `name` is as the file system gives it (UTF-8): it must be a plain
// name that code page 1252 can hold, since the tables and messages name
// the directory in that code page.
std::optional<std::string> ungeeigneterOrdnername(const std::string& name) {
    if (anzeigename(name) != name)
        return "its name holds characters that code page 1252 cannot hold";
    if (name.find('.') != std::string::npos) return "its name holds a period";
    if (name.find_first_of("\\:*?\"<>|") != std::string::npos) return "its name holds a character a folder name cannot hold";
    for (unsigned char c : name)
        if (c < 0x20) return "its name holds a control character";
    return std::nullopt;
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
            try {
                aktualisiereVerzeichnis("Daten\\SYSTEM");
            } catch (const verzeichnisfehler& f) {
                meldeUndWeiter(f);
            }
            return !_fehlerGemeldet;
        }
        // Only folders are data directories; a folder that cannot be one is
        // named, never passed over in silence.
        std::vector<std::string> verzeichnisse;
        for (const platform::Entry& eintrag :
             zuschreiben("starteupdate", [] { return platform::list("daten", "*", platform::ListKind::Directories); })) {
            if (const auto grund = ungeeigneterOrdnername(eintrag.name))
                meldeUndWeiter(fehler("daten\\" + anzeigename(eintrag.name) + " was not updated: " + *grund,
                             fehlernummer::pruefung, "starteupdate", __LINE__));
            else
                verzeichnisse.push_back(programmtext(eintrag.name));
        }
        for (const std::string& name : verzeichnisse) {
            _signaturbearbeitung = name + "\\";
            try {
                aktualisiereVerzeichnis("daten\\" + name + "\\SYSTEM");
            } catch (const verzeichnisfehler& f) {
                meldeUndWeiter(f);   // this directory is left as it was; the next one is updated
            }
        }
        return !_fehlerGemeldet;
    } catch (...) {
        meldeUndWeiter(alsFehler(std::current_exception(), "starteupdate", __LINE__));
        return false;
    }
}

void dbupdate::meldeUndWeiter(const fehler& f) {
    _fehlerGemeldet = true;
    meldeFehlerzeile(f);
    sendeUtf8(_fehler, f.fehlerzeile());
}

void dbupdate::aktualisiereVerzeichnis(const std::string& systemordner) {
    meldeDatenverzeichnis();
    zuschreiben("pruefeVorUpdate", [&] { pruefeVorUpdate(); });
    zuschreiben("copyrec", [&] { copyrec(systemordner, pfadVorlage("daten\\system")); });
    updatedurchfuehren();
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
