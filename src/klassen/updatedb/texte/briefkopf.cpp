// The letter folder Serienbrief\ of a data directory: the letterhead in use
// in its sub-folder intern\, and the release's letter templates for a
// folder that has none yet.
#include <string>
#include <vector>

#include "basis/fehler.h"
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/texte/texte_dateien.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/codepage.h"

namespace {

// The letterhead of the delivery that only shows what a letterhead looks like.
constexpr std::string_view demoBriefkopf = "DEMOKLINIK IRGENDWO";
constexpr const char* briefkopfdateien[] = {"briefkopf.xaml", "logo.bmp"};
// The release's letter files, below the installation root.
constexpr std::string_view releaseBriefe = "Update\\updatearztbrief\\";

std::string fs(std::string_view winpath) { return dbupdate::dateisystempfad(winpath); }

void ordnerAnlegen(const std::string& ordner) {
    if (!platform::is_directory(fs(ordner))) platform::create_directories(fs(ordner));
}

// The release's letterhead into `intern`, replacing what is there. Both
// release files must be there before either is copied.
void releaseBriefkopf(const std::string& intern) {
    const std::string quelle(releaseBriefe);
    for (const char* name : briefkopfdateien)
        if (!platform::is_file(fs(quelle + name)))
            throw fehler("the release's letterhead file " + quelle + name + " is missing",
                         fehlernummer::betriebssystem);
    for (const char* name : briefkopfdateien) platform::copy_file(fs(quelle + name), fs(intern + name));
}

// The clinic's own letterhead of Serienbrief\ into `intern`: the files it has.
void klinikBriefkopf(const std::string& serienbrief, const std::string& intern) {
    for (const char* name : briefkopfdateien)
        if (platform::is_file(fs(serienbrief + name)))
            platform::copy_file(fs(serienbrief + name), fs(intern + name));
}

// "arztbrief1 kurz.docx" -> "Arztbrief1 Kurz.docx": the first letter of each
// word upper case, the others lower case.
std::string eigennamen(std::string_view name) {
    std::string ergebnis;
    bool wortanfang = true;
    for (char c : name) {
        const std::string zeichen(1, c);
        ergebnis += wortanfang ? xbase::upper_1252(zeichen) : xbase::lower_1252(zeichen);
        wortanfang = c == ' ';
    }
    return ergebnis;
}

// The name a release template gets in Serienbrief\: lower case, the
// language part cut out, then in proper-name capitalisation.
std::string vorlagenname(std::string_view releasename, std::string_view sprache) {
    std::string name = xbase::lower_1252(releasename);
    const std::string teil = "-" + xbase::lower_1252(sprache);
    for (auto pos = name.find(teil); pos != std::string::npos; pos = name.find(teil, pos)) name.erase(pos, teil.size());
    return eigennamen(name);
}

std::vector<platform::Entry> releaseVorlagen(std::string_view sprache) {
    return platform::list(fs(releaseBriefe), fs("Arztbrief1*-" + std::string(sprache) + ".docx"),
                          platform::ListKind::Files);
}

bool hatBriefvorlagen(const std::string& serienbrief) {
    for (const char* maske : {"*.doc", "*.docx"})
        if (!platform::list(fs(serienbrief), maske, platform::ListKind::Files).empty()) return true;
    return false;
}

}  // namespace

void dbupdate::updatebriefkopf() {
    const std::string serienbrief = holeVerzeichnisBearbeitungDaten() + "Serienbrief\\";
    const std::string intern = serienbrief + "intern\\";
    ordnerAnlegen(serienbrief);

    // A letterhead in use that is missing (no intern\ yet, or one without
    // briefkopf.xaml) is laid in as for a new folder, never read.
    if (!platform::is_file(fs(intern + "briefkopf.xaml"))) {
        ordnerAnlegen(intern);
        const std::string eigener = serienbrief + "briefkopf.xaml";
        if (platform::is_file(fs(eigener)) && !texte::dateiEnthaelt(eigener, demoBriefkopf))
            klinikBriefkopf(serienbrief, intern);
        else
            releaseBriefkopf(intern);
    } else if (texte::dateiEnthaelt(intern + "briefkopf.xaml", demoBriefkopf)) {
        releaseBriefkopf(intern);
    }

    if (hatBriefvorlagen(serienbrief)) return;
    std::string sprache = _sprache;
    auto vorlagen = releaseVorlagen(sprache);
    if (vorlagen.empty()) {
        sprache = "en-GB";
        vorlagen = releaseVorlagen(sprache);
    }
    for (const platform::Entry& vorlage : vorlagen) {
        const std::string name = programmtext(vorlage.name);
        const std::string ziel = texte::imOrdner(serienbrief, vorlagenname(name, sprache));
        // Never over a file of the clinic.
        if (!platform::exists(fs(ziel)))
            platform::copy_file(fs(std::string(releaseBriefe) + name), fs(ziel), false);
    }
}
