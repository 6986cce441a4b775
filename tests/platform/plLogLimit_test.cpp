// Rate-limited log lines on a stepped clock: one line a second, the next carrying the count held back.
#include "platform/plLogLimit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
TEST(LogLimit, OneLineASecondWithTheCountHeldBack)
{
    struct Step
    {
        const char* what;
        uint64_t nowMs;
        int lines; // tried at nowMs
        bool written;
        const char* text; // the line written, when one is
    };
    const Step steps[] = {
        {"the first line goes out", 5000, 1, true, "refused 7"},
        {"within the second", 5999, 3, false, nullptr},
        {"the second is over: the count rides along", 6000, 1, true, "refused 7 (3 more dropped)"},
        {"a new second starts from that line", 6999, 2, false, nullptr},
        {"its count", 7000, 1, true, "refused 7 (2 more dropped)"},
        {"a quiet kind has no count", 60000, 1, true, "refused 7"},
        {"a clock that went back lets the line through", 100, 1, true, "refused 7"},
    };
    PlLogLimit limit;
    for (const Step& s : steps)
    {
        char line[64] = {};
        bool written = false;
        for (int i = 0; i < s.lines; ++i)
            written = plLogLimitLine(&limit, s.nowMs, line, sizeof(line), "refused %d", 7);
        EXPECT_EQ(written, s.written) << s.what;
        if (s.text)
            EXPECT_STREQ(line, s.text) << s.what;
    }
}

TEST(LogLimit, KindsAreApartAndACutLineKeepsItsCount)
{
    PlLogLimit a, b;
    char line[32];
    ASSERT_TRUE(plLogLimitLine(&a, 10, line, sizeof(line), "a"));
    EXPECT_TRUE(plLogLimitLine(&b, 10, line, sizeof(line), "b")) << "another kind has its own second";
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(plLogLimitLine(&a, 11, line, sizeof(line), "a"));
    ASSERT_TRUE(plLogLimitLine(&a, 1010, line, sizeof(line), "%s", std::string(100, 'x').c_str()));
    EXPECT_EQ(std::strlen(line), sizeof(line) - 1);
    EXPECT_NE(std::string(line).find("(12 more dropped)"), std::string::npos) << line;
}
} // namespace
