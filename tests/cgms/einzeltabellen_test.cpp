// The per-patient tables: rebuilt from the release structure when one of
// them differs, range markers replaced, duplicate readings removed once
// with every field of the reading that stays.
#include <gtest/gtest.h>

#include "cgms/sensor.h"
#include "support/treiber.h"
#include "xbase/table.h"

namespace {

using namespace sensortest;
using fixture::Nachricht;
using fixture::Zeile;

class Einzeltabellen : public fixture::Treiberfall {
protected:
    Einzeltabellen() {
        fixture::tabelle(vorlage("zusatz/cgmsmesswert.dbf"), vorlageFelder);
        fixture::tabelle(daten("system/update_schritte.dbf"), journalFelder);
    }
    // Other labels in the message file are dropped. The file grows over the whole test, so a
    // caller that wants the messages of one call must remember the count before it.
    std::vector<Nachricht> fortschritt() {
        std::vector<Nachricht> liste;
        for (const Nachricht& n : fixture::nachrichtenAus(root() / "treiber_nachrichten.txt"))
            if (n.label == "fortschritt") liste.push_back(n);
        return liste;
    }
    // Values come in record order, so comparing them also checks that a step left the order alone.
    std::vector<std::string> werte(const std::string& tabelle) {
        std::vector<std::string> w;
        for (const auto& s : fixture::lese(daten("cgms/" + tabelle))) w.push_back(s.at("wert"));
        return w;
    }
};

TEST_F(Einzeltabellen, AllTablesRebuiltOnceOneDiffersFromTheRelease) {
    struct Fall {
        const char* name;
        std::vector<xbase::FieldDef> zweite;   // structure of the second table; the first is current
        bool neuaufbau;
    };
    std::vector<xbase::FieldDef> breiter = vorlageFelder;
    // The field is replaced by position, so this case depends on the order of vorlageFelder.
    breiter[6] = xbase::char_field("GERAET", 40);
    std::vector<xbase::FieldDef> mehr = vorlageFelder;
    mehr.push_back(xbase::char_field("EXTRA", 5));
    // One differing table is enough to rebuild both, the current first one included, which is why
    // two messages are expected. A surplus field alone does not count as a difference.
    const Fall faelle[] = {
        {"legacy structure after the first table", messwertFelder, true},
        {"one field of another width", breiter, true},
        {"additional field only", mehr, false},
        {"all current", vorlageFelder, false},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Clearing the folder keeps the total in the messages at 2; a table left from the previous
        // case would be counted too.
        fs::remove_all(daten("cgms"));
        fixture::tabelle(daten("cgms/_a00000001.dbf"), vorlageFelder, {lesung(1, 1, 100)});
        fixture::tabelle(daten("cgms/_b00000002.dbf"), f.zweite, {lesung(2, 2, 110)});
        const size_t vorher = fortschritt().size();
        treiber().updatecgmsmesswerteinzeltabellen();
        EXPECT_EQ(fixture::struktur(daten("cgms/_b00000002.dbf")),
                  fixture::struktur(f.neuaufbau ? vorlage("zusatz/cgmsmesswert.dbf") : daten("cgms/_b00000002.dbf")));
        if (f.neuaufbau) {
            EXPECT_EQ(fixture::feldnamen(daten("cgms/_b00000002.dbf")), fixture::feldnamen(vorlage("zusatz/cgmsmesswert.dbf")));
            const auto alle = fortschritt();
            // Skips the messages of earlier cases and compares just those of this call.
            EXPECT_EQ(std::vector<Nachricht>(alle.begin() + static_cast<long>(vorher), alle.end()),
                      (std::vector<Nachricht>{{"fortschritt", "wbSensordatenAktualisieren#1#2"},
                                              {"fortschritt", "wbSensordatenAktualisieren#2#2"}}));
        } else {
            EXPECT_EQ(fortschritt().size(), vorher);
        }
        // The reading must survive in every case, rebuilt or not.
        EXPECT_EQ(werte("_b00000002.dbf"), (std::vector<std::string>{"110"}));
    }
}

TEST_F(Einzeltabellen, RangeMarkersReplaced) {
    // Only the exact markers change, 1 to 39 and 2001 to 401. Their neighbours 2 and 2000 are
    // ordinary values and stay, and 39 is already the new form, so a second run finds nothing to
    // replace.
    fixture::tabelle(daten("cgms/_a00000001.dbf"), vorlageFelder,
                     {lesung(1, 1, 1), lesung(1, 2, 2), lesung(1, 3, 2001), lesung(1, 4, 39), lesung(1, 5, 2000)});
    fixture::tabelle(daten("cgms/_b00000002.dbf"), vorlageFelder, {lesung(2, 1, 2001)});
    for (int lauf = 0; lauf < 2; ++lauf) {
        treiber().cgmstabellenwertnachweisgrenze();
        EXPECT_EQ(werte("_a00000001.dbf"), (std::vector<std::string>{"39", "2", "401", "39", "2000"}));
        EXPECT_EQ(werte("_b00000002.dbf"), (std::vector<std::string>{"401"}));
    }
}

TEST_F(Einzeltabellen, DuplicatesRemovedOnceKeepingEveryField) {
    Zeile spaeter = lesung(1, 600, 120);
    spaeter[1].second = xbase::Date::from_ymd(2024, 3, 2);   // the same reading entered on a later visit
    spaeter.push_back({"NOTIZ", "nach dem Essen"});
    spaeter.push_back({"EREIGNIS", "Mahlzeit"});
    Zeile frueher = lesung(1, 600, 120);
    frueher[2].second = "";                                  // signature blank
    Zeile geloescht = lesung(1, 30, 90);
    geloescht.push_back({"_geloescht", true});
    // Two readings are the same when time, value and device agree: 125 at the same time stays, and
    // so does 120 from another device. Of six records, one is merged and the deleted one is
    // dropped, which leaves four.
    fixture::tabelle(daten("cgms/_a00000001.dbf"), vorlageFelder,
                     {spaeter, lesung(1, 600, 125), lesung(1, 500, 110), frueher, lesung(1, 600, 120, "Dexcom"), geloescht});
    fixture::tabelle(daten("cgms/_b00000002.dbf"), vorlageFelder, {lesung(2, 1, 100), lesung(2, 2, 101)});
    const auto unberuehrt = testsupport::read_file(daten("cgms/_b00000002.dbf"));

    treiber().cgmstabellenduplikateentfernen();
    const auto saetze = fixture::lese(daten("cgms/_a00000001.dbf"));
    ASSERT_EQ(saetze.size(), 4u);
    // In order of date and time; the reading entered twice became one with
    // the earlier date, the blank signature and its note and event.
    std::vector<std::string> folge;
    for (const auto& s : saetze)
        folge.push_back(s.at("auf_dat") + " " + s.at("zeitpunkt").substr(11, 5) + " " + s.at("wert") + " " + s.at("geraet"));
    // Minute 500 is 08:20 and minute 600 is 10:00. The three readings at 10:00 keep the order in
    // which they were first met, with the merged one in the place of its first copy.
    EXPECT_EQ(folge, (std::vector<std::string>{"20240301 08:20 110 Libre", "20240301 10:00 120 Libre",
                                               "20240301 10:00 125 Libre", "20240301 10:00 120 Dexcom"}));
    // Note and event exist only in the later copy and are carried over, while the signature
    // follows the earlier copy even though it is blank there.
    EXPECT_EQ(saetze[1].at("notiz"), "nach dem Essen");
    EXPECT_EQ(saetze[1].at("ereignis"), "Mahlzeit");
    EXPECT_EQ(saetze[1].at("signatur"), "");
    // A table without duplicates keeps its bytes, yet it is still counted in the progress messages
    // below.
    EXPECT_EQ(testsupport::read_file(daten("cgms/_b00000002.dbf")), unberuehrt);
    EXPECT_EQ(fortschritt(), (std::vector<Nachricht>{{"fortschritt", "wbSensordatenBereinigen#1#2"},
                                                     {"fortschritt", "wbSensordatenBereinigen#2#2"}}));

    // Once only: a duplicate written afterwards stays.
    {
        // The block destroys t before the clean-up runs. The new record repeats time, value and
        // device of record 1, so a second clean-up of the folder would bring the count back to 2;
        // the journal entry prevents that and 3 remain.
        xbase::Table t = xbase::Table::open(daten("cgms/_b00000002.dbf"));
        t.append({{"PAT_NR", 2}, {"WERT", 100}, {"SCAN", false}, {"GERAET", "Libre"},
                  {"ZEITPUNKT", xbase::Table::open(daten("cgms/_b00000002.dbf")).record(1).datetime("ZEITPUNKT")}});
    }
    treiber().cgmstabellenduplikateentfernen();
    EXPECT_EQ(fixture::lese(daten("cgms/_b00000002.dbf")).size(), 3u);
    EXPECT_EQ(inst.journal("daten/KLINIK"), (std::vector<std::string>{"cgmduplikate"}));
}

}  // namespace
