// Command-line text from argv and the tokenizer.
#include "kernel/qkCommandLine.h"

#include <cstring>

namespace
{
// Calls the tokenizer twice: first with null buffers only to count items, then with an items array
// and a text area the size of the input plus its terminator.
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
    // The first word, the program path, is always dropped, quoted or not. Quotes stay inside the
    // items, tabs separate like spaces, and an unclosed quote runs to the end of the text.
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
    // Only arguments holding blanks get quotes, starting after the '=' when there is one. An empty
    // argument becomes a pair of quotes. Each piece between separator bytes is quoted on its own.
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
        // The first call with no buffer only measures; the second gives one more byte for the
        // terminator.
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
    // "korvo abcdef" is 12 characters, and the full length is returned even though the 6-byte
    // buffer holds only "korvo" and its terminator.
    EXPECT_EQ(qkBuildCommandLineText(2, argv, small, sizeof(small)), 12u);
    EXPECT_STREQ(small, "korvo");
}

TEST(ParseCommandLine, EachArgumentIsOneItemWhateverItHolds)
{
    struct Case
    {
        std::vector<const char*> argv;
        std::vector<std::string> items;
    };
    // In the argv form each argument stays one item, whatever quotes or blanks it holds. The
    // program name and empty arguments are dropped.
    const Case cases[] = {
        {{"/bin/korvo", "xres=800", "windowtitle=A B", "nowinborder"},
         {"xres=800", "windowtitle=A B", "nowinborder"}},
        // A quote inside an item neither splits it nor swallows the next one.
        {{"korvo", "windowtitle=x\" package=evil", "fps=30"}, {"windowtitle=x\" package=evil", "fps=30"}},
        {{"korvo", "title=\"unbalanced", "xres=640", "yres=480"},
         {"title=\"unbalanced", "xres=640", "yres=480"}},
        {{"korvo", "", "a=1", ""}, {"a=1"}},
        {{"korvo"}, {}},
    };
    for (const Case& c : cases)
    {
        // Parsing answers 1 on success; the items stay valid until qkFreeCommandLine.
        qkSetCommandLineArgs((int)c.argv.size(), c.argv.data());
        ASSERT_EQ(qkParseCommandLine(), 1);
        int count = 0;
        char** items = nullptr;
        qkGetCommandLine(&count, &items);
        // 1 % size labels a failure with argv[1], or argv[0] when there is only one argument,
        // without reading past the end.
        EXPECT_EQ(std::vector<std::string>(items, items + count), c.items) << c.argv[1 % c.argv.size()];
        qkFreeCommandLine();
    }
    // Null output pointers are accepted.
    qkGetCommandLine(nullptr, nullptr);
    int count = 1;
    char** items = nullptr;
    // After the free, the getter overwrites the preset count of 1 with 0 and gives null items.
    qkGetCommandLine(&count, &items);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(items, nullptr);
    // The one-string form still goes through the tokenizer.
    qkSetCommandLineText("korvo a=1 \"b=2 3\"");
    ASSERT_EQ(qkParseCommandLine(), 1);
    qkGetCommandLine(&count, &items);
    EXPECT_EQ(std::vector<std::string>(items, items + count), std::vector<std::string>({"a=1", "\"b=2 3\""}));
    qkFreeCommandLine();
    // Clears the text form so later tests start without it.
    qkSetCommandLineText(nullptr);
}

TEST(ItemSeparator, LoneByteAndBulletSeparateUtf8TextDoesNot)
{
    struct Case
    {
        const char* text;
        size_t at;
        size_t length;
    };
    // A lone 0x95 is a one-byte separator, and the bullet's three-byte form is a three-byte one. A
    // 0x95 inside a valid UTF-8 character is not a separator.
    const Case cases[] = {
        {"a=1\x95"
         "b=2",
         3, 1},
        {"a=1\xE2\x80\xA2"
         "b=2",
         3, 3},                          // U+2022
        {"path=/x/\xC3\x95/y", 15, 0},   // "Õ"
        {"title=\xE7\x95\x8C", 9, 0},    // "界"
        {"t=\xE7\x95", 3, 1},            // cut sequence: the 0x95 stands alone
        {"t=\xC3\xC3\x95", 3, 0},        // the second lead byte takes the 0x95
        {"t=\xE0\x95\x80", 3, 1},        // overlong form: not UTF-8
        {"\xF0\x9F\x98\x95\x95x", 4, 1}, // a four-byte character, then a lone separator
        {"", 0, 0},
    };
    for (const Case& c : cases)
    {
        // Preset to 99 so a call that leaves the length unset fails the check.
        size_t length = 99;
        size_t at = qkFindItemSeparator(c.text, strlen(c.text), &length);
        EXPECT_EQ(length, c.length) << c.text;
        // A length of 0 means no separator, and the position is then the text's length.
        EXPECT_EQ(at, c.length ? c.at : strlen(c.text)) << c.text;
    }
}
