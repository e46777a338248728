// The strict UTF-8 codec shared by the platform layer and the table engine.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "platform/charset.h"
#include "platform/utf8.h"
#include "xbase/codepage.h"

namespace {

using platform::utf8::decode;

struct Case {
    const char* what;
    std::string bytes;
    bool valid;
    char32_t code_point;   // of the first character
    size_t length;         // bytes the first character takes (maximal prefix when invalid)
};

// gtest names a case's parameter by this in its listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class Utf8Decoding : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8Decoding, FirstCharacter) {
    const Case& c = GetParam();
    const auto d = decode(c.bytes, 0);
    EXPECT_EQ(d.valid, c.valid) << c.what;
    EXPECT_EQ(d.code_point, c.valid ? c.code_point : platform::utf8::kReplacement) << c.what;
    EXPECT_EQ(d.length, c.length) << c.what;
    EXPECT_EQ(platform::utf8::valid(c.bytes), c.valid) << c.what;
    EXPECT_EQ(platform::is_utf8(c.bytes), c.valid) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    ::testing::Values(
        Case{"ascii", "A", true, U'A', 1},
        Case{"two bytes", "\xC3\xBC", true, U'\u00FC', 2},
        Case{"three bytes", "\xE2\x82\xAC", true, U'\u20AC', 3},
        Case{"four bytes", "\xF0\x9F\x98\x80", true, U'\U0001F600', 4},
        Case{"last scalar value", "\xF4\x8F\xBF\xBF", true, U'\U0010FFFF', 4},
        Case{"last before surrogates", "\xED\x9F\xBF", true, U'\uD7FF', 3},
        Case{"overlong slash (2)", "\xC0\xAF", false, 0, 1},
        Case{"overlong slash (3)", "\xE0\x80\xAF", false, 0, 1},
        Case{"overlong slash (4)", "\xF0\x80\x80\xAF", false, 0, 1},
        Case{"overlong u-umlaut", "\xC1\xBC", false, 0, 1},
        Case{"surrogate high", "\xED\xA0\x80", false, 0, 1},
        Case{"surrogate low", "\xED\xBF\xBF", false, 0, 1},
        Case{"beyond U+10FFFF", "\xF4\x90\x80\x80", false, 0, 1},
        Case{"lead F5", "\xF5\x80\x80\x80", false, 0, 1},
        Case{"lone continuation", "\x80", false, 0, 1},
        Case{"cut off after two of three", std::string("\xE2\x82", 2), false, 0, 2},
        Case{"continuation missing", "\xE2\x82" "A", false, 0, 2},
        Case{"code page 1252 u-umlaut", "\xFC" "r", false, 0, 1}),
    // Each case is named by what it shows rather than by its bytes.
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST(Utf8, OneReplacementPerBrokenCharacterAndEncodingRoundTrips) {
    EXPECT_EQ(platform::utf8::decode_all("a\xE2\x82" "b\xC0\xAF"), U"a\uFFFDb\uFFFD\uFFFD");
    const std::u32string text = U"Gr\u00F6\u00DFe \u20AC \U0001F600";
    EXPECT_EQ(platform::utf8::decode_all(platform::utf8::encode(text)), text);
    std::string out;
    platform::utf8::append(out, 0xD800);      // no scalar value
    platform::utf8::append(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Both layers decode through it: the engine turns a malformed sequence into
// one character its code page cannot hold, the platform takes a name that is
// not strict UTF-8 as code page 1252.
TEST(Utf8, EngineAndPlatformRejectTheSameForms) {
    EXPECT_EQ(xbase::from_utf8("M\xC3\xBCller"), "M\xFCller");
    EXPECT_EQ(xbase::from_utf8("\xC0\xAF" "x"), "??x");   // overlong: not a slash
    EXPECT_EQ(xbase::from_utf8("\xED\xA0\x80"), "???");    // surrogate
    EXPECT_EQ(xbase::from_utf8("\xE2\x82"), "?");          // cut off: one character
    EXPECT_EQ(platform::utf8_name("\xC0\xAF"), "\xC3\x80\xC2\xAF");   // read as 1252
    EXPECT_EQ(platform::code_points("\xE0\x80\xAF").size(), 3u);
}

}  // namespace
