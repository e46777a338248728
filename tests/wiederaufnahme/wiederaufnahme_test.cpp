// An interrupted update: the mark written with the backup makes the next
// run restore the data directory from that backup (keeping the interrupted
// state in an archive of its own) instead of converting it a second time.
// A mark whose archive is missing or unreadable stops and touches nothing.
#include <gtest/gtest.h>

#include "support/treiber.h"
#include "server/server.h"

namespace {

using namespace fixture;
using namespace xbase;

// One record per index: the table's file, the index name and its key expression. DESC is left
// unset in the record written below.
const std::vector<FieldDef> indicesFelder = {char_field("DATEI", 60), char_field("INDEXNAME", 10),
                                             char_field("AUSDRUCK", 120), char_field("DESC", 40)};

// The two patient tables differ on purpose. verlauf.dbf has a catalogue entry but no index yet,
// diabetik.dbf has an index but no catalogue entry, so a restore has to use both sources to get
// all indexes back.
void klinik(const Installation& inst) {
    tabelle(inst.klinik("system/diction.dbf"), {char_field("SIGNATUR", 10), char_field("KLINNAME", 30)},
            {{{"SIGNATUR", "KLIN"}, {"KLINNAME", "Praxis"}}});
    // The key sorts by patient, then by date: patient 2 on 5 January 2024 gives "     2" followed
    // by "20240105".
    tabelle(inst.klinik("system/indices.dbf"), indicesFelder,
            {{{"DATEI", "verlauf.dbf"}, {"INDEXNAME", "auf_dat"}, {"AUSDRUCK", "str(pat_nr,6)+dtos(auf_dat)"}}});
    tabelle(inst.klinik("diabetik.dbf"), {numeric_field("PAT_NR", 6), char_field("NAME", 30)},
            {{{"PAT_NR", 1}, {"NAME", "Meier"}}, {{"PAT_NR", 2}, {"NAME", "Schulz"}}});
    tabelle(inst.klinik("verlauf.dbf"), {numeric_field("PAT_NR", 6), date_field("AUF_DAT")},
            {{{"PAT_NR", 2}, {"AUF_DAT", Date::from_ymd(2024, 1, 5)}}});
    {
        Table t = Table::open(inst.klinik("diabetik.dbf"), {.mode = OpenMode::Exclusive});
        t.set_tags({TagDef{.name = "PAT_NR", .expression = "PAT_NR"}});
    }
    // The backup leaves this folder out, so a restore cannot bring it back.
    testsupport::write_file(inst.klinik("anonym/export.txt"), "anonym\n");
}

// What a run cut short leaves: converted tables, a new one, the mark.
void halbUmgewandelt(const Installation& inst) {
    {
        Table t = Table::open(inst.klinik("diabetik.dbf"));
        // Meier is overwritten and a third record added, so both a changed and a surplus record
        // have to be undone.
        t.record(1).set("NAME", "umgewandelt");
        t.append({{"PAT_NR", 3}, {"NAME", "neu"}});
    }
    // A table the backup does not know; it belongs to the interrupted state only.
    tabelle(inst.klinik("nox_arzt.dbf"), {numeric_field("ARZT_ID", 8)}, {{{"ARZT_ID", 1}}});
    fs::remove_all(inst.klinik("anonym"));
}

// Returns bare file names in the order of the directory, which is unspecified, so callers should
// not rely on it beyond one match. A missing data_old throws.
std::vector<std::string> archiveMit(const Installation& inst, const std::string& praefix) {
    std::vector<std::string> namen;
    for (const auto& e : fs::directory_iterator(inst / "data_old"))
        if (e.path().filename().string().starts_with(praefix)) namen.push_back(e.path().filename().string());
    return namen;
}

TEST(Wiederaufnahme, RestoresFromTheMarkedBackupAndKeepsTheInterruptedState) {
    Installation inst(ohneVorlagen);
    klinik(inst);
    {
        // updatesicherung writes the archive and the mark. The driver ends with this scope, and
        // the check below runs in a new one that has only the files on disk to go by, as after a
        // killed run.
        Treiber d(inst);
        d->updatesicherung();
    }
    auto urspruenglich = tabellenstand(inst / "daten/KLIN");
    halbUmgewandelt(inst);
    const auto unterbrochen = tabellenstand(inst / "daten/KLIN");
    {
        Treiber d(inst);
        d->wiederaufnahmepruefen();
        const auto n = d.nachrichten();
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].label, "nachrichtparameter");
        // The parts are separated by #: message name, data directory, archive. Only the beginning
        // is compared because the archive's name continues with a part that differs from run to
        // run.
        EXPECT_TRUE(n[0].body.starts_with("wbInstUpdateWiederaufnahme#daten\\KLIN\\#data_old\\noxbackup_klin_"))
            << n[0].body;
    }
    EXPECT_EQ(unterschiede(tabellenstand(inst / "daten/KLIN"), urspruenglich), "");
    EXPECT_FALSE(fs::exists(inst.klinik("anonym"))) << "the archive holds no anonym folder";
    // The directory is back in its old state but not yet updated. Were the mark removed here, a
    // run killed after this point would leave converted tables that the next run takes for
    // untouched ones.
    EXPECT_TRUE(fs::exists(inst.klinik("system/update_in_arbeit.txt"))) << "still being updated";
    EXPECT_NE(inst.fehlertext().find("interrupted"), std::string::npos) << inst.fehlertext();

    // The restored tables have their indexes again: from the catalogue, else
    // from what the interrupted state's index declared.
    {
        Table v = Table::open(inst.klinik("verlauf.dbf"));
        ASSERT_TRUE(v.has_tag("AUF_DAT"));
        Table p = Table::open(inst.klinik("diabetik.dbf"));
        ASSERT_TRUE(p.has_tag("PAT_NR"));
        // Schulz, patient 2, is record 2. The seek proves that the rebuilt index holds entries and
        // is not merely declared.
        EXPECT_EQ(p.order("PAT_NR").seek(Value(2)), std::optional<uint32_t>(2u));
    }

    // The interrupted state is kept.
    const auto abbruch = archiveMit(inst, "noxabbruch_klin_");
    // ASSERT, because abbruch[0] is used next.
    ASSERT_EQ(abbruch.size(), 1u);
    testsupport::TempDir ausgepackt;
    ASSERT_TRUE(server::Datenserver{}.entpacken((inst / "data_old" / abbruch[0]).string(), kSicherung,
                                                ausgepackt.path().string(), "*.*"));
    auto gesichert = tabellenstand(ausgepackt.path());
    // Equality of the whole maps: the archive must hold the same tables, nox_arzt.dbf among them,
    // with the changed records.
    EXPECT_EQ(gesichert, unterbrochen);
}

TEST(Wiederaufnahme, MarkWithoutUsableArchiveTouchesNothing) {
    // markierung is the exact content of the mark, line end included; kaputtesArchiv tells whether
    // the archive it names is put there as a file that is no zip.
    struct Fall {
        const char* name;
        std::string markierung;
        bool kaputtesArchiv;
    };
    const std::vector<Fall> faelle = {
        {"missing archive", "noxbackup_klin_20250101_fehlt.zip\r\n", false},
        {"path outside data_old", "..\\..\\daten\\KLIN\\diabetik.dbf\r\n", false},
        {"unreadable archive", "noxbackup_klin_kaputt.zip\r\n", true},
    };
    for (const Fall& f : faelle) {
        Installation inst(ohneVorlagen);
        klinik(inst);
        // The mark is written by hand without updatesicherung, so no usable backup exists in any
        // case.
        testsupport::write_file(inst.klinik("system/update_in_arbeit.txt"), f.markierung);
        if (f.kaputtesArchiv) testsupport::write_file(inst / "data_old/noxbackup_klin_kaputt.zip", "kein zip");
        // Taken after mark and broken archive are in place, and over the whole installation, so
        // that a new file in data_old or a changed index would show as well.
        const auto vorher = dateistand(inst.root());
        {
            Treiber d(inst);
            EXPECT_THROW(d->wiederaufnahmepruefen(), std::exception) << f.name;
        }
        auto nachher = dateistand(inst.root());
        // The driver's message file is the one difference allowed; erase does nothing if it was
        // not written.
        nachher.erase("treiber_nachrichten.txt");
        EXPECT_EQ(nachher, vorher) << f.name;
    }
}

}  // namespace
