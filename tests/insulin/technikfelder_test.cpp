// updateinsulintechnikfelder: the old technique field of a therapy row goes
// once into the side fields of the sides whose kind points to the table,
// and only into empty ones; the old fields stay.
#include "insulin/insulin_fixture.h"
#include "klassen/updatedb/insulin/technikfelder.h"

namespace insulintest {
namespace {

using namespace xbase;

const Date tag = Date::from_ymd(2023, 3, 8);
const char* const technik[] = {"bolrech", "sup", "lgs", "plgs", "oaps", "hybr_cl"};

// The technique fields of the pump and minimal tables: old field, side b,
// side e; the closed loop as a one-letter text, the others logical.
std::vector<FieldDef> technikfelder(bool nurBolusrechner) {
    std::vector<FieldDef> felder;
    const auto listen = insulin::technikfelderlisten();
    for (const auto& e : listen[nurBolusrechner ? 0 : 2]._listefelder)
        for (const std::string& name : {e._name_feld_alt, e._name_feld_bisher, e._name_feld_empfohlen})
            felder.push_back(e._name_feld_alt == "hybr_cl" ? char_field(name, 1) : logical_field(name));
    return felder;
}
std::vector<FieldDef> operator+(std::vector<FieldDef> a, const std::vector<FieldDef>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Zeile alleAlt(int pat_nr, bool nurBolusrechner = false) {
    Zeile z = {{"pat_nr", pat_nr}, {"auf_dat", tag}};
    for (const char* f : technik)
        if (!nurBolusrechner || std::string(f) == "bolrech") z.push_back({f, std::string(f) == "hybr_cl" ? Value("j") : Value(true)});
    return z;
}

// The side fields of a row as "b-fields|e-fields", one letter per field.
std::string seiten(const Satz& s) {
    std::string b, e;
    for (const char* alt : {"bolr", "sup", "lgs", "plgs", "oaps", "hybr"}) {
        const auto wert = [&](char seite) {
            const auto it = s.find(std::string(alt) + "_" + seite);
            return it == s.end() ? std::string() : it->second.empty() ? std::string("-") : it->second;
        };
        b += wert('b'), e += wert('e');
    }
    return b + "|" + e;
}

class Technikfelder : public Insulinfall {
protected:
    Technikfelder() { tabelle(daten("system/update_schritte.dbf"), {char_field("bez", 40)}, {}); }
};

TEST_F(Technikfelder, NurSeitenDerenArtAufDieTabelleZeigt) {
    verlauf({besuch(1, tag, {{"art_bis", "4"}, {"art_emp", "4"}}), besuch(2, tag, {{"art_bis", "3"}, {"art_emp", "4"}}),
             besuch(3, tag, {{"art_bis", "6"}, {"art_emp", "9"}}), besuch(4, tag, {{"art_bis", "3"}, {"art_emp", "3"}}),
             besuch(5, tag, {{"art_bis", "4"}})});
    tabelle(daten("pumpe.dbf"), pumpeFelder() + technikfelder(false),
            {alleAlt(1), alleAlt(2), alleAlt(3), alleAlt(9),
             // A side value already set stays: text "n", logical true.
             [] { Zeile z = alleAlt(5); z.push_back({"hybr_b", "n"}); z.push_back({"sup", false}); z.push_back({"sup_b", true}); return z; }()});
    tabelle(daten("minimalins.dbf"), minimalinsFelder() + technikfelder(false), {alleAlt(3)});
    tabelle(daten("ict.dbf"), ictFelder() + technikfelder(true), {alleAlt(4, true), alleAlt(1, true)});

    treiber().updateinsulintechnikfelder();
    const auto pumpe = fixture::lese(daten("pumpe.dbf"));
    EXPECT_EQ(seiten(pumpe[0]), "TTTTTj|TTTTTj");
    EXPECT_EQ(seiten(pumpe[1]), "------|TTTTTj");
    EXPECT_EQ(seiten(pumpe[2]), "------|------") << "the visit's kinds point to other tables";
    EXPECT_EQ(seiten(pumpe[3]), "------|------") << "no visit";
    EXPECT_EQ(seiten(pumpe[4]), "TTTTTn|------");
    EXPECT_EQ(pumpe[0].at("bolrech"), "T") << "the old field stays";
    EXPECT_EQ(seiten(fixture::lese(daten("minimalins.dbf"))[0]), "TTTTTj|------");
    const auto ict = fixture::lese(daten("ict.dbf"));
    EXPECT_EQ(seiten(ict[0]), "T|T");
    EXPECT_EQ(seiten(ict[1]), "-|-");
    const auto meldungen = fixture::nachrichtenAus(root() / "treiber_nachrichten.txt");
    EXPECT_NE(std::find(meldungen.begin(), meldungen.end(),
                        fixture::Nachricht{"nachrichtparameter", "wbInstUpdateDatenbankBearbeiteDatei#minimalins"}),
              meldungen.end());

    // Journaled: a second run leaves side fields cleared since as they are.
    {
        auto t = Table::open(daten("pumpe.dbf"));
        t.record(1).set("bolr_b", false);
    }
    const auto vorher = fixture::lese(daten("pumpe.dbf"));
    treiber().updateinsulintechnikfelder();
    EXPECT_EQ(fixture::lese(daten("pumpe.dbf")), vorher);
    EXPECT_EQ(inst.journal("daten/KLINIK"), std::vector<std::string>{"pumpentechnik"});
    EXPECT_EQ(pythonSaetze(daten("pumpe.dbf")).at(1).at("oaps_e"), "True");
}

TEST_F(Technikfelder, TransfersatzMitEigenemJournal) {
    const fs::path satz = root() / "transfer" / "SET";
    fs::create_directories(satz / "system");
    tabelle(satz / "system/update_schritte.dbf", {char_field("bez", 40)}, {});
    tabelle(satz / "verlauf.dbf", verlaufFelder(), {besuch(1, tag, {{"art_emp", "3"}})},
            {{"auf_dat", "str(pat_nr,6)+dtos(auf_dat)"}});
    tabelle(satz / "ict.dbf", ictFelder() + technikfelder(true), {alleAlt(1, true)});
    // The clinic's own journal already names the step.
    tabelle(daten("system/update_schritte.dbf"), {char_field("bez", 40)}, {{{"bez", "pumpentechnik"}}});
    treiber()._patiententransfer = true;
    treiber()._pfaddatenpatiententransfer = "transfer\\SET";
    treiber().updateinsulintechnikfelder();
    EXPECT_EQ(seiten(fixture::lese(satz / "ict.dbf")[0]), "-|T");
    EXPECT_EQ(fixture::lese(satz / "system/update_schritte.dbf").size(), 1u);
}

TEST_F(Technikfelder, OhneTabellenNichtsZuTun) {
    for (const char* t : {"pumpe", "ict", "minimalins", "verlauf"}) fs::remove(daten(std::string(t) + ".dbf"));
    treiber().updateinsulintechnikfelder();
    EXPECT_EQ(inst.journal("daten/KLINIK"), std::vector<std::string>{"pumpentechnik"});
}

}  // namespace
}  // namespace insulintest
