// The pack at the end of the update: records marked as deleted leave every
// table of the data directory, and numbers that no longer fit the ten
// digits other programs show are reset.
#include <algorithm>

#include "klassen/updatedb/dbupdate.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xbase/in_parallel.h"

namespace {

// Tables that are not data of the application: the xBase environment's
// resource table and the work tables of running program instances.
bool nichtPacken(const std::string& dateiname) {
    for (const char* name : {"foxuser.dbf", "prginstance.dbf", "cryptserver.dbf"})
        if (platform::iequals(dateiname, name)) return true;
    return false;
}

// Whether a number overflows when written as a whole number ten characters
// wide (STR(x) shows asterisks then).
bool ueberlaeuft(double wert) { return wert >= 9999999999.5 || wert <= -999999999.5; }

// Numeric fields narrower than eleven characters cannot hold such a value,
// so only wider ones are read.
void setzeUeberlaufZurueck(xbase::Table& tabelle) {
    std::vector<size_t> breit;
    const auto& felder = tabelle.fields();
    for (size_t i = 0; i < felder.size(); ++i)
        if (felder[i].type == xbase::ftype::Numeric && felder[i].length > 10) breit.push_back(i);
    if (breit.empty()) return;
    for (auto satz : tabelle.records())
        for (size_t feld : breit)
            if (ueberlaeuft(satz.number(feld))) satz.set(feld, 0);
}

bool hatGeloeschte(xbase::Table& tabelle) {
    for (auto satz : tabelle.records())
        if (satz.deleted()) return true;
    return false;
}

// Packs one table: numbers that overflow reset, records marked as deleted
// removed.
void packe(const std::filesystem::path& dbf) {
    auto tabelle = xbase::Table::open(dbf, {.mode = xbase::OpenMode::Exclusive, .without_missing_index = true});
    setzeUeberlaufZurueck(tabelle);
    // Without deleted records the pack would write the same records
    // again; the engine keeps memo references and index true anyway.
    if (hatGeloeschte(tabelle)) tabelle.pack();
}

}  // namespace

void dbupdate::packdbf() {
    const std::string daten = holeVerzeichnisBearbeitungDaten();
    std::vector<platform::Entry> tabellen;
    for (auto& eintrag : platform::list(dateisystempfad(daten), "*.dbf", platform::ListKind::Files))
        // A link may point outside the directory.
        if (!eintrag.link && !nichtPacken(programmtext(eintrag.name))) tabellen.push_back(std::move(eintrag));
    // Each table is packed on its own, side by side with the others, the
    // largest first so that it does not hold up the end. One that cannot be
    // opened exclusively (another program holds it) or that fails otherwise
    // is passed over; the others are packed.
    std::stable_sort(tabellen.begin(), tabellen.end(),
                     [](const platform::Entry& a, const platform::Entry& b) { return a.size > b.size; });
    xbase::in_parallel(tabellen.size(), [&](size_t i) {
        try {
            packe(echterPfad(daten + programmtext(tabellen[i].name)));
        } catch (const std::exception&) {
        }
    });
}
