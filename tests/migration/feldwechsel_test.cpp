// The carry of a field that a later step renames, done by the rebuild of
// every table from its template.
#include <gtest/gtest.h>

#include "klassen/updatedb/dbupdate_struktur.h"
#include "support/treiber.h"
#include "xbase/change_counts.h"
#include "xbase/index.h"

namespace migration {
namespace {

using fixture::lese;
using fixture::pruefe;
using fixture::pythonLiest;
using fixture::tabelle;
using xbase::Value;
namespace fs = std::filesystem;

class Feldwechsel : public fixture::Treiberfall {};

// The carry of med_repa is done by the rebuild in place, which maps the
// field by its new name, where the value passes byte for byte; else value
// by value after the append into the template. Both give what the carry
// value by value gives: the same records, memos, structure and tags.
TEST_F(Feldwechsel, DerMitgetrageneFeldwechselGibtAmOrtDasselbeWieWertFuerWert) {
    struct Fall {
        const char* name;
        xbase::FieldDef alt;
        bool amOrt;
    };
    const std::vector<Fall> faelle = {
        {"text of the same width", xbase::char_field("MED_REPA", 1), true},
        {"logical", xbase::logical_field("MED_REPA"), false},
        {"wider text", xbase::char_field("MED_REPA", 3), false},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.name);
        const auto vorlageNeu = root() / "vorlage_verlauf.dbf";
        const std::vector<xbase::FieldDef> neu = {xbase::numeric_field("PAT_NR", 6), xbase::memo_field("NOTIZ"),
                                                  xbase::char_field("MED_GLIN", 1)};
        const bool logisch = fall.alt.type == xbase::ftype::Logical;
        const Value j = logisch ? Value(true) : Value("j"), n = logisch ? Value(false) : Value("n");
        const auto schreibe = [&](const fs::path& dbf) {
            tabelle(dbf, {xbase::numeric_field("PAT_NR", 6), fall.alt, xbase::memo_field("NOTIZ")},
                    {{{"pat_nr", 1}, {"med_repa", j}, {"notiz", "erste"}},
                     {{"pat_nr", 2}, {"med_repa", n}, {"_geloescht", true}},
                     {{"pat_nr", 3}, {"notiz", "dritte"}}});
            auto t = xbase::Table::open(dbf, {.mode = xbase::OpenMode::Exclusive});
            t.set_tags({xbase::TagDef{"PAT_NR", "pat_nr", "", false, false, false},
                        xbase::TagDef{"REPA", "med_repa", "", false, false, false}});
        };
        const auto a = root() / "a" / "verlauf.dbf", b = root() / "b" / "verlauf.dbf";
        schreibe(a);
        schreibe(b);
        tabelle(vorlageNeu, neu);
        const auto uebernahme = struktur::vorgezogeneUebernahme(vorlageNeu, a);
        ASSERT_TRUE(uebernahme);
        EXPECT_EQ(uebernahme.umbenennungen.empty(), !fall.amOrt);
        const uint64_t vorher = xbase::table_writes(a).replacements;
        struktur::neuAusVorlage(vorlageNeu, a, uebernahme);
        EXPECT_EQ(xbase::table_writes(a).replacements, vorher + 1);
        struktur::neuAusVorlage(vorlageNeu, b, uebernahme.nacharbeit);

        EXPECT_EQ(lese(a), lese(b));
        EXPECT_EQ(fixture::struktur(a), fixture::struktur(vorlageNeu));
        EXPECT_EQ(pythonLiest(a), pythonLiest(b));
        const auto tagsVon = [](const fs::path& dbf) {
            std::vector<std::string> tags;
            for (const auto& tag : xbase::Table::open(dbf).tags()) tags.push_back(tag.def.name);
            return tags;
        };
        EXPECT_EQ(tagsVon(a), (std::vector<std::string>{"PAT_NR"}));
        EXPECT_EQ(tagsVon(a), tagsVon(b));
        EXPECT_EQ(pruefe(a), "");
        if (!logisch) EXPECT_EQ(lese(a)[0].at("med_glin"), "j");
    }
}

}  // namespace
}  // namespace migration
