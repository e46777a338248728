#include "klassen/updatedb/texte/texte_dateien.h"

#include "basis/fehler.h"
#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/codepage.h"

namespace texte {

namespace {

constexpr const char* endungen[] = {".cdx", ".fpt", ".dbt", ".dbf"};   // the .dbf last

std::string fs(std::string_view winpath) { return dbupdate::dateisystempfad(winpath); }

bool schlicht(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\' || c == '/' || c == ':') return false;
    return true;
}

}  // namespace

std::string imOrdner(std::string_view ordner, std::string_view name) {
    if (!schlicht(name))
        throw fehler("the file name \"" + xbase::to_utf8(name) + "\" for the folder " + xbase::to_utf8(ordner) +
                     " is not a plain file name");
    return std::string(ordner) + std::string(name);
}

void kopiereTabellendateien(std::string_view von, std::string_view nach) {
    if (!platform::is_file(fs(std::string(von) + ".dbf")))
        throw fehler("the table " + xbase::to_utf8(von) + ".dbf is missing", fehlernummer::betriebssystem);
    for (const char* endung : endungen) {
        const std::string quelle = std::string(von) + endung, ziel = std::string(nach) + endung;
        if (platform::is_file(fs(quelle)))
            platform::copy_file(fs(quelle), fs(ziel));
        else
            platform::remove_file(fs(ziel));
    }
}

void loescheTabellendateien(std::string_view tabelle) {
    for (const char* endung : endungen) platform::remove_file(fs(std::string(tabelle) + endung));
}

bool dateiEnthaelt(std::string_view pfad, std::string_view text) {
    if (!platform::is_file(fs(pfad))) return false;
    return platform::read_text(fs(pfad)).find(text) != std::string::npos;
}

}  // namespace texte
