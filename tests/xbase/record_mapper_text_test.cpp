// A character field carried into a character field of another width, or
// into a number field, is read from its bytes: the stored result is the
// one of the value conversion (carry_value, then the value written), for
// every kind of text a clinic's tables hold.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "xbase/error.h"
#include "xbase/record_mapper.h"
#include "xbase/table.h"

using namespace testsupport;
using namespace xbase;

namespace {

FieldDef float_field(const char* name, uint16_t length, uint8_t decimals) {
    FieldDef f = numeric_field(name, length, decimals);
    f.type = ftype::Float;
    return f;
}

}  // namespace

TEST(RecordMapperText, TextIntoOtherWidthsAndNumbersAsTheValueConversionGivesIt) {
    const std::vector<std::string> texte = {
        "", "          ", "17.25", "   17.25  ", "-0.5", "12abc", "abc", "1e3", "123456789", "0042",
        "  - 3", ".5", "Müller", "Sehr langer Text", "x", "0x1A", "+5", "1.2.3", ".", "5.", "-0", "-.5", "12e",
        "0000000000000001", "123456789012345", "1234567890123456", "9.87654321098765", "\t5", "inf", "-nan",
        // Plain decimals around the field's width, decimals and precision.
        "9999999999", "99999999999", "-999999999", "-9999999999", "0.0005", "1.15", "2.675", "-0.000", "00.10",
        "+.5", "-", "+", "1.", "0", "000", "-00.05", "123456789012.5", "12345678901.25", "99999999999999",
        "1,5", "27.4 kg", "-+1", "99999999999.9999", "-1234567.8912345",
    };
    const std::vector<FieldDef> ziele = {
        char_field("z", 5),         char_field("z", 10),         char_field("z", 20),
        numeric_field("z", 14, 3),  numeric_field("z", 4),       numeric_field("z", 6, 2),
        integer_field("z"),         numeric_field("z", 20, 3),   numeric_field("z", 16, 8),  numeric_field("z", 20, 8),
        numeric_field("z", 1),      float_field("z", 10, 2),
    };
    const FieldDef quelle = char_field("z", 16);
    for (const FieldDef& ziel : ziele) {
        SCOPED_TRACE(std::string(1, ziel.type) + std::to_string(ziel.length));
        TempDir dir;
        Table umgebaut = Table::create(dir / "umgebaut.dbf", {.fields = {char_field("davor", 3), quelle}});
        Table erwartet = Table::create(dir / "erwartet.dbf", {.fields = {char_field("davor", 3), ziel}});
        for (const std::string& text : texte) {
            umgebaut.append({{"davor", "abc"}, {"z", text}});
            const Value gelesen = umgebaut.record(umgebaut.record_count()).get("z");
            try {
                erwartet.append({{"davor", "abc"}, {"z", carry_value(gelesen, quelle, 1252, ziel, 1252)}});
            } catch (const Error& e) {
                // A value the field cannot hold: the conversion leaves it blank.
                ASSERT_EQ(e.kind(), ErrorKind::InvalidArgument);
                erwartet.append({{"davor", "abc"}});
            }
        }
        umgebaut.close();
        umgebaut = Table::open(dir / "umgebaut.dbf", {.mode = OpenMode::Exclusive});
        umgebaut.restructure({char_field("davor", 3), ziel});
        for (uint32_t r = 1; r <= erwartet.record_count(); ++r) {
            SCOPED_TRACE(texte[r - 1]);
            EXPECT_EQ(umgebaut.record(r).raw(), erwartet.record(r).raw());
        }
    }
}
