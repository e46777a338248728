/*
 * Builds the fixed list of rename rules, grouped by table. Each call of the local helper tabelle
 * turns a table name, a folder and a list of rules into one entry, and umlauteumbenennen_regeln
 * returns these entries by value, so a caller gets a list of its own. The old spellings are put
 * together from byte macros, which keeps the source independent of its own encoding.
 */
#include "klassen/hilfsobjekte/umlauteumbenennen_tabelle.h"

#include <utility>

// No folder and an empty folder come out the same: both are stored as an empty string.
umlauteumbenennen_tabelle::umlauteumbenennen_tabelle(std::string nametabelle,
                                                     std::optional<std::string> verzeichnis)
    : _nametabelle(std::move(nametabelle)), _verzeichnis(verzeichnis.value_or("")) {}

namespace {

// German letters in code page 1252. Every escape is closed by a string
// break, so that a following letter a-f is not read as a further hex digit.
#define AE "\xE4"
#define OE "\xF6"
#define UE "\xFC"
#define SZ "\xDF"
// The byte that some older tables carry in place of the sharp s.
#define X9D "\x9D"

umlauteumbenennen_tabelle tabelle(std::string name, std::optional<std::string> verzeichnis,
                                  std::vector<umlauteumbenennen_feldnamen> regeln) {
    umlauteumbenennen_tabelle t(std::move(name), std::move(verzeichnis));
    // The rules are appended one by one, so they keep the order in which they are listed.
    for (auto& r : regeln) t.hinzufuegen(std::move(r));
    return t;
}

}  // namespace

std::vector<umlauteumbenennen_tabelle> umlauteumbenennen_regeln() {
    using R = umlauteumbenennen_feldnamen;
    // Left without a value on purpose: it stands for the data directory itself.
    const std::optional<std::string> daten;
    const std::optional<std::string> system = "system\\";
    // Arguments run umlaut, damaged, new, then alternative spelling, although zuUmbenennen tries
    // the alternative before the umlaut one. Each new name replaces one letter by one letter and
    // so keeps its length: "med_eiwei" plus sharp s has 10 bytes, as has "med_eiweis", while a
    // double s would make 11, more than the 10 a dBASE field name holds. Damaged spellings are
    // listed as found, not derived: "sdsgr_se" has an s where "ver_gr__e" has a second underscore.
    return {
        tabelle("diabetik", daten,
                {R("z" OE "liakie", "z_liakie", "zoliakie"),
                 R("geb_l" AE "nge", "GEB_l_NGE", "geb_lange")}),
        tabelle("stat3", daten,
                {R("typ_sp" AE "t", "typ_sp_t", "typ_spat"),
                 R("alt_sp" AE "t", "alt_sp_t", "alt_spat"),
                 R("k_a_ssp" AE, "k_a_ssp_", "k_a_sspa"),
                 R("k_a_lsp" AE, "k_a_lsp_", "k_a_lspa")}),
        tabelle("verlauf", daten,
                {R("typk_sp" AE "t", "typk_sp_t", "typk_spat"),
                 R("altk_sp" AE "t", "altk_sp_t", "altk_spat"),
                 R("med_eiwei" SZ, "med_eiwei_", "med_eiweis"),
                 R("f" UE SZ "e_unt", "f__e_unt", "fuse_unt"),
                 R("type_sp" AE "t", "type_sp_t", "type_spat"),
                 R("alte_sp" AE "t", "alte_sp_t", "alte_spat"),
                 R("n" UE "chtern", "n_chtern", "nuchtern")}),
        tabelle("schwange", daten, {R("mi" SZ "bild", "mi_bild", "misbild")}),
        tabelle("verwandt", daten,
                {R("ver_gr" OE SZ "e", "ver_gr__e", "ver_grose", "ver_gr" X9D "_e")}),
        tabelle("vincent", daten,
                {R("gr" OE SZ "e", "gr__e", "grose", "gr" X9D "_e"),
                 R("n" UE "chtern", "n_chtern", "nuchtern"),
                 R("f" UE SZ "e_jn", "f__e_jn", "fuse_jn", "f" X9D "_e_jn")}),
        tabelle("ambarzt", system, {R("gel" OE "scht", "gel_scht", "geloscht")}),
        tabelle("diction", system,
                {R("sdsgr" OE SZ "e", "sdsgr_se", "sdsgrose"),
                 R("stat" UE "ber", "stat_ber", "statuber")}),
        tabelle("intcorr", system,
                {R("st" UE "tze1", "st_tze1", "stutze1"),
                 R("st" UE "tze2", "st_tze2", "stutze2")}),
        tabelle("weitunt", system,
                {R(AE "ndern", "_ndern", "andern"),
                 R("l" OE "schen", "l_schen", "loschen")}),
    };
}
