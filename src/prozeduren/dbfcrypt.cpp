#include "prozeduren/dbfcrypt.h"

#include <unistd.h>

#include <array>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "prozeduren/fehler.h"
#include "xbase/codepage.h"

namespace {

// Tables of the application that are never encrypted by it and must not be
// handed to dbfenc (compared by lower-cased file name).
constexpr std::array<std::string_view, 5> nieEntschluesseln = {
    "foxuser.dbf", "prginstance.dbf", "licence.dbf", "cryptserver.dbf", "userlog.dbf"};

bool nieAnfassen(std::string_view name) {
    std::string klein = platform::lower(name);
    for (std::string_view n : nieEntschluesseln)
        if (klein == n) return true;
    return false;
}

// The first byte of a file; nullopt for an empty file.
std::optional<uint8_t> erstesByte(const std::filesystem::path& datei, std::string_view anzeige) {
    std::ifstream in(datei, std::ios::binary);
    if (!in) throw fehler(std::string(anzeige) + ": the table cannot be read", fehlernummer::betriebssystem);
    char c;
    if (!in.get(c)) return std::nullopt;
    return static_cast<uint8_t>(c);
}

bool ausfuehrbar(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

bool istKlartextTyp(uint8_t b) {
    switch (b) {
        case 0x02: case 0x03: case 0x30: case 0x31: case 0x32: case 0x83: case 0xF5: case 0xFB:
            return true;
        default:
            return false;
    }
}

std::filesystem::path dbfencProgramm() {
    std::filesystem::path imStamm = platform::resolve("dbfenc");
    if (ausfuehrbar(imStamm)) return std::filesystem::absolute(imStamm);
    std::error_code ec;
    std::filesystem::path selbst = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path daneben = selbst.parent_path() / "dbfenc";
        if (ausfuehrbar(daneben)) return daneben;
    }
    throw fehler("dbfenc was found neither in the installation root nor beside the program",
                 fehlernummer::betriebssystem);
}

void dbfcrypt(std::string_view cpfad, std::string_view ckodierung) {
    const std::string ordner = xbase::to_utf8(cpfad);   // paths and messages are UTF-8 from here on
    std::optional<std::filesystem::path> programm;      // looked for at the first encrypted table
    for (const platform::Entry& e : platform::list(ordner, "*.dbf", platform::ListKind::Files)) {
        if (nieAnfassen(e.name)) continue;
        const std::string anzeige = platform::join(ordner, e.name);
        const std::filesystem::path datei = platform::resolve(anzeige);
        std::optional<uint8_t> vorher = erstesByte(datei, anzeige);
        if (!vorher) throw fehler(anzeige + ": the table file is empty", fehlernummer::tabelle);
        if (*vorher == 0x30) continue;
        if (!programm) programm = dbfencProgramm();
        const int ende = platform::run_and_wait(
            programm->string(), {datei.string(), std::string(ckodierung), "0"});
        std::optional<uint8_t> nachher = erstesByte(datei, anzeige);
        const bool klar = nachher && istKlartextTyp(*nachher);
        // dbfenc leaves a file that is not in its format untouched (and may
        // say so with a non-zero status): a plain table of an older type
        // byte is fine as it is.
        const bool unberuehrtKlar = klar && vorher == nachher;
        if (klar && (ende == 0 || unberuehrtKlar)) continue;
        throw fehler(anzeige + ": the table is still encrypted after dbfenc (exit status " +
                         std::to_string(ende) + "); wrong table key or damaged file",
                     fehlernummer::tabelle);
    }
}
