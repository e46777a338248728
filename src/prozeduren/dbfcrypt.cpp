#include "prozeduren/dbfcrypt.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "basis/fehler.h"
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

namespace {

// The tables directly in a folder that dbfcrypt considers, with their
// Windows-form names for messages.
struct Kandidat {
    std::string anzeige;
    std::filesystem::path datei;
    uint64_t groesse;
};

std::vector<Kandidat> verschluesselteTabellen(const std::string& ordner) {
    std::vector<Kandidat> tabellen;
    for (const platform::Entry& e : platform::list(ordner, "*.dbf", platform::ListKind::Files)) {
        if (nieAnfassen(e.name)) continue;
        const std::string anzeige = platform::join(ordner, e.name);
        const std::filesystem::path datei = platform::resolve(anzeige);
        std::optional<uint8_t> erstes = erstesByte(datei, anzeige);
        if (!erstes) throw fehler(anzeige + ": the table file is empty", fehlernummer::tabelle);
        if (*erstes != 0x30) tabellen.push_back({anzeige, datei, e.size});
    }
    return tabellen;
}

// The exit status of dbfenc when the key does not open a file.
constexpr int kFalscherSchluessel = 3;

// dbfenc for these tables with the key on its standard input ("-" in place
// of the key), so that the key never stands in the process list.
int dbfenc(const std::filesystem::path& programm, const std::vector<Kandidat>& tabellen, std::string_view key,
           const char* modus) {
    std::vector<std::string> argumente;
    for (const Kandidat& t : tabellen) argumente.push_back(t.datei.string());
    argumente.insert(argumente.end(), {"-", modus});
    return platform::run_and_wait(programm.string(), argumente, std::string(key) + "\n");
}

[[noreturn]] void falscherSchluessel(const Kandidat& t, std::string_view folge) {
    throw fehler(t.anzeige + ": the table key does not decrypt this table (wrong key, or the file was changed "
                     "or cut short)" + std::string(folge),
                 fehlernummer::tabelle);
}

[[noreturn]] void nochVerschluesselt(const Kandidat& t, int ende) {
    throw fehler(t.anzeige + ": the table is still encrypted after dbfenc (exit status " + std::to_string(ende) + ")",
                 fehlernummer::tabelle);
}

bool istKlar(const Kandidat& t) {
    const std::optional<uint8_t> b = erstesByte(t.datei, t.anzeige);
    return b && istKlartextTyp(*b);
}

// Hands one table to dbfenc and checks that it is plain afterwards.
void entschluessele(const std::filesystem::path& programm, const Kandidat& t, std::string_view key) {
    const std::optional<uint8_t> vorher = erstesByte(t.datei, t.anzeige);
    const int ende = dbfenc(programm, {t}, key, "0");
    const std::optional<uint8_t> nachher = erstesByte(t.datei, t.anzeige);
    const bool klar = nachher && istKlartextTyp(*nachher);
    // dbfenc leaves a file that is not in its format untouched (and may say
    // so with a non-zero status): a plain table of an older type byte is
    // fine as it is.
    const bool unberuehrtKlar = klar && vorher == nachher;
    if (klar && (ende == 0 || unberuehrtKlar)) return;
    if (ende == kFalscherSchluessel) falscherSchluessel(t, "");
    nochVerschluesselt(t, ende);
}

// Hands all tables to one dbfenc, which decrypts them side by side. When it
// does not report every table done, each table is handed over alone once
// more and checked: one that the first call decrypted counts as done (a
// replacement it left half done is completed first), any other fails with
// its own status. So does a dbfenc that takes one table per call only (an
// older one in the installation root), which refuses the first call and
// changes nothing.
void entschluessele(const std::filesystem::path& programm, const std::vector<Kandidat>& tabellen,
                    std::string_view key) {
    if (tabellen.size() > 1 && dbfenc(programm, tabellen, key, "0") == 0) {
        for (const Kandidat& t : tabellen)
            if (!istKlar(t)) nochVerschluesselt(t, 0);
        return;
    }
    for (const Kandidat& t : tabellen) entschluessele(programm, t, key);
}

}  // namespace

void dbfcrypt(std::string_view cpfad, std::string_view ckodierung) {
    const std::string ordner = xbase::to_utf8(cpfad);   // paths and messages are UTF-8 from here on
    const auto tabellen = verschluesselteTabellen(ordner);
    if (tabellen.empty()) return;
    entschluessele(dbfencProgramm(), tabellen, ckodierung);
}

void pruefeSchluessel(std::string_view cpfad, const std::function<std::string()>& schluessel) {
    const std::string ordner = xbase::to_utf8(cpfad);
    const auto tabellen = verschluesselteTabellen(ordner);
    if (tabellen.empty()) return;
    const Kandidat& kleinste = *std::min_element(tabellen.begin(), tabellen.end(),
        [](const Kandidat& a, const Kandidat& b) { return a.groesse < b.groesse; });
    // A missing program and a missing or malformed key are failures of
    // their own, each named as it is.
    const std::filesystem::path programm = dbfencProgramm();
    const std::string key = schluessel();
    // dbfenc authenticates the table and its memo file and writes nothing:
    // no plain copy of the table is made anywhere.
    const int ende = dbfenc(programm, {kleinste}, key, "2");
    if (ende == 0) return;
    if (ende == kFalscherSchluessel) falscherSchluessel(kleinste, "; nothing was changed");
    throw fehler(kleinste.anzeige + ": dbfenc could not check the table key on this table (exit status " +
                     std::to_string(ende) + "); nothing was changed",
                 fehlernummer::betriebssystem);
}
