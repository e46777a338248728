// Dates and moments as the text that keys and comparisons take of them.
#include <gtest/gtest.h>

#include "xbase/date.h"

using namespace xbase;

TEST(DateText, DtosAndTtoc1) {
    struct Fall {
        Date tag;
        int millis;
        const char* dtos;
        const char* ttoc1;
    };
    // The empty date gives blanks at full width, 8 and 14, not zeros or an empty text.
    const Fall faelle[] = {
        {Date::from_ymd(2024, 2, 29), 0, "20240229", "20240229000000"},
        {Date::from_ymd(1, 1, 1), 1000, "00010101", "00010101000001"},
        {Date::from_ymd(999, 12, 31), 59999, "09991231", "09991231000059"},
        {Date::from_ymd(9999, 12, 31), 86399999, "99991231", "99991231235959"},   // milliseconds cut, not rounded
        {Date::from_ymd(2020, 7, 5), 13 * 3600000 + 5 * 60000 + 9000, "20200705", "20200705130509"},
        {Date{}, 0, "        ", "              "},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.dtos);
        EXPECT_EQ(f.tag.dtos(), f.dtos);
        // The whole time of day goes in as milliseconds, so 47109000 must come out as 130509, and
        // 59999 as 000059 because the seconds are cut.
        EXPECT_EQ(DateTime::from(f.tag, 0, 0, 0, f.millis).ttoc1(), f.ttoc1);
    }
}
