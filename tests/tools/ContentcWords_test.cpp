// contentc words: the database files' bytes, how the word table's words are chosen and graded, and the
// table the game links, built from Debian's lists.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "WordSource.h"
#include "game/data/WordTable.h"

namespace
{
std::vector<uint8_t> Bytes(const std::string& text)
{
    // The string's bytes as they stand; strings built with an explicit length keep their embedded
    // NULs.
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A word of `length` letters, distinct for each n.
std::string MadeWord(size_t length, uint32_t n)
{
    // Writes n's base-26 digits from the right over a run of 'a': length 4 with n = 27 gives
    // "aabb".
    std::string w(length, 'a');
    for (size_t i = 0; i < length && n; ++i, n /= 26)
        w[length - 1 - i] = char('a' + n % 26);
    // Moves the first letter into 'b'..'z', so no made word begins with 'a': "aabb" becomes
    // "babb".
    w[0] = char('b' + (w[0] - 'a') % 25); // never the same as a shorter word padded with 'a'
    return w;
}

// A list with `perLength` words of every length from 3 to 14, one a line.
std::string MadeList(uint32_t perLength, const std::string& extra = "")
{
    std::string list = extra;
    // Twelve lengths, 3 to 14: perLength 1500 gives 18000 made words, placed after the extra
    // words.
    for (size_t length = 3; length <= 14; ++length)
        for (uint32_t n = 0; n < perLength; ++n)
            list += MadeWord(length, n) + "\n";
    return list;
}

std::string IndexLine(const std::string& lemma, char pos, uint32_t tagged, uint32_t firstSense)
{
    char line[160];
    // WordNet's index layout: lemma and part of speech, one synset, no pointer symbols, one sense,
    // then the tagged-sense count and the synset's eight-digit offset.
    std::snprintf(line, sizeof line, "%s %c 1 0 1 %u %08u  ", lemma.c_str(), pos, tagged, firstSense);
    return line;
}

// A data-file line: the synset's words and its pointers {symbol, offset, pos, source/target}.
struct Pointer
{
    const char* symbol;
    uint32_t offset;
    char pos;
    uint32_t ends;
};

std::string DataLine(uint32_t offset, char pos, const std::vector<std::string>& words,
                     const std::vector<Pointer>& pointers)
{
    char head[64];
    // WordNet's data layout: offset, lexicographer file, part of speech, then the word count as
    // two hex digits; each word is followed by its lexical id 0.
    std::snprintf(head, sizeof head, "%08u 00 %c %02x", offset, pos, unsigned(words.size()));
    std::string line = head;
    for (const std::string& w : words)
        line += " " + w + " 0";
    // Pointer count as three digits, then each pointer as symbol, offset, part of speech, and
    // source/target word numbers as four hex digits.
    std::snprintf(head, sizeof head, " %03u", unsigned(pointers.size()));
    line += head;
    for (const Pointer& p : pointers)
    {
        std::snprintf(head, sizeof head, " %s %08u %c %04x", p.symbol, p.offset, p.pos, p.ends);
        line += head;
    }
    // The gloss follows the bar and ends the line.
    return line + " | a gloss\n";
}

bool InBand(const std::u16string& w, int grade)
{
    // Grades 0..7 take lengths grade+3 to grade+4 (grade 0: 3..4, grade 7: 10..11); grades 8 and 9
    // take 11..12, and higher grades take 11..14.
    const size_t lo = grade < 8 ? size_t(grade + 3) : 11;
    const size_t hi = grade < 8 ? size_t(grade + 4) : grade < 10 ? 12 : 14;
    return w.size() >= lo && w.size() <= hi;
}
} // namespace

TEST(ContentcWords, DatabaseFilesAreBigEndianCountsAndWordsEndedByTheDigitZero)
{
    ShuffleWordsData shuffle;
    shuffle.sections[0] = {"cat", "dog"};
    shuffle.sections[6] = {"elephant"};
    std::vector<uint8_t> expected;
    // Each section is a big-endian count followed by its words, each ended by '0'; the 20 zero
    // bytes are the empty sections 1 to 5, leaving "elephant" as section 6.
    const std::string cat = std::string("\0\0\0\2", 4) + "cat0dog0" + std::string(20, '\0');
    expected = Bytes(cat + std::string("\0\0\0\1", 4) + "elephant0");
    EXPECT_EQ(ShuffleWordsImage(shuffle), expected);

    OppositesData opposites;
    opposites.sections[1] = {{"hot", "cold"}};
    EXPECT_EQ(OppositesImage(opposites),
              Bytes(std::string(4, '\0') + std::string("\0\0\0\1", 4) + "hot0cold0" + std::string(8, '\0')));

    DeductionsData deductions;
    deductions.lists[2] = {{0x01020304, "owl"}};
    // Lists 0 and 1 are empty; list 2 gives its count, then the entry's number in big-endian bytes
    // 01 02 03 04, then "owl0".
    EXPECT_EQ(DeductionsImage(deductions),
              Bytes(std::string(8, '\0') + std::string("\0\0\0\1\1\2\3\4", 8) + "owl0"));

    OddOneOutData odd;
    odd.groups.resize(2);
    odd.groups[0] = {"fruit", {0, 0, 0}, {{"apple"}, {"carrot"}, {"hammer", "saw"}}};
    odd.groups[1] = {"tool", {1, 1, 1}, {{"saw"}, {}, {"apple"}}};
    const std::string one("\0\0\0\1", 4), two("\0\0\0\2", 4), zero(4, '\0');
    // Group count and names, then for each list kind and each group in turn: the group's number,
    // its word count and the words, e.g. the tool group's empty near list is "one + zero".
    EXPECT_EQ(OddOneOutImage(odd), Bytes(two + "fruit0tool0" +                 // names
                                         zero + one + "apple0" + one + one + "saw0" + // main
                                         zero + one + "carrot0" + one + zero +       // near
                                         zero + two + "hammer0saw0" + one + one + "apple0")); // far
}

TEST(ContentcWords, WordNetRecordsAreReadAndDamagedOnesNamedByLine)
{
    WordNet wordnet;
    int bad = 0;
    // The first, indented line stands in the licence header's place and is skipped.
    const std::string index = "  1 This software and database is being provided\n" + IndexLine("apple", 'n', 7, 300) +
                              "\n" + IndexLine("hot", 'a', 4, 500) + "\n";
    // The second argument is the part-of-speech slot: 0 for nouns here, 1 for verbs and 2 for
    // adjectives in the tests below.
    ASSERT_TRUE(ReadWordNetIndex(index, 0, &wordnet, &bad));
    EXPECT_EQ(wordnet.lemmas["apple"].tagged[0], 7u);
    EXPECT_TRUE(wordnet.lemmas["apple"].listed[0]);
    const std::string data = DataLine(500, 'a', {"hot(a)"}, {{"!", 600, 'a', 0x0101}}) +
                             DataLine(300, 'n', {"apple"}, {{"@", 200, 'n', 0}, {"~", 400, 'n', 0}});
    ASSERT_TRUE(ReadWordNetData(data, 2, &wordnet, &bad));
    ASSERT_EQ(wordnet.synsets.size(), 2u);
    // Synsets are keyed by the slot in the top two bits and the offset below: 2u << 30 | 500.
    const WordNetSynset& hot = wordnet.synsets.at(2u << 30 | 500);
    EXPECT_EQ(hot.words, std::vector<std::string>{"hot"}); // the position marker is not part of the word
    ASSERT_EQ(hot.antonyms.size(), 1u);
    // The antonym's target is keyed the same way, even though synset 600 is never read.
    EXPECT_EQ(hot.antonyms[0].target, 2u << 30 | 600);

    const struct
    {
        const char* line;
        bool index;
    } damaged[] = {
        {"apple n 1 3 @ ~\n", true},                              // pointer count past the line
        {"apple n one 0 1 7 00000300\n", false},                  // data: offset not a number
        {"00000300 00 n 02 apple 0 001 @ 00000200 n 0000 | x\n", false}, // two words announced, one there
        {"00000300 00 n 01 apple 0 001 @ 00000200 q 0000 | x\n", false}, // unknown part of speech
    };
    for (const auto& d : damaged)
    {
        SCOPED_TRACE(d.line);
        WordNet w;
        bad = 0;
        const std::string text = std::string("  licence\n") + d.line;
        EXPECT_FALSE(d.index ? ReadWordNetIndex(text, 0, &w, &bad) : ReadWordNetData(text, 0, &w, &bad));
        EXPECT_EQ(bad, 2);
    }
}

TEST(ContentcWords, EveryBlockHoldsItsGradesInTheirLengthBands)
{
    std::string lists[kWordBlocks];
    for (std::string& list : lists)
        list = MadeList(1500);
    // WordNet orders the English words: tagged words first, and what is mainly a noun is flagged.
    lists[0] = MadeList(1500, "table\nrun\nzoo\nwindmill\nwell-known\n");
    lists[2] = MadeList(1500, "arc-en-ciel\nl'eau\n-tiret\nfra\xc3\xae" "ch\ncaf\xc3\xa9\n");
    WordNet wordnet;
    int bad = 0;
    const std::string nouns = IndexLine("table", 'n', 40, 1) + "\n" + IndexLine("windmill", 'n', 2, 2) + "\n" +
                              IndexLine("run", 'n', 3, 3) + "\n" + IndexLine("zoo", 'n', 1, 4) + "\n";
    ASSERT_TRUE(ReadWordNetIndex(nouns, 0, &wordnet, &bad));
    // As a verb, "run" has 90 tagged senses against 3 as a noun, so it is not flagged as a noun.
    ASSERT_TRUE(ReadWordNetIndex(IndexLine("run", 'v', 90, 5) + "\n", 1, &wordnet, &bad));
    ASSERT_TRUE(ReadWordNetIndex(IndexLine("well-known", 'a', 99, 6) + "\n", 2, &wordnet, &bad));

    WordData data;
    std::string why;
    ASSERT_TRUE(ChooseWords(lists, wordnet, 7, &data, &why)) << why;
    for (int b = 0; b < kWordBlocks; ++b)
    {
        SCOPED_TRACE(b);
        const std::vector<WordEntry>& block = data.blocks[b];
        ASSERT_EQ(block.size(), size_t(kWordBlockSize));
        int counts[kWordGrades] = {};
        std::set<std::u16string> seen;
        for (size_t i = 0; i < block.size(); ++i)
        {
            const WordEntry& e = block[i];
            ASSERT_LT(e.grade, kWordGrades);
            ++counts[e.grade];
            EXPECT_TRUE(InBand(e.word, e.grade)) << std::string(e.word.begin(), e.word.end());
            // Grades never decrease through a block.
            EXPECT_TRUE(i == 0 || block[i - 1].grade <= e.grade) << "grade 0 first";
            EXPECT_TRUE(seen.insert(e.word).second) << "a word twice";
            // Missing letters go only to nouns of seven or more letters, e.g. "windmill" (eight
            // letters, a noun) gets 1.
            EXPECT_EQ(e.missingLetters, e.noun && e.word.size() >= 7 ? 1 : 0);
        }
        for (int g = 0; g < kWordGrades; ++g)
            EXPECT_EQ(counts[g], kWordGradeCounts[g]) << "grade " << g;
    }
    auto find = [&](int b, const std::u16string& w) -> const WordEntry* {
        for (const WordEntry& e : data.blocks[b])
            if (e.word == w)
                return &e;
        return nullptr;
    };
    // The commonest word of the band leads its grade; a word tagged mostly as a verb is no noun.
    EXPECT_EQ(data.blocks[0][0].word, u"run");
    ASSERT_NE(find(0, u"table"), nullptr);
    EXPECT_EQ(find(0, u"table")->noun, 1);
    EXPECT_EQ(find(0, u"run")->noun, 0);
    ASSERT_NE(find(0, u"windmill"), nullptr);
    EXPECT_EQ(find(0, u"windmill")->missingLetters, 1);
    // Words outside a block's alphabet never enter it: marks at a word's edge, U+00EE.
    EXPECT_EQ(find(2, u"-tiret"), nullptr);
    EXPECT_EQ(find(2, u"fra\u00eech"), nullptr);
    EXPECT_EQ(find(0, u"well-known"), nullptr) << "English words are plain letters, however common";

    // The same seed chooses alike; another seed orders the untagged words otherwise.
    WordData again, other;
    ASSERT_TRUE(ChooseWords(lists, wordnet, 7, &again, &why));
    ASSERT_TRUE(ChooseWords(lists, wordnet, 8, &other, &why));
    EXPECT_EQ(WordTableSource(data), WordTableSource(again));
    EXPECT_NE(WordTableSource(data), WordTableSource(other));

    // A list too short for a grade's band is refused, naming the block and the grade.
    lists[4] = MadeList(100);
    EXPECT_FALSE(ChooseWords(lists, wordnet, 7, &data, &why));
    // The message names the block and the grade.
    EXPECT_NE(why.find("the it list has only"), std::string::npos) << why;
    EXPECT_NE(why.find("for grade"), std::string::npos) << why;
}

TEST(ContentcWords, OppositesAndGroupsComeFromWordNetLinks)
{
    std::string lists[kWordBlocks];
    for (std::string& list : lists)
        list = MadeList(1500);
    WordNet wordnet;
    int bad = 0;
    // Antonyms: hot/cold twice (once from each side), and a pair with an untagged word.
    std::string index;
    const char* tagged[] = {"hot", "cold", "big", "small", "odd"};
    for (uint32_t i = 0; i < 5; ++i)
        index += IndexLine(tagged[i], 'a', 10 - i, 100 + i) + "\n";
    // Adjectives are read at slot 2 with tagged counts 10 down to 6, so "hot" is the commonest.
    ASSERT_TRUE(ReadWordNetIndex(index, 2, &wordnet, &bad));
    // cold→hot repeats hot→cold; big's antonym targets part of speech 's' and still pairs; "even"
    // has no index line, so odd/even is left out.
    const std::string adjectives = DataLine(100, 'a', {"hot"}, {{"!", 101, 'a', 0x0101}}) +
                                   DataLine(101, 'a', {"cold"}, {{"!", 100, 'a', 0x0101}}) +
                                   DataLine(102, 'a', {"big"}, {{"!", 103, 's', 0x0101}}) +
                                   DataLine(103, 'a', {"small"}, {}) +
                                   DataLine(104, 'a', {"odd"}, {{"!", 105, 'a', 0x0101}}) +
                                   DataLine(105, 'a', {"even"}, {});
    ASSERT_TRUE(ReadWordNetData(adjectives, 2, &wordnet, &bad));

    // Nouns: a chain six deep, then two groups (fruit, tool) of ten hyponyms each under one parent, beside
    // a kind (rock) with too few members for a group.
    std::string nouns, nounIndex;
    // levela..levelf sit at offsets 0..5, each linked up (@) to the level before and down (~) to
    // the next; levelf also links down to 7 and 8.
    for (uint32_t depth = 0; depth < 6; ++depth)
    {
        std::vector<Pointer> links;
        if (depth > 0)
            links.push_back({"@", depth - 1, 'n', 0});
        links.push_back({"~", depth + 1, 'n', 0});
        if (depth == 5)
            links.push_back({"~", 7, 'n', 0}), links.push_back({"~", 8, 'n', 0});
        nouns += DataLine(depth, 'n', {"level" + std::string(1, char('a' + depth))}, links);
    }
    const char* const groupNames[2] = {"fruit", "tool"};
    for (uint32_t g = 0; g < 2; ++g)
    {
        // fruit sits at offset 6 and tool at 7, with their members at 100..109 and 110..119.
        const uint32_t at = 6 + g;
        std::vector<Pointer> links = {{"@", 5, 'n', 0}};
        for (uint32_t m = 0; m < 10; ++m)
            links.push_back({"~", 100 + g * 10 + m, 'n', 0});
        nouns += DataLine(at, 'n', {groupNames[g]}, links);
        nounIndex += IndexLine(groupNames[g], 'n', 50, at) + "\n";
        for (uint32_t m = 0; m < 10; ++m)
        {
            const std::string word = std::string(groupNames[g]) + char('a' + m);
            nouns += DataLine(100 + g * 10 + m, 'n', {word}, {{"@", at, 'n', 0}});
            // Tagged counts fall from 20 for member 'a', so the members' commonness follows their
            // letters.
            nounIndex += IndexLine(word, 'n', 20 - m, 100 + g * 10 + m) + "\n";
        }
    }
    // rock sits at offset 8 with seven members at 120..126, tagged 30 down to 24.
    std::vector<Pointer> rockLinks = {{"@", 5, 'n', 0}};
    for (uint32_t m = 0; m < 7; ++m)
    {
        const std::string word = std::string("rock") + char('a' + m);
        rockLinks.push_back({"~", 120 + m, 'n', 0});
        nouns += DataLine(120 + m, 'n', {word}, {{"@", 8, 'n', 0}});
        nounIndex += IndexLine(word, 'n', 30 - m, 120 + m) + "\n";
    }
    nouns += DataLine(8, 'n', {"rock"}, rockLinks);
    nounIndex += IndexLine("rock", 'n', 40, 8) + "\n";
    ASSERT_TRUE(ReadWordNetData(nouns, 0, &wordnet, &bad)) << bad;
    ASSERT_TRUE(ReadWordNetIndex(nounIndex, 0, &wordnet, &bad)) << bad;

    WordData data;
    std::string why;
    ASSERT_TRUE(ChooseWords(lists, wordnet, 1, &data, &why)) << why;
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(data.opposites.sections[0], (std::vector<Pair>{{"hot", "cold"}, {"big", "small"}}))
        << "each pair once, commonest first, never with an untagged word";

    ASSERT_EQ(data.oddOneOut.groups.size(), 2u);
    for (uint32_t g = 0; g < 2; ++g)
    {
        const OddOneOutGroup& group = data.oddOneOut.groups[g];
        SCOPED_TRACE(group.name);
        // The eight commonest of ten members, 'a' to 'h'; 'i' and 'j' stay out of the group.
        ASSERT_EQ(group.lists[0].size(), 8u) << "the eight commonest members";
        EXPECT_EQ(group.lists[0][0], group.name + "a");
        // numbers[0] equals the group's index here.
        EXPECT_EQ(group.numbers[0], g);
        // Near words are the commonest of the parent's other members, far words the rarer ones after them;
        // no group's member is a miss.
        const std::string other = group.name == "fruit" ? "tool" : "fruit";
        EXPECT_EQ(group.lists[1], (std::vector<std::string>{"rock", "rocka", "rockb", "rockc", "rockd", "rocke",
                                                             "rockf", "rockg"}));
        // The other group's 'a' to 'h' are its members and so never a miss; only its leftover 'i'
        // and 'j' appear as far words.
        EXPECT_EQ(group.lists[2], (std::vector<std::string>{other + "i", other + "j"}));
    }
}

TEST(ContentcWords, TheGeneratedTableHoldsSixGradedBlocks)
{
    for (int b = 0; b < kWordTableBlocks; ++b)
    {
        SCOPED_TRACE(b);
        int counts[kWordGrades] = {};
        int nouns = 0, missing = 0;
        for (int i = 0; i < kWordTableBlockSize; ++i)
        {
            const WordRecord& r = WordTable[b][i];
            ASSERT_NE(r.word, nullptr);
            ASSERT_LT(r.grade, kWordGrades);
            ++counts[r.grade];
            const std::u16string w(r.word);
            EXPECT_TRUE(InBand(w, r.grade));
            // No table word contains U+00EE.
            EXPECT_EQ(w.find(u'\u00ee'), std::u16string::npos);
            EXPECT_EQ(r.reserved, 0);
            nouns += r.noun;
            missing += r.missingLetters;
            if (r.missingLetters)
                EXPECT_TRUE(r.noun && w.size() >= 7 && w.size() <= 14);
        }
        for (int g = 0; g < kWordGrades; ++g)
            EXPECT_EQ(counts[g], kWordGradeCounts[g]);
        // English and German mark their nouns; the missing-letters game has words to ask.
        if (b == 0 || b == 1 || b == 3)
        {
            EXPECT_GT(nouns, 1000);
            EXPECT_GT(missing, 300);
        }
    }
    // German nouns keep their capital; French keeps inner marks and accented letters.
    bool capitalNoun = false, marked = false, accented = false;
    for (int i = 0; i < kWordTableBlockSize; ++i)
    {
        const std::u16string de(WordTable[3][i].word), fr(WordTable[2][i].word);
        // A capital is A..Z or a Latin-1 capital from 0xC0 to 0xDE, leaving out 0xD7, the
        // multiplication sign.
        const bool capital = (de[0] >= u'A' && de[0] <= u'Z') || (de[0] >= 0xC0 && de[0] <= 0xDE && de[0] != 0xD7);
        capitalNoun = capitalNoun || (capital && WordTable[3][i].noun);
        EXPECT_EQ(WordTable[3][i].noun, capital ? 1 : 0) << "the noun flag is the capital";
        marked = marked || fr.find_first_of(u"-'") != std::u16string::npos;
        for (char16_t c : fr)
            accented = accented || c >= 0xE0;
    }
    EXPECT_TRUE(capitalNoun);
    EXPECT_TRUE(marked);
    EXPECT_TRUE(accented);
}

namespace
{
// The shuffle-word file's sections: a big-endian count, then words each ended by '0'. False when the
// bytes do not hold seven whole sections.
bool ReadShuffleSections(const std::vector<uint8_t>& bytes, std::vector<std::string> (&sections)[7])
{
    size_t at = 0;
    for (std::vector<std::string>& section : sections)
    {
        if (at + 4 > bytes.size())
            return false;
        // Big-endian count.
        const uint32_t count = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
                               uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        at += 4;
        for (uint32_t i = 0; i < count; ++i)
        {
            std::string word;
            while (at < bytes.size() && bytes[at] != '0')
                word.push_back(char(bytes[at++]));
            // The word's ending '0' must be present; a word that runs off the end fails the read.
            if (at++ >= bytes.size())
                return false;
            section.push_back(word);
        }
    }
    // Bytes left after the seventh section also fail the read.
    return at == bytes.size();
}
} // namespace

TEST(ContentcWords, ShuffleSectionKHoldsTheWordsOfSixPlusKLetters)
{
    std::string lists[kWordBlocks];
    for (std::string& list : lists)
        list = MadeList(1500);
    WordData data;
    std::string why;
    // An empty WordNet is enough for the shuffle sections, which come from the lists alone.
    ASSERT_TRUE(ChooseWords(lists, WordNet(), 3, &data, &why)) << why;
    std::vector<std::string> chosen[7];
    ASSERT_TRUE(ReadShuffleSections(ShuffleWordsImage(data.shuffle), chosen));

    // The built file the game reads as file 7.
    std::ifstream in(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/Eu_shufflewords_e.ini", std::ios::binary);
    ASSERT_TRUE(in);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> built[7];
    ASSERT_TRUE(ReadShuffleSections(bytes, built));

    // The chosen words and the built file are checked alike: section k holds 1 to 150 words, each
    // of exactly 6 + k letters.
    for (auto* sections : {&chosen, &built})
        for (size_t k = 0; k < 7; ++k)
        {
            SCOPED_TRACE(k);
            EXPECT_FALSE((*sections)[k].empty());
            EXPECT_LE((*sections)[k].size(), 150u);
            for (const std::string& word : (*sections)[k])
                ASSERT_EQ(word.size(), 6 + k) << word;
        }
}

TEST(ContentcWords, NoOppositeWordIsInTwoPairsOrAnAntonymOfAnotherPairsWord)
{
    std::string lists[kWordBlocks];
    for (std::string& list : lists)
        list = MadeList(1500);
    WordNet wordnet;
    int bad = 0;
    // Commonest first: hot/cold; cold/warm shares cold; cool/warm holds warm, an antonym of cold; big/small
    // and dark/light stand apart; "extraordinarily" is too wide for the answer boxes.
    const char* words[] = {"hot", "cold", "warm", "cool", "big", "small", "dark", "light", "extraordinarily", "usual"};
    std::string index;
    for (uint32_t i = 0; i < 10; ++i)
        index += IndexLine(words[i], 'a', 20 - i, 100 + i) + "\n";
    ASSERT_TRUE(ReadWordNetIndex(index, 2, &wordnet, &bad));
    // Data lines are not in commonness order (108 comes before 106); the pairs' order follows the
    // tagged counts.
    const std::string data = DataLine(100, 'a', {"hot"}, {{"!", 101, 'a', 0x0101}}) +
                             DataLine(101, 'a', {"cold"}, {{"!", 102, 'a', 0x0101}}) +
                             DataLine(102, 'a', {"warm"}, {}) +
                             DataLine(103, 'a', {"cool"}, {{"!", 102, 'a', 0x0101}}) +
                             DataLine(104, 'a', {"big"}, {{"!", 105, 'a', 0x0101}}) +
                             DataLine(105, 'a', {"small"}, {}) +
                             DataLine(108, 'a', {"extraordinarily"}, {{"!", 109, 'a', 0x0101}}) +
                             DataLine(109, 'a', {"usual"}, {}) +
                             DataLine(106, 'a', {"dark"}, {{"!", 107, 'a', 0x0101}}) +
                             DataLine(107, 'a', {"light"}, {});
    ASSERT_TRUE(ReadWordNetData(data, 2, &wordnet, &bad)) << bad;
    WordData chosen;
    std::string why;
    ASSERT_TRUE(ChooseWords(lists, wordnet, 1, &chosen, &why)) << why;
    using Pair = std::pair<std::string, std::string>;
    // cold/warm is dropped because "cold" is already used; cool/warm is dropped because "warm" is
    // an antonym of "cold"; extraordinarily/usual is dropped for its width.
    EXPECT_EQ(chosen.opposites.sections[0], (std::vector<Pair>{{"hot", "cold"}, {"big", "small"}, {"dark", "light"}}));
}
