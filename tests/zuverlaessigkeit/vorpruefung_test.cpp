// Damage found before anything changes: a table of a data directory that
// the update could not read through ends the update of that directory
// before the backup, with one line naming the table, the damage and the
// dbftool command that repairs it; the directory stays byte for byte as it
// was, and the next data directory is updated.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/installation.h"
#include "xbase/table_file.h"
#include "zuverlaessigkeit/lauf.h"

namespace {

namespace fs = std::filesystem;
using fixture::Installation;
using xbase::Table;

std::string le32(uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
}

void schreibeAn(const fs::path& p, size_t stelle, const std::string& bytes) {
    std::string inhalt = testsupport::read_file(p);
    inhalt.replace(stelle, bytes.size(), bytes);
    testsupport::write_file(p, inhalt);
}

// Where the memo reference of a record's field lies in the .dbf.
size_t memoStelle(const fs::path& dbf, uint32_t recno, const std::string& feld) {
    auto t = Table::open(dbf);
    const std::string kopf = testsupport::read_file(dbf).substr(0, 12);
    const size_t kopflaenge = static_cast<unsigned char>(kopf[8]) | static_cast<unsigned char>(kopf[9]) << 8;
    for (const xbase::FieldLayout& f : t.file().layout())
        if (f.def.name == feld) return kopflaenge + (recno - 1) * t.file().record_length() + f.offset;
    throw std::runtime_error("no field " + feld);
}

size_t archive(const Installation& inst) {
    if (!fs::exists(inst / "data_old")) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(inst / "data_old"), fs::directory_iterator()));
}

TEST(Vorpruefung, DamagedTableStopsItsDirectoryBeforeTheBackupAndTheNextOneIsUpdated) {
    struct Fall {
        const char* name;
        std::function<void(const fs::path&)> beschaedige;
        const char* schaden;
    };
    const std::vector<Fall> faelle = {
        {"memo pointer past the end",
         [](const fs::path& dbf) { schreibeAn(dbf, memoStelle(dbf, 2, "NOTIZ"), le32(999999)); }, "record 2, field NOTIZ"},
        {"memo file cut short", [](const fs::path& dbf) { fs::resize_file(fs::path(dbf).replace_extension(".fpt"), 640); },
         "record 2, field NOTIZ"},
        {"record count beyond the file", [](const fs::path& dbf) { schreibeAn(dbf, 4, le32(7)); }, "record count"},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.name);
        Installation inst;
        inst.datenverzeichnis("daten/KLINIK", "KLINIK");
        inst.datenverzeichnis("daten/ZWEITE", "ZWEITE");
        const fs::path notizen = inst / "daten/KLINIK/system/notizen.dbf";
        fixture::tabelle(notizen, {xbase::numeric_field("PAT_NR", 6), xbase::memo_field("NOTIZ")},
                         {{{"PAT_NR", 1}, {"NOTIZ", "Fusspflege alle vier Wochen"}},
                          {{"PAT_NR", 2}, {"NOTIZ", std::string(300, 'x')}}});
        fall.beschaedige(notizen);
        const auto vorher = zuverl::dateistand(inst / "daten/KLINIK");

        auto r = inst.update();
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::string zeilen = inst.fehlertext();
        EXPECT_EQ(std::count(zeilen.begin(), zeilen.end(), '\n'), 1) << zeilen;
        for (const std::string& teil : {std::string("daten\\KLINIK\\system\\notizen.dbf"), std::string(fall.schaden),
                                        "dbftool repair \"" + notizen.string() + "\""})
            EXPECT_NE(zeilen.find(teil), std::string::npos) << teil << "\n" << zeilen;
        EXPECT_EQ(zuverl::dateistand(inst / "daten/KLINIK"), vorher);
        EXPECT_EQ(archive(inst), 1u) << "the backup of the second directory only";
        EXPECT_EQ(Table::open(inst / "daten/ZWEITE/version.dbf").record(1).text("VERSION"), inst.releaseVersion());

        // The repair the line names makes the next run update the directory.
        auto reparatur = testsupport::run({testsupport::bin("dbftool").string(), "repair", notizen.string()});
        ASSERT_EQ(reparatur.exit_code, 0) << reparatur.out;
        fs::remove(inst / "fehler.txt");
        auto wieder = inst.update();
        EXPECT_EQ(wieder.exit_code, 0) << inst.fehlertext();
        EXPECT_EQ(Table::open(inst / "daten/KLINIK/version.dbf").record(1).text("VERSION"), inst.releaseVersion());
        EXPECT_EQ(Table::open(notizen).record(1).text("NOTIZ"), "Fusspflege alle vier Wochen");
    }
}

}  // namespace
