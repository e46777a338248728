// Numbers in N fields: the stored text reads exactly as strtod reads it,
// including the forms other programs leave (comma, sign, no leading digit,
// too many digits for a double's exact range, stray text), and a number is
// stored as printf's %.*f gives it, right aligned, asterisks when too wide.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "support/test_support.h"
#include "xbase/field_codec.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

TEST(FieldNumber, StoredTextReadsAsStrtodReadsIt) {
    struct Fall {
        const char* text;   // the field's 20 bytes, right aligned
        const char* wie;    // what strtod is given for it
    };
    const Fall faelle[] = {
        {"12.30", "12.30"},         {"-0.5", "-0.5"},
        {"-0", "-0"},               {"+7", "+7"},
        {"1,25", "1.25"},           {".5", ".5"},
        {"5.", "5."},               {"0.1", "0.1"},
        {"123456789012345", "123456789012345"},
        {"1234567890.12345", "1234567890.12345"},
        {"12345678901234567", "12345678901234567"},
        {"0.0000000000000001", "0.0000000000000001"},
        {"1e3", "1e3"},             {"1.2.3", "1.2"},
        {"12abc", "12"},            {"-", "0"},
        {".", "0"},                 {"***", "0"},
        {"1 2", "1"},               {"", "0"},
    };
    TempDir dir;
    FieldDef n;
    n.name = "WERT";
    n.type = ftype::Numeric;
    n.length = 20;
    n.decimals = 4;
    const auto pfad = dir / "zahlen.dbf";
    uint16_t kopf = 0, satzlaenge = 0;
    {
        Table t = Table::create(pfad, TableDef{{n}});
        for (size_t i = 0; i < std::size(faelle); ++i) t.append({});
    }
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
            std::string feld(20, ' ');
            const std::string text = faelle[i].text;
            feld.replace(20 - text.size(), text.size(), text);
            aus.seekp(kopf + static_cast<std::streamoff>(i) * satzlaenge + 1);
            aus.write(feld.data(), 20);
        }
    }
    Table t = Table::open(pfad);
    for (size_t i = 0; i < std::size(faelle); ++i) {
        const double erwartet = std::strtod(faelle[i].wie, nullptr);
        const double gelesen = t.record(static_cast<uint32_t>(i + 1)).number("wert");
        EXPECT_EQ(std::memcmp(&gelesen, &erwartet, sizeof(double)), 0)
            << faelle[i].text << ": " << gelesen << " instead of " << erwartet;
        // The number read directly is the number of the field's value.
        const double ueberWert = t.record(static_cast<uint32_t>(i + 1)).get("wert").number();
        EXPECT_EQ(std::memcmp(&gelesen, &ueberWert, sizeof(double)), 0) << faelle[i].text;
    }
}

TEST(FieldNumber, StoredTextOfANumber) {
    struct Fall {
        double wert;
        uint16_t breite;
        uint8_t dezimalen;
        const char* text;
    };
    const Fall faelle[] = {
        {0, 7, 2, "   0.00"},       {-0.0, 7, 2, "   0.00"},   {-5, 7, 2, "  -5.00"},
        {123, 5, 0, "  123"},       {12345, 4, 0, "****"},     {-1234, 5, 0, "-1234"},
        {-1234, 4, 0, "****"},      {20, 6, 1, "  20.0"},      {999999999999999, 15, 0, "999999999999999"},
        {1e15, 16, 0, "1000000000000000"},                     {12.5, 7, 2, "  12.50"},
        {2.675, 6, 2, "  2.67"},    {-0.004, 6, 2, "  0.00"},  {0.5, 3, 0, "  0"},
    };
    for (const Fall& f : faelle) EXPECT_EQ(format_number(f.wert, f.breite, f.dezimalen), f.text) << f.wert;
}

// Numbers with a few decimals, as doses and carbohydrate units are: the
// text is printf's %.*f for every width and number of decimals, also where
// the value times 10^decimals lies just beside a whole number or a tie.
TEST(FieldNumber, StoredTextOfDecimalsAsPrintfGivesIt) {
    std::vector<double> werte = {0.1, 0.125, 0.05, -0.05, 2.675, 1.005, 0.3, 12.5, -7.25, 99999.99, 1e-7,
                                 123456789.123, 999999999999.99, 1e14 + 0.5, 0.1 + 0.2, 4.35, -0.0049};
    for (int i = -2000; i <= 2000; i += 7) werte.push_back(i / 100.0);
    for (int i = 1; i < 400; i += 3) werte.push_back(i / 3.0);
    for (double w : werte)
        for (int dezimalen = 0; dezimalen <= 6; ++dezimalen) {
            char erwartet[64];
            std::snprintf(erwartet, sizeof erwartet, "%20.*f", dezimalen, w);
            std::string e = erwartet;
            const size_t minus = e.find('-');
            if (minus != std::string::npos && e.find_first_not_of("-0. ") == std::string::npos) e[minus] = ' ';   // no "-0.00"
            if (e.size() > 20) e = std::string(20, '*');
            EXPECT_EQ(format_number(w, 20, static_cast<uint8_t>(dezimalen)), e) << w << " with " << dezimalen;
        }
}
