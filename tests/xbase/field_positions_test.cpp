// Records written and judged by field position: a multi-field write by
// positions stores exactly what the same write by names stores (another
// xBase reader sees the values), refuses a position beyond the fields and a
// value a field cannot hold without writing anything, and the emptiness of
// text and number fields judged from their bytes is what their values say.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "support/tabellen.h"
#include "support/test_support.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

// The order is what the position numbers in the cases mean: 0 is NAME, 7 is NR, so 8 is the first
// position beyond the fields. Inserting a field anywhere but at the end shifts the cases.
std::vector<FieldDef> felder() {
    FieldDef f;
    f.name = "F";
    f.type = ftype::Float;
    f.length = 10;
    f.decimals = 3;
    return {char_field("NAME", 10), numeric_field("DOSIS", 8, 2), numeric_field("ANZ", 5), f,
            date_field("DATUM"),    logical_field("PEN"),         memo_field("NOTIZ"),   integer_field("NR")};
}

}  // namespace

TEST(FieldPositions, WriteByPositionsStoresWhatTheWriteByNamesStores) {
    struct Fall {
        const char* was;
        FieldValues werte;        // by position
        // One text per record, name=value joined by bars. The line break in the memo is expected
        // as a backslash and an n. A field left blank reads as nothing, except the integer field,
        // which reads 0.
        const char* python;       // what the independent engine reads
    };
    const Date tag = Date::from_ymd(2024, 2, 29);
    // Widths and decimals come from felder(): NAME keeps 10 characters, so "Langer Praeparatname"
    // ends as "Langer Pra"; -1234 fills all 5 bytes of ANZ; -0.004 with 2 decimals becomes 0, and
    // 2.0627 with 3 becomes 2.063.
    const Fall faelle[] = {
        {"every type", {{0, "Insulin"}, {1, 12.25}, {2, 7}, {3, -1.5}, {4, tag}, {5, true}, {6, "zwei\nZeilen"}, {7, 42}},
         "name=Insulin|dosis=12.25|anz=7|f=-1.5|datum=2024-02-29|pen=True|notiz=zwei\\nZeilen|nr=42"},
        {"blank values and zeros", {{0, Value()}, {1, 0}, {2, Value()}, {3, 0.0}, {5, false}, {7, 0}},
         "name=|dosis=0|anz=|f=0|datum=|pen=False|notiz=|nr=0"},
        {"text cut to the width, a number as wide as its field", {{0, "Langer Praeparatname"}, {2, -1234}},
         "name=Langer Pra|dosis=|anz=-1234|f=|datum=|pen=|notiz=|nr=0"},
        {"the same field twice: the last value counts", {{1, 3}, {0, "a"}, {1, 4.5}}, "name=a|dosis=4.5|anz=|f=|datum=|pen=|notiz=|nr=0"},
        {"a number given as text, a text given as number", {{1, "2.5"}, {0, 17}}, "name=17|dosis=2.5|anz=|f=|datum=|pen=|notiz=|nr=0"},
        {"negative and rounded", {{1, -0.004}, {2, -3}, {3, 2.0627}}, "name=|dosis=0|anz=-3|f=2.063|datum=|pen=|notiz=|nr=0"},
    };
    TempDir dir;
    const auto positionen = dir / "positionen.dbf", namen = dir / "namen.dbf";
    {
        // Both tables live only in this block, so they are closed before the independent reader
        // opens the file.
        Table p = Table::create(positionen, TableDef{felder()});
        Table n = Table::create(namen, TableDef{felder()});
        for (const Fall& f : faelle) {
            Record r = p.append_blank();
            r.set(f.werte);
            NamedValues benannt;
            // The names are taken in the order of the positions and repeats are kept, so the row
            // that sets field 1 twice (3, then 4.5) tests the same rule on both sides.
            for (const auto& [i, wert] : f.werte) benannt.emplace_back(p.fields()[i].name, wert);
            Record s = n.append_blank();
            s.set(benannt);
            // Both tables take the same rows in the same order, so what the record holds for the
            // memo can be compared byte for byte as well.
            EXPECT_EQ(r.raw(), s.raw()) << f.was;
        }
    }
    EXPECT_EQ(fixture::pruefe(positionen), "");
    const auto gelesen = fixture::pythonLiest(positionen);
    // Has to stop the test on a mismatch, because the loop below indexes gelesen by case number.
    ASSERT_EQ(gelesen.size(), std::size(faelle));
    for (size_t i = 0; i < std::size(faelle); ++i) EXPECT_EQ(gelesen[i], faelle[i].python) << faelle[i].was;
}

TEST(FieldPositions, RefusedWriteByPositionsLeavesTheRecord) {
    struct Fall {
        const char* was;
        FieldValues werte;
        ErrorKind fehler;
    };
    // Each case puts a valid value before the bad one. A write that stored values as it went would
    // leave "neu" or 9 behind, and the comparison of the bytes would show it. 1e12 is far beyond
    // 2147483647, the largest 32-bit integer.
    const Fall faelle[] = {
        {"a position beyond the fields", {{0, "neu"}, {8, 1}}, ErrorKind::NoSuchField},
        {"a text that is no date", {{0, "neu"}, {4, "morgen"}}, ErrorKind::InvalidArgument},
        {"a number beyond an integer field", {{1, 9}, {7, 1e12}}, ErrorKind::InvalidArgument},
    };
    TempDir dir;
    Table t = Table::create(dir / "t.dbf", TableDef{felder()});
    Record r = t.append({{"NAME", "alt"}, {"DOSIS", 1}});
    // The record starts with values of its own, so a refused write that blanked it would be
    // noticed too. All cases share this record and this copy, as none may change it.
    const std::string vorher = r.raw();
    for (const Fall& f : faelle) {
        try {
            r.set(f.werte);
            // Reached only if set did not throw. It records the failure without leaving the loop,
            // so the bytes are still compared and the remaining cases still run.
            ADD_FAILURE() << f.was << ": written";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), f.fehler) << f.was;
        }
        EXPECT_EQ(r.raw(), vorher) << f.was;
    }
}

// Texts as other programs leave them in the bytes of a C and an N field.
TEST(FieldPositions, EmptinessFromTheBytesIsWhatTheValueSays) {
    struct Fall {
        std::string text;    // the bytes of a C(6) and an N(8,2) field, padded with blanks
        bool textLeer, zahlLeer;
        double zahl;         // of the N field
    };
    // The same bytes are judged twice. As text only blanks are empty, so "0", "***" and a NUL byte
    // are not; as a number everything that reads as 0 is empty, stray text included. The NUL needs
    // the counting constructor, since a plain literal would end before it.
    const Fall faelle[] = {
        {"", true, true, 0},          {"      ", true, true, 0},     {"0", false, true, 0},
        {"  0.00", false, true, 0},   {"-0", false, true, 0},        {"***", false, true, 0},
        {"1", false, false, 1},       {" 12.5 ", false, false, 12.5}, {"-0.5", false, false, -0.5},
        {".", false, true, 0},        {"abc", false, true, 0},       {"1,5", false, false, 1.5},
        {std::string(1, '\0'), false, true, 0},
    };
    TempDir dir;
    const auto pfad = dir / "leer.dbf";
    {
        Table t = Table::create(pfad, TableDef{{char_field("TEXT", 6), numeric_field("ZAHL", 8, 2)}});
        for (size_t i = 0; i < std::size(faelle); ++i) t.append({});
    }
    // The dbf header holds its own length in bytes 8 and 9 and the record length in bytes 10 and
    // 11, low byte first. Copying them straight into a uint16_t relies on a little-endian machine.
    uint16_t kopf = 0, satzlaenge = 0;
    {
        std::ifstream ein(pfad, std::ios::binary);
        char h[12];
        ein.read(h, sizeof h);
        std::memcpy(&kopf, h + 8, 2);
        std::memcpy(&satzlaenge, h + 10, 2);
    }
    {
        // Opening with in and out together keeps the existing content; out alone would truncate
        // the file.
        std::fstream aus(pfad, std::ios::binary | std::ios::in | std::ios::out);
        for (size_t i = 0; i < std::size(faelle); ++i) {
            std::string text(faelle[i].text);
            text.resize(6, ' ');
            std::string zahl(faelle[i].text);
            // Padding goes on the right, so the number stands at the left of its field, unlike the
            // right-aligned form the library writes itself.
            zahl.resize(8, ' ');
            // The 1 skips the deletion mark at the start of each record. A record here is 1 + 6 +
            // 8 = 15 bytes, so the third case (i = 2) is written at kopf + 31.
            aus.seekp(kopf + static_cast<std::streamoff>(i) * satzlaenge + 1);
            aus.write(text.data(), 6);
            aus.write(zahl.data(), 8);
        }
    }
    Table t = Table::open(pfad);
    for (size_t i = 0; i < std::size(faelle); ++i) {
        const Record r = t.record(static_cast<uint32_t>(i + 1));
        // This only shows that the two ways agree; the fixed expectations below catch both being
        // wrong alike.
        for (size_t feld : {0u, 1u}) EXPECT_EQ(r.is_empty(feld), r.get(feld).is_empty()) << "'" << faelle[i].text << "' " << feld;
        EXPECT_EQ(r.is_empty(0), faelle[i].textLeer) << "'" << faelle[i].text << "'";
        EXPECT_EQ(r.is_empty(1), faelle[i].zahlLeer) << "'" << faelle[i].text << "'";
        // Exact comparison works because 12.5, -0.5 and 1.5 have exact binary forms.
        EXPECT_EQ(r.number(1), faelle[i].zahl) << "'" << faelle[i].text << "'";
        EXPECT_EQ(r.number(1), r.get(1).number()) << "'" << faelle[i].text << "'";
    }
}

// Dates, times and logicals as other programs leave their bytes: the
// direct reads give what the fields' values give.
TEST(FieldPositions, DatesTimesAndLogicalsFromTheBytesAreWhatTheValuesSay) {
    struct Fall {
        std::string datum;     // D: 8 bytes
        char logisch;          // L: 1 byte
        std::string zeit;      // T: 8 bytes (Julian day, milliseconds)
        std::string text;      // C(8), read as a date too
    };
    const std::string keineZeit(8, '\0');
    std::string mittag(8, '\0');
    // Both halves are 32-bit numbers, low byte first: 0x0025868C is 2459276 and 0x02932E00 is
    // 43200000. Bytes 3 and 4 stay zero from the constructor.
    mittag[0] = '\x8C', mittag[1] = '\x86', mittag[2] = '\x25';   // day 2459276
    mittag[5] = '\x2E', mittag[6] = '\x93', mittag[7] = '\x02';   // 12:00, 43200000 ms
    // '/' and ':' are the neighbours of '0' and '9', and 0xB9 is '9' with the top bit set. Month
    // 13 and 29 February 2023 are all digits but no dates. The literals are split because an
    // escape would otherwise take the following digits into itself, and the one with a NUL needs
    // its length given.
    const Fall faelle[] = {
        {"20240229", 'T', mittag, "20240229"}, {"        ", ' ', keineZeit, "        "}, {"2024022x", 't', std::string(8, ' '), "2024-02-"},
        {"00000000", 'Y', mittag, "ab      "}, {"19991231", 'y', keineZeit, "19991231"}, {"20241301", 'F', mittag, "        "},
        {"20240229", 'N', keineZeit, "2024"},  {"        ", '?', mittag, "x"},            {"17520914", 'J', keineZeit, "        "},
        // Bytes just beside the digits, in every place of the eight.
        {"/0240229", 'T', mittag, "/0240229"}, {"2024022:", ' ', keineZeit, "2024022:"}, {std::string("2024\0" "229", 8), 'F', mittag, "x"},
        {"2024\xB9" "229", 'T', keineZeit, "\xC0" "0240229"}, {"\xC0" "0240229", 'T', keineZeit, "2024\xB9" "229"},
        {" 2024022", 'T', mittag, "2024022 "}, {"20230229", 'T', mittag, "20230229"}, {"99991231", 'T', mittag, "00010101"},
    };
    TempDir dir;
    const auto pfad = dir / "zeiten.dbf";
    {
        Table t = Table::create(pfad, TableDef{{date_field("DATUM"), logical_field("JA"), datetime_field("ZEIT"),
                                                char_field("TEXT", 8)}});
        for (size_t i = 0; i < std::size(faelle); ++i) t.append({});
    }
    uint16_t kopf = 0, satzlaenge = 0;
    {
        std::ifstream ein(pfad, std::ios::binary);
        char h[12];
        ein.read(h, sizeof h);
        std::memcpy(&kopf, h + 8, 2);
        std::memcpy(&satzlaenge, h + 10, 2);
    }
    {
        std::fstream aus(pfad, std::ios::binary | std::ios::in | std::ios::out);
        for (size_t i = 0; i < std::size(faelle); ++i) {
            std::string text = faelle[i].text;
            text.resize(8, ' ');
            // Only the text is padded. The date and time of a case must be exactly 8 bytes, or
            // every field after them shifts within the record.
            const std::string satz = faelle[i].datum + faelle[i].logisch + faelle[i].zeit + text;
            aus.seekp(kopf + static_cast<std::streamoff>(i) * satzlaenge + 1);
            aus.write(satz.data(), static_cast<std::streamsize>(satz.size()));
        }
    }
    Table t = Table::open(pfad);
    for (size_t i = 0; i < std::size(faelle); ++i) {
        const Record r = t.record(static_cast<uint32_t>(i + 1));
        // Every reader is tried on every field, also where the type does not match, such as a date
        // read from the logical field: the direct read must still answer as the value does.
        for (size_t feld = 0; feld < 4; ++feld) {
            const Value v = r.get(feld);
            EXPECT_EQ(r.date(feld).julian, v.date().julian) << i << " " << feld;
            EXPECT_EQ(r.datetime(feld), v.datetime()) << i << " " << feld;
            EXPECT_EQ(r.logical(feld), v.logical()) << i << " " << feld;
        }
    }
    // The loop proves agreement only, so a few results are pinned: noon is 12 * 3600 * 1000 ms, a
    // blank logical is false and a blank date is empty.
    EXPECT_EQ(t.record(1).date(0), Date::from_ymd(2024, 2, 29));
    EXPECT_TRUE(t.record(1).logical(1));
    EXPECT_EQ(t.record(1).datetime(2).millis, 12 * 3600 * 1000);
    EXPECT_FALSE(t.record(2).logical(1));
    EXPECT_TRUE(t.record(2).date(0).empty());
}
