// The rebuild of all data tables (forall) and the pack (packdbf) work on
// several tables at once: each table must come out as its work alone gives
// it; for the rebuild the messages must name the tables in order, and a
// failure must be the one a rebuild in table order meets first, with no
// table rebuilt in place changed.
#include <gtest/gtest.h>

#include <map>

#include "klassen/updatedb/dbupdate_struktur.h"
#include "support/test_support.h"
#include "support/treiber.h"

namespace migration {
namespace {

using namespace fixture;

// What a table of the case has: a memo field, an index, an autoincrement
// field in its template (which sends it through the template instead of a
// rebuild in place), or no data table at all (created from the template).
struct Art {
    bool memo = false;
    bool index = false;
    bool zaehler = false;
    bool fehlt = false;
};

const Art kArten[] = {{.memo = true, .index = true}, {.index = true}, {.memo = true}, {},
                      {.index = true, .zaehler = true}, {.fehlt = true}};

constexpr int kTabellen = 18;

std::string name(int i) { return "t" + std::to_string(10 + i) + ".dbf"; }

class NeuaufbauNebeneinander : public Treiberfall {
protected:
    // Tables t10 .. t27 of an older release, each with its template: NAME
    // widened, ALT dropped, NEU added; records of their own per table, some
    // deleted.
    void tabellen() {
        for (int i = 0; i < kTabellen; ++i) {
            const Art& art = kArten[i % std::size(kArten)];
            std::vector<xbase::FieldDef> alt = {xbase::numeric_field("NR", 6), xbase::char_field("ALT", 4),
                                                xbase::char_field("NAME", 8)};
            std::vector<xbase::FieldDef> neu = {xbase::numeric_field("NR", 6), xbase::char_field("NAME", 20),
                                                xbase::date_field("NEU")};
            if (art.memo) {
                alt.push_back(xbase::memo_field("TEXT"));
                neu.push_back(xbase::memo_field("TEXT"));
            }
            if (art.zaehler) {
                auto zaehler = xbase::integer_field("LFD");
                zaehler.autoinc = true;
                neu.push_back(zaehler);
            }
            tabelle(vorlage(name(i)), neu, {{{"nr", 999}, {"name", "Vorlage"}}});
            if (art.fehlt) continue;
            std::vector<Zeile> zeilen;
            for (int n = 1; n <= 40 + 13 * i; ++n) {
                Zeile z{{"nr", n}, {"alt", "a"}, {"name", "n" + std::to_string((n * 7 + i) % 50)}};
                if (art.memo && n % 3 == 0) z.emplace_back("text", std::string(n + i, 'x'));
                if (n % 11 == 0) z.emplace_back("_geloescht", true);
                zeilen.push_back(z);
            }
            tabelle(daten(name(i)), alt, zeilen);
            if (art.index) {
                auto t = xbase::Table::open(daten(name(i)), {.mode = xbase::OpenMode::Exclusive});
                t.set_tags({xbase::TagDef{"NAME", "name", ""}, xbase::TagDef{"NR", "str(nr,6)", "!deleted()"}});
            }
        }
    }

    std::vector<std::string> dateiMeldungen() {
        std::vector<std::string> meldungen;
        for (const auto& n : nachrichtenAus(root() / "treiber_nachrichten.txt"))
            if (n.body.starts_with("wbInstUpdateDatenbankAktualisiereDatei#")) meldungen.push_back(n.body);
        return meldungen;
    }
};

TEST_F(NeuaufbauNebeneinander, JedeTabelleWieIhrEinzelnerNeuaufbauUndDieMeldungenInFolge) {
    tabellen();
    // The same tables, rebuilt one by one in a folder of their own.
    const fs::path einzeln = root() / "einzeln";
    fs::create_directories(einzeln);
    for (const auto& e : fs::directory_iterator(daten("")))
        if (e.is_regular_file()) fs::copy_file(e.path(), einzeln / e.path().filename());
    auto& d = treiber();
    d.forall(d.pfadVorlage("daten\\"), d.holeVerzeichnisBearbeitungDaten());
    for (int i = 0; i < kTabellen; ++i)
        struktur::aktualisiere(vorlage(name(i)), einzeln / name(i), nullptr);

    const auto nebeneinander = dateistand(daten("")), nacheinander = dateistand(einzeln);
    for (int i = 0; i < kTabellen; ++i) {
        SCOPED_TRACE(name(i));
        EXPECT_EQ(fixture::struktur(daten(name(i))), fixture::struktur(vorlage(name(i))));
        EXPECT_EQ(pythonLiest(daten(name(i))), pythonLiest(einzeln / name(i)));
        EXPECT_EQ(pruefe(daten(name(i))), "");
    }
    for (const auto& [datei, inhalt] : nacheinander) {
        if (datei.find('/') != std::string::npos) continue;   // only the tables, not system\.
        SCOPED_TRACE(datei);
        ASSERT_TRUE(nebeneinander.contains(datei));
        EXPECT_TRUE(nebeneinander.at(datei) == inhalt);
    }
    std::vector<std::string> erwartet;
    for (int i = 0; i < kTabellen; ++i)
        erwartet.push_back("wbInstUpdateDatenbankAktualisiereDatei#" + d.holeVerzeichnisBearbeitungDaten() + name(i));
    EXPECT_EQ(dateiMeldungen(), erwartet);
}

TEST_F(NeuaufbauNebeneinander, DieErsteDefekteVorlageInFolgeBeendetDenSchrittOhneAenderung) {
    tabellen();
    const auto vorher = dateistand(daten(""));
    auto& d = treiber();
    // Two templates that are no tables: t14's (a table rebuilt through its
    // template) and t19's (a table rebuilt in place).
    for (int i : {4, 9}) testsupport::write_file(vorlagenkopie("daten\\" + name(i)), std::string(600, 'x'));
    try {
        d.forall(d.pfadVorlage("daten\\"), d.holeVerzeichnisBearbeitungDaten());
        ADD_FAILURE() << "the rebuild went through with templates that are no tables";
    } catch (const xbase::Error& e) {
        EXPECT_EQ(e.file().filename(), name(4));
    }
    // The tables rebuilt in place go into place together only at the end:
    // none of them was changed.
    const auto nachher = dateistand(daten(""));
    for (int i = 0; i < kTabellen; ++i) {
        const Art& art = kArten[i % std::size(kArten)];
        if (art.zaehler || art.fehlt) continue;
        SCOPED_TRACE(name(i));
        EXPECT_TRUE(nachher.at(name(i)) == vorher.at(name(i)));
        EXPECT_EQ(feldnamen(daten(name(i)))[1], "ALT");
    }
}

// Many tables packed side by side, deleted records first, last, between,
// everywhere or nowhere, with and without memo and index; one held by
// another handle is passed over.
TEST_F(NeuaufbauNebeneinander, VieleTabellenNebeneinanderGepackt) {
    struct Fall {
        const char* name;
        bool memo, index;
        int geloeschtAlle;   // every n-th record deleted (0: none)
        bool ersterGeloescht;
    };
    const Fall faelle[] = {{"p1.dbf", true, true, 5, true},   {"p2.dbf", false, true, 2, false},
                           {"p3.dbf", true, false, 1, false}, {"p4.dbf", false, false, 0, false},
                           {"p5.dbf", true, true, 0, true},   {"p6.dbf", false, true, 7, true},
                           {"p7.dbf", true, true, 3, false},  {"p8.dbf", false, false, 4, true},
                           {"p9.dbf", true, true, 9, false},  {"pa.dbf", false, true, 6, false},
                           {"pb.dbf", true, false, 2, true},  {"gehalten.dbf", false, false, 2, false}};
    std::map<std::string, std::vector<std::string>> erwartet;
    for (const Fall& f : faelle) {
        std::vector<xbase::FieldDef> felder = {xbase::numeric_field("NR", 6), xbase::char_field("NAME", 10)};
        if (f.memo) felder.push_back(xbase::memo_field("TEXT"));
        std::vector<Zeile> zeilen;
        std::vector<std::string> lebend;
        for (int n = 1; n <= 150; ++n) {
            Zeile z{{"nr", n}, {"name", "n" + std::to_string(n * 13 % 97)}};
            const std::string text = f.memo && n % 2 == 0 ? std::string(n, 'm') : "";
            if (f.memo) z.emplace_back("text", text);
            const bool weg = (f.geloeschtAlle > 0 && n % f.geloeschtAlle == 0) || (f.ersterGeloescht && n == 1);
            if (weg) z.emplace_back("_geloescht", true);
            zeilen.push_back(z);
            std::string zeile = "nr=" + std::to_string(n) + "|name=n" + std::to_string(n * 13 % 97);
            if (f.memo) zeile += "|text=" + text;
            if (!weg || std::string(f.name) == "gehalten.dbf") lebend.push_back((weg ? "*" : "") + zeile);
        }
        tabelle(daten(f.name), felder, zeilen);
        if (f.index) {
            auto t = xbase::Table::open(daten(f.name), {.mode = xbase::OpenMode::Exclusive});
            t.set_tags({xbase::TagDef{"NAME", "name", ""}, xbase::TagDef{"NR", "str(nr,6)", ""}});
        }
        erwartet[f.name] = lebend;
    }
    auto gehalten = xbase::Table::open(daten("gehalten.dbf"));
    treiber().packdbf();
    gehalten.close();
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(pythonLiest(daten(f.name)), erwartet[f.name]);
        EXPECT_EQ(pruefe(daten(f.name)), "");
        if (f.index) {
            std::vector<uint32_t> folge(erwartet[f.name].size());
            for (uint32_t r = 0; r < folge.size(); ++r) folge[r] = r + 1;
            EXPECT_EQ(xbase::Table::open(daten(f.name)).order("nr").recnos(), folge);
        }
    }
}

}  // namespace
}  // namespace migration
