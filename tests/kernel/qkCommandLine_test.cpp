// Command-line text from argv and the tokenizer.
#include "kernel/qkCommandLine.h"

#include <cstring>

namespace
{
std::vector<std::string> Split(const char* text)
{
    int count = qkSplitCommandLine(text, nullptr, nullptr);
    std::vector<char*> items((size_t)count + 1);
    std::vector<char> area(strlen(text) + 1);
    int filled = qkSplitCommandLine(text, items.data(), area.data());
    EXPECT_EQ(filled, count);
    return std::vector<std::string>(items.begin(), items.begin() + filled);
}
} // namespace

TEST(SplitCommandLine, Table)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"", {}},
        {"korvo", {}},
        {"   korvo   ", {}},
        {"korvo a=1 \"key with space\"=2", {"a=1", "\"key with space\"=2"}},
        {"\"/path with space/korvo\" x", {"x"}},
        {"korvo\ta=1\t\tb=2  ", {"a=1", "b=2"}},
        {"korvo title=\"My Game\"", {"title=\"My Game\""}},
        {"korvo \"unclosed  item", {"\"unclosed  item"}},
        {"korvo \"\"", {"\"\""}},
        {"korvo a\x95"
         "b=2",
         {"a\x95"
          "b=2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.text), c.items) << c.text;
}

TEST(BuildCommandLineText, QuotesValuesThatHoldBlanks)
{
    struct Case
    {
        std::vector<const char*> argv;
        const char* text;
    };
    const Case cases[] = {
        {{"korvo", "a=1", "fps=30"}, "korvo a=1 fps=30"},
        {{"/games/my korvo/korvo"}, "\"/games/my korvo/korvo\""},
        {{"korvo", "windowtitle=My Game"}, "korvo windowtitle=\"My Game\""},
        {{"korvo", ""}, "korvo \"\""},
        {{"korvo", "two words"}, "korvo \"two words\""},
        {{"korvo", "a=x y\x95"
                   "b=2"},
         "korvo a=\"x y\"\x95"
         "b=2"},
        {{"korvo", "a=1\x95"
                   "t=p q"},
         "korvo a=1\x95"
         "t=\"p q\""},
    };
    for (const Case& c : cases)
    {
        size_t length = qkBuildCommandLineText((int)c.argv.size(), c.argv.data(), nullptr, 0);
        std::string text(length, '?');
        qkBuildCommandLineText((int)c.argv.size(), c.argv.data(), text.data(), length + 1);
        EXPECT_EQ(text, c.text);
    }
}

TEST(BuildCommandLineText, CutsToTheBufferAndTerminates)
{
    const char* argv[] = {"korvo", "abcdef"};
    char small[6];
    EXPECT_EQ(qkBuildCommandLineText(2, argv, small, sizeof(small)), 12u);
    EXPECT_STREQ(small, "korvo");
}

TEST(ParseCommandLine, ArgvRoundTripKeepsOneItemPerArgument)
{
    const char* argv[] = {"/bin/korvo", "xres=800", "windowtitle=A B", "nowinborder"};
    qkSetCommandLineArgs(4, argv);
    ASSERT_EQ(qkParseCommandLine(), 1);
    int count = 0;
    char** items = nullptr;
    qkGetCommandLine(&count, &items);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(items[0], "xres=800");
    EXPECT_STREQ(items[1], "windowtitle=\"A B\"");
    EXPECT_STREQ(items[2], "nowinborder");
    qkFreeCommandLine();
    qkGetCommandLine(&count, &items);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(items, nullptr);
    qkSetCommandLineText(nullptr);
}
