// The small pure helpers of the structure migration: the choice of the field
// to rename, tab expansion and the remembered order.
#include <gtest/gtest.h>

#include "klassen/hilfsobjekte/umlauteumbenennen_tabelle.h"
#include "prozeduren/sets.h"
#include "prozeduren/tab2blank.h"

namespace {

// All fields are text of width 10, because the choice of the field to rename is tested by name
// alone.
std::vector<xbase::FieldDef> felder(std::initializer_list<const char*> namen) {
    std::vector<xbase::FieldDef> out;
    for (auto n : namen) out.push_back(xbase::char_field(n, 10));
    return out;
}

// The list is static because the callers keep the returned reference. Names are compared exactly
// and the table is given without its folder: "weitunt", not "system\weitunt". An unknown rule
// throws.
const umlauteumbenennen_feldnamen& regel(const std::string& tabelle, const std::string& neu) {
    static const auto regeln = umlauteumbenennen_regeln();
    for (const auto& t : regeln)
        if (t._nametabelle == tabelle)
            for (const auto& r : t._listefelder)
                if (r._feldname_neu == neu) return r;
    throw std::runtime_error("no rule " + tabelle + "." + neu);
}

// If the new name is present, nothing is renamed. Otherwise the damaged name comes first, then the
// 0x9D spelling, then the umlaut, and the result keeps the table's own case. The literals are
// split after \xDF because a following E would be read as another hex digit.
TEST(Umbenennungsregel, WaehltDieAlteSchreibweiseInDerRichtigenReihenfolge) {
    const auto& grose = regel("verwandt", "ver_grose");
    struct Fall {
        std::vector<xbase::FieldDef> felder;
        std::optional<std::string> erwartet;
    } faelle[] = {
        {felder({"PAT_NR", "VER_GR\xD6\xDF" "E"}), "VER_GR\xD6\xDF" "E"},   // upper-case umlaut
        {felder({"ver_gr\xF6\xDF" "e"}), "ver_gr\xF6\xDF" "e"},
        {felder({"VER_GR\x9D_E"}), "VER_GR\x9D_E"},                     // the 0x9D spelling
        {felder({"VER_GR__E", "VER_GR\x9D_E"}), "VER_GR__E"},           // damaged name wins
        {felder({"VER_GR\x9D_E", "VER_GR\xF6\xDF" "E"}), "VER_GR\x9D_E"},  // alternative before umlaut
        {felder({"VER_GROSE", "VER_GR__E"}), std::nullopt},             // new name present
        {felder({"PAT_NR"}), std::nullopt},
    };
    for (const auto& f : faelle) EXPECT_EQ(grose.zuUmbenennen(f.felder), f.erwartet);
}

// Compares folder and name together, so a changed order fails as well as a missing table.
TEST(Umbenennungsregel, DieListeHatDieTabellenInIhrerReihenfolge) {
    auto regeln = umlauteumbenennen_regeln();
    std::vector<std::string> namen;
    for (const auto& t : regeln) namen.push_back(t._verzeichnis + t._nametabelle);
    EXPECT_EQ(namen, (std::vector<std::string>{"diabetik", "stat3", "verlauf", "schwange", "verwandt",
                                               "vincent", "system\\ambarzt", "system\\diction",
                                               "system\\intcorr", "system\\weitunt"}));
    EXPECT_EQ(regel("vincent", "fuse_jn")._feldbane_umlaut_alternativ, "f\x9D_e_jn");
    EXPECT_EQ(regel("weitunt", "andern")._feldname_umlaut, "\xE4ndern");
    EXPECT_EQ(regel("schwange", "misbild")._feldname_umlaut, "mi\xDF" "bild");
    EXPECT_EQ(regel("diabetik", "geb_lange").zuUmbenennen(felder({"GEB_L_NGE"})), "GEB_L_NGE");
}

// A tab fills up to the next multiple of four: two blanks after "ab", four after "abcd". The
// column starts again at zero after a line end, and CRLF and LF both become one CR.
TEST(Tab2blank, TabStoppsAlleVierSpaltenUndZeilenendenAlsCR) {
    struct Fall { std::string ein, aus; } faelle[] = {
        {"ab\tc", "ab  c"},
        {"\tx", "    x"},
        {"abcd\te", "abcd    e"},
        {"a\r\n\tb", "a\r    b"},
        {"a\n\tb", "a\r    b"},
        {"abc\r\nxy\tz\n", "abc\rxy  z\r"},
        {"", ""},
    };
    for (const auto& f : faelle) EXPECT_EQ(tab2blank(f.ein), f.aus) << f.ein;
}

// Setting names ignore case, and a setting not yet made reads as OFF.
TEST(Sets, GibtDenAltenWertZurueckUndSetOrderSetztDenPfadInKlammern) {
    prozesseinstellungen e;
    EXPECT_EQ(sets(e, "near", "ON"), "OFF");
    EXPECT_EQ(sets(e, "NEAR", "OFF"), "ON");
    EXPECT_EQ(e.wert("near"), "OFF");
    e.setze("order", "TAG AUF_DAT OF C:\\MEINE DATEN\\VERLAUF.CDX");
    // The path contains a blank, so it comes back quoted in brackets and can be used as one name.
    // An empty order stays empty.
    EXPECT_EQ(sets(e, "order", ""), "TAG AUF_DAT OF ('C:\\MEINE DATEN\\VERLAUF.CDX')");
    EXPECT_EQ(SetOrder(""), "");
}

}  // namespace
