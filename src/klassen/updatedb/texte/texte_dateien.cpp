/*
 * Resolves Windows-style table paths to real files and copies, removes or searches them. A copy
 * uses the same companion listing twice, first to clear the destination and then to find what the
 * source supplies. A missing source .dbf is reported before anything at the destination is
 * touched.
 */
#include "klassen/updatedb/texte/texte_dateien.h"

#include <filesystem>
#include <vector>

#include "basis/fehler.h"
#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/codepage.h"
#include "xbase/table_files.h"

namespace texte {

namespace {

std::string fs(std::string_view winpath) { return dbupdate::dateisystempfad(winpath); }
std::filesystem::path echt(const std::string& winpath) { return dbupdate::echterPfad(winpath); }

// The memo and index files of the table at `dbf` that exist.
std::vector<std::filesystem::path> begleitdateien(const std::filesystem::path& dbf) {
    std::vector<std::filesystem::path> dateien = xbase::table_files(dbf);
    // The .dbf is dropped whatever its letter case, since the copy handles it separately as its
    // last step.
    std::erase_if(dateien, [](const std::filesystem::path& p) { return platform::iequals(p.extension().string(), ".dbf"); });
    return dateien;
}

}  // namespace

std::string imOrdner(std::string_view ordner, std::string_view name) {
    // Checked before joining, so callers can pass names straight from a listing and get either a
    // path directly in the folder or a failure.
    if (!platform::plain_name(name))
        throw fehler("the file name \"" + xbase::to_utf8(name) + "\" for the folder " + xbase::to_utf8(ordner) +
                     " is not a plain file name");
    return std::string(ordner) + std::string(name);
}

void kopiereTabellendateien(std::string_view von, std::string_view nach) {
    const std::filesystem::path quelle = echt(std::string(von) + ".dbf");
    if (!platform::is_file(quelle.string()))
        throw fehler("the table " + xbase::to_utf8(von) + ".dbf is missing", fehlernummer::betriebssystem);
    // Clears all old companions, not just those the source lacks: with .fpt and .cdx here and only
    // .fpt at the source, both go and .fpt is copied anew.
    for (const std::filesystem::path& alt : begleitdateien(echt(std::string(nach) + ".dbf")))
        platform::remove_file(alt.string());
    // The extension is written in lower case, so a source ending in .FPT arrives as .fpt.
    for (const std::filesystem::path& datei : begleitdateien(quelle))
        platform::copy_file(datei.string(), fs(std::string(nach) + platform::lower(datei.extension().string())));
    platform::copy_file(quelle.string(), fs(std::string(nach) + ".dbf"));
}

void loescheTabellendateien(std::string_view tabelle) {
    for (const std::filesystem::path& datei : xbase::table_files(echt(std::string(tabelle) + ".dbf")))
        platform::remove_file(datei.string());
}

// The search is exact, letter case included.
bool dateiEnthaelt(std::string_view pfad, std::string_view text) {
    if (!platform::is_file(fs(pfad))) return false;
    return platform::read_text(fs(pfad)).find(text) != std::string::npos;
}

}  // namespace texte
