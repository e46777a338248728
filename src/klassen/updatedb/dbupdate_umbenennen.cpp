// Renames of fields whose data must survive the rebuild from the release
// templates: fields with German letters in their names, the doctor's
// salutation that became the title, and single renames during a rebuild.
#include "klassen/hilfsobjekte/umlauteumbenennen_tabelle.h"
#include "klassen/updatedb/dbupdate.h"
#include "klassen/updatedb/dbupdate_struktur.h"
#include "platform/paths.h"
#include "xbase/codepage.h"

namespace {

using Umbenennungen = std::vector<std::pair<std::string, std::string>>;   // old name as stored, new name

}  // namespace

void dbupdate::renameanrede() {
    auto nox_arzt = oeffneDaten("nox_arzt", xbase::OpenMode::Exclusive);
    if (findeFeld(nox_arzt.fields(), "a_titel")) return;
    if (auto anrede = findeFeld(nox_arzt.fields(), "a_anrede")) nox_arzt.rename_fields({{*anrede, "A_TITEL"}});
}

void dbupdate::felderumbenennen() {
    // No table of this process is open between steps (handles close with
    // their scope), so the exclusive opens below meet only other programs.
    for (const auto& regeln : umlauteumbenennen_regeln()) {
        erstellebenachrichtigung("wbInstUpdateDatenbankBenenneFelderUm#" + regeln._nametabelle,
                                 _nachrichtparameter);
        const std::string name = regeln._verzeichnis + regeln._nametabelle;
        if (!tabelleVorhanden(name)) continue;
        auto tabelle = oeffneDaten(name, xbase::OpenMode::Exclusive);
        // Each rule sees the names the rules before it gave.
        Umbenennungen umbenennungen;
        auto felder = tabelle.fields();
        for (const auto& regel : regeln._listefelder) {
            auto alt = regel.zuUmbenennen(felder);
            if (!alt) continue;
            umbenennungen.emplace_back(*alt, xbase::upper_1252(regel._feldname_neu));
            for (auto& feld : felder)
                if (feld.name == *alt) feld.name = umbenennungen.back().second;
        }
        if (!umbenennungen.empty()) tabelle.rename_fields(umbenennungen);
    }
}

namespace {

std::vector<std::string> namensliste(std::string_view liste) {
    std::vector<std::string> namen;
    size_t anfang = 0;
    for (;;) {
        const size_t komma = liste.find(',', anfang);
        namen.push_back(alltrim(liste.substr(anfang, komma - anfang)));
        if (komma == std::string_view::npos) return namen;
        anfang = komma + 1;
    }
}

// Carries each old field of `ori` into its new field of `umb`, record by
// record: both hold the same records in the same order after the append.
void uebertrageFelder(xbase::Table& ori, xbase::Table& umb, const std::vector<std::string>& alt,
                      const std::vector<std::string>& neu) {
    std::vector<std::pair<size_t, size_t>> paare;
    for (size_t i = 0; i < alt.size() && i < neu.size(); ++i) {
        auto von = ori.find_field(alt[i]);
        auto nach = umb.find_field(neu[i]);
        if (von && nach) paare.emplace_back(*von, *nach);
    }
    if (paare.empty()) return;
    for (uint32_t satz = 1; satz <= ori.record_count(); ++satz) {
        auto quelle = ori.record(satz);
        auto ziel = umb.record(satz);
        for (auto [von, nach] : paare) ziel.set(nach, quelle.get(von));
    }
}

// Fields whose data a later step carries into a new field of the same table.
struct Feldwechsel {
    const char* tabelle;
    const char* alt;
    const char* neu;
};
constexpr Feldwechsel spaetereUmbenennungen[] = {{"verlauf", "med_repa", "med_glin"}};

}  // namespace

namespace {

// Whether a value passes from field `alt` into field `neu` byte for byte,
// whether it is copied as it is stored or decoded and written again.
bool gleichGespeicherterText(const xbase::FieldDef& alt, const xbase::FieldDef& neu) {
    return alt.type == xbase::ftype::Character && neu.type == xbase::ftype::Character &&
           alt.length == neu.length && alt.binary == neu.binary && !alt.nullable && !neu.nullable;
}

}  // namespace

struktur::Uebernahme struktur::vorgezogeneUebernahme(const std::filesystem::path& vorlage,
                                                     const std::filesystem::path& daten) {
    const std::string name = daten.stem().string();
    for (const auto& wechsel : spaetereUmbenennungen) {
        if (!gleicherFeldname(name, wechsel.tabelle) || !xbase::Table::exists(daten)) continue;
        const auto umb = xbase::Table::open(vorlage);
        if (umb.has_field(wechsel.alt) || !umb.has_field(wechsel.neu)) continue;
        const auto ori = xbase::Table::open(daten, {.without_missing_index = true});
        if (!ori.has_field(wechsel.alt)) continue;
        const std::vector<std::string> alt{wechsel.alt}, neu{wechsel.neu};
        Uebernahme uebernahme{[alt, neu](xbase::Table& o, xbase::Table& u) { uebertrageFelder(o, u, alt, neu); }, {}};
        const auto& von = ori.fields()[ori.field_index(wechsel.alt)];
        const auto& nach = umb.fields()[umb.field_index(wechsel.neu)];
        if (!ori.has_field(wechsel.neu) && gleichGespeicherterText(von, nach))
            uebernahme.umbenennungen.emplace_back(von.name, nach.name);
        return uebernahme;
    }
    return {};
}

void dbupdate::renamefield(std::string_view db, std::string_view oldfield,
                           std::string_view newfield) {
    const std::string tabelle = holeVerzeichnisBearbeitungDaten() + std::string(db);
    erstellebenachrichtigung("wbInstUpdateDatenbankBenenneFelderUm#" + tabelle, _nachrichtparameter);
    const auto alt = namensliste(oldfield), neu = namensliste(newfield);
    const auto vorlage = echterPfad(pfadVorlage("daten\\" + std::string(db) + ".dbf"));
    const auto daten = echterPfad(tabelle + ".dbf");
    // Once the old fields are gone (after the first run) this is a plain
    // rebuild; a missing table is created empty with the template's structure.
    bool altesFeld = false;
    if (xbase::Table::exists(daten)) {
        auto ori = xbase::Table::open(daten, {.without_missing_index = true});
        for (const auto& name : alt) altesFeld = altesFeld || ori.has_field(name);
    }
    if (!altesFeld) {
        struktur::neuAusVorlage(vorlage, daten);
        return;
    }
    struktur::neuAusVorlage(vorlage, daten, [&](xbase::Table& ori, xbase::Table& umb) {
        uebertrageFelder(ori, umb, alt, neu);
    });
}
