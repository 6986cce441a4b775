// The word databases over generated fixture files: bounded parsing, least-used picks and the
// questions drawn from each; then the built files.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "../SeededGameTest.h"
#include "game/core/GameState.h"
#include "game/data/WordDatabaseReader.h"
#include "game/data/WordDatabases.h"
#include "kernel/services/qkLibraryRandom.h"
#include "support/LogCapture.h"
#include "writers/WordDatabaseImage.h"

namespace
{
// Each test runs on freshly seeded library randomness, and every word database is unloaded
// afterwards, so nothing a test loads or counts carries into the next one.
class WordDatabasesTest : public SeededGameTest
{
  protected:
    // A fixed seed gives the same random starts and draws on every run, so the sets of seen picks
    // that the loops below collect come out the same each time.
    void SetUp() override { qkSeedLibraryRandom(3); }
    // Unloading here means a test that loads only one file sees the other databases as empty, not
    // as left over from an earlier test.
    void TearDown() override { UnloadWordDatabases(); }
    static void Load(int32_t fileId, const std::vector<uint8_t>& bytes)
    {
        // The raw bytes and their length go straight to the game's loader, so hand-cut or
        // hand-built images reach the same parser as writer output.
        LoadWordDatabaseBytes(fileId, bytes.data(), uint32_t(bytes.size()));
    }
};

std::vector<std::u16string> Words(WStringList list)
{
    std::vector<std::u16string> out;
    for (uint32_t i = 0; i < list.Size(); ++i)
        out.push_back(list.At(i));
    return out;
}

std::u16string Wide(const std::string& s)
{
    return WidenDatabaseString(s.c_str());
}

// If the file cannot be opened, the stream reads nothing and the vector comes back empty; the
// built-files test turns that into a failed assertion.
std::vector<uint8_t> ReadBuiltFile(const char* name)
{
    std::ifstream in(std::string(KORVO_CONTENT_DIR) + "/gamedata/databases/" + name, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t CountLogLines(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    // The search restarts one character past each hit, so every occurrence is counted; the checks
    // use this to require that a problem is logged exactly once.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}
} // namespace

// Counts above capacity, long words, a missing '0', a short file: cut or stopped, logged once per
// file and section, and the sections after an over-full one still in place.
TEST_F(WordDatabasesTest, TheParserTrustsNoCountOrString)
{
    LogCapture log;
    // Text() is shared, so it is cleared before each later load to make each count cover that one
    // load only.
    std::string& text = LogCapture::Text();
    ShuffleWordsData shuffle;
    // 160 words overflow the section, whose kept count is 150 per the check below. i%26 and i/26
    // make every name distinct; for example, i=27 gives "wbb".
    for (int i = 0; i < 160; ++i)
        shuffle.sections[0].push_back("w" + std::string(1, char('a' + i % 26)) +
                                      std::string(1, char('a' + i / 26)));
    // The 20-letter word checks the length cut. "cat" after it shows that the parser steps past
    // the rest of the long word and does not read it as a new entry.
    shuffle.sections[1] = {"abcdefghijklmnopqrst", "cat"};
    // Sections 2 and 6 hold one short word each, to show that words stay in their own sections
    // after the over-full section 0 and the cut word in section 1.
    shuffle.sections[2] = {"dog"};
    shuffle.sections[6] = {"emu"};
    Load(kShuffleWordsFileId, ShuffleWordsImage(shuffle));
    EXPECT_EQ(GetShuffleWordCount(0), 150);
    EXPECT_EQ(GetShuffleWordCount(1), 2);
    EXPECT_EQ(std::string(GetShuffleWord(1, 0)), "abcdefghijkl"); // 12 characters
    EXPECT_EQ(std::string(GetShuffleWord(2, 0)), "dog");          // in place after the cut count
    // An index past a section's count reads as an empty string.
    EXPECT_EQ(std::string(GetShuffleWord(2, 1)), "");
    EXPECT_EQ(GetShuffleWordCount(6), 1);
    EXPECT_EQ(CountLogLines(text, "Eu_shufflewords_e.ini section 0: the count is above"), 1u) << text;
    EXPECT_EQ(CountLogLines(text, "Eu_shufflewords_e.ini section 1: a word is cut"), 1u);
    // The shared prefix appears on both problem lines of this load, so no other problem is
    // reported.
    EXPECT_EQ(CountLogLines(text, "word databases:"), 2u);

    text.clear();
    std::vector<uint8_t> unended = ShuffleWordsImage(shuffle);
    // Dropping the image's final byte affects only the last section; the checks below show section
    // 2 still loads while section 6 loses its only word.
    unended.resize(unended.size() - 1); // "emu" has no '0'
    Load(kShuffleWordsFileId, unended);
    EXPECT_EQ(GetShuffleWordCount(2), 1);
    EXPECT_EQ(GetShuffleWordCount(6), 0);
    EXPECT_EQ(CountLogLines(text, "Eu_shufflewords_e.ini section 6: a word has no end"), 1u) << text;

    text.clear();
    DeductionsData deductions;
    // Entries pair a number with a word, and the third entry is the one the cut below reaches.
    deductions.lists[2] = {{1, "owl"}, {2, "bat"}, {3, "eel"}};
    std::vector<uint8_t> cut = DeductionsImage(deductions);
    cut.resize(cut.size() - 6); // into the third entry's number
    Load(kDeductionsFileId, cut);
    // The two whole entries before the cut survive, so a short file keeps what was read before the
    // end.
    EXPECT_EQ(GetDeductionEntryCount(2), 2);
    EXPECT_EQ(CountLogLines(text, "Eu_word_deductions_e.ini section 2: the file ends early"), 1u) << text;

    text.clear();
    const std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 'h', 'o', 't', '0', 'c', 'o', 'l', 'd', '0'};
    Load(kOppositesFileId, huge);
    EXPECT_EQ(GetOppositePairCount(0), 1);
    EXPECT_EQ(CountLogLines(text, "Eu_opposites_e.ini section 0:"), 1u) << text; // count cut, then the end

    text.clear();
    // A two-byte image is reported as ending early and an empty image as missing or empty; both
    // leave zero groups.
    Load(kOddOneOutFileId, {0, 0});
    EXPECT_EQ(GetOddOneOutGroupCount(), 0);
    Load(kOddOneOutFileId, {});
    EXPECT_EQ(GetOddOneOutGroupCount(), 0);
    EXPECT_EQ(CountLogLines(text, "Eu_ooo_relationships_e.ini section 0: the file ends early"), 1u) << text;
    EXPECT_EQ(CountLogLines(text, "Eu_ooo_relationships_e.ini section 0: the file is missing or empty"), 1u);
}

// Bytes from 0x80 up are Latin-1 letters, not negative characters.
TEST_F(WordDatabasesTest, HighBytesWidenAsLatinOne)
{
    OppositesData opposites;
    // The escapes are single Latin-1 bytes (é, ï, £), so the widened words must hold U+00E9 and
    // U+00EF.
    opposites.sections[0] = {{"caf\xe9", "th\xe9"}, {"na\xefve", "\xa3"}, {"up", "down"}};
    Load(kOppositesFileId, OppositesImage(opposites));
    std::set<std::u16string> seen;
    // Several questions are drawn from three pairs so that the words of each pair appear in at
    // least one of them.
    for (int round = 0; round < 6; ++round)
        for (const std::u16string& w : Words(BuildOppositesQuestion(0)))
            seen.insert(w);
    EXPECT_TRUE(seen.count(u"caf\u00e9"));
    EXPECT_TRUE(seen.count(u"th\u00e9"));
    EXPECT_TRUE(seen.count(u"na\u00efve"));
    // Each byte becomes the code point of its unsigned value; sign-extended chars would not
    // produce U+0080 and U+00FF.
    EXPECT_EQ(WidenDatabaseString("\x80\xff"), std::u16string(u"\u0080\u00ff"));
}

TEST_F(WordDatabasesTest, LeastUsedPicksWrapFromARandomStartAndCountEveryPick)
{
    // The least count, 1, sits at indexes 1 and 3, so only those two may be picked.
    uint8_t uses[5] = {3, 1, 2, 1, 4};
    std::set<int32_t> picked;
    for (int round = 0; round < 40; ++round)
    {
        // Each round picks from an untouched copy, so the check that only the picked count grew by
        // one compares against the original values.
        uint8_t copy[5];
        std::copy(uses, uses + 5, copy);
        const int32_t i = PickLeastUsed(copy, 5);
        picked.insert(i);
        EXPECT_EQ(copy[i], uses[i] + 1);
    }
    // Both tied indexes appear over 40 rounds, which a scan from a fixed start could not produce.
    EXPECT_EQ(picked, (std::set<int32_t>{1, 3}));
    // Starting from seven zero counts, the spread between the largest and smallest count must stay
    // at most one after every pick.
    uint8_t fresh[7] = {};
    for (int round = 0; round < 70; ++round)
    {
        PickLeastUsed(fresh, 7);
        const auto [lo, hi] = std::minmax_element(fresh, fresh + 7);
        EXPECT_LE(*hi - *lo, 1);
    }
    // A zero size gives -1, the same no-pick value that PickGroupWord returns below.
    EXPECT_EQ(PickLeastUsed(fresh, 0), -1);
}

TEST_F(WordDatabasesTest, ShuffleWordsComeFromTheLevelsSections)
{
    ShuffleWordsData shuffle;
    // Section s words start with 'a'+s and are 6+s characters long; for example, s=2, i=1 gives
    // "c" plus seven 'b's, eight characters, the same lengths checked in the built files.
    for (int s = 0; s < 7; ++s)
        for (int i = 0; i < 5; ++i)
            shuffle.sections[s].push_back(std::string(1, char('a' + s)) +
                                          std::string(6 + s - 1, char('a' + i)));
    Load(kShuffleWordsFileId, ShuffleWordsImage(shuffle));
    std::set<char> level0, level10;
    for (int round = 0; round < 100; ++round)
    {
        // The first character names the source section: level 0 draws only from sections 0 and 1,
        // and level 10 only from sections 5 and 6.
        level0.insert(PickShuffleWord({0, 0})[0]);
        level10.insert(PickShuffleWord({10, 0})[0]);
    }
    EXPECT_EQ(level0, (std::set<char>{'a', 'b'}));
    EXPECT_EQ(level10, (std::set<char>{'f', 'g'}));
}

TEST_F(WordDatabasesTest, OppositesGiveACueItsOppositeAndTwoOthersAndRepeatNoCueEarly)
{
    OppositesData opposites;
    // Pair i is "first"+letter and "second"+letter, so substr(5) of a first word and substr(6) of
    // a second word give back the pair's letter.
    for (int i = 0; i < 7; ++i)
        opposites.sections[2].push_back(
            {"first" + std::string(1, char('a' + i)), "second" + std::string(1, char('a' + i))});
    Load(kOppositesFileId, OppositesImage(opposites));
    std::set<std::u16string> used, cues; // pair letters
    for (int round = 0; round < 30; ++round)
    {
        const std::vector<std::u16string> words = Words(BuildOppositesQuestion(2));
        ASSERT_EQ(words.size(), 4u);
        // The cue is words[0], and words[1] must be its own opposite. k and l come from the other
        // first and second words, and the checks require three different pairs.
        const std::u16string cue = words[0].substr(5), k = words[2].substr(5), l = words[3].substr(6);
        EXPECT_EQ(words[0].substr(0, 5), u"first");
        EXPECT_EQ(words[1], u"second" + cue);
        EXPECT_EQ(words[2].substr(0, 5), u"first");
        EXPECT_EQ(words[3].substr(0, 6), u"second");
        EXPECT_NE(k, cue);
        EXPECT_NE(l, cue);
        EXPECT_NE(l, k);
        // The used set takes all three pair letters of each question. A cue may therefore repeat
        // only after all seven pairs have appeared in some question.
        if (used.count(cue))
            EXPECT_EQ(used.size(), 7u) << "a used pair as cue while another is unused, round " << round;
        used.insert({cue, k, l});
        cues.insert(cue);
    }
    EXPECT_EQ(cues.size(), 7u);
    // Section 3 was never filled, and the build returns an empty list.
    EXPECT_EQ(Words(BuildOppositesQuestion(3)).size(), 0u); // an empty section
    opposites.sections[0] = {{"hot", "cold"}, {"up", "down"}};
    Load(kOppositesFileId, OppositesImage(opposites));
    // Two pairs cannot give a cue plus two other distinct pairs, yet four words come back, so the
    // search for distractors is bounded.
    EXPECT_EQ(Words(BuildOppositesQuestion(0)).size(), 4u); // two pairs: the draw still ends
}

TEST_F(WordDatabasesTest, DeductionRowsChooseTheirListsAndDrawDistinctEntries)
{
    DeductionsData deductions;
    // Entry i of list l is numbered 100*l+i and spelled ('a'+l, 'a'+i); for example, list 2, entry
    // 3 is {203, "cd"}. Both the text and the number reveal list and position.
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < 6; ++i)
            deductions.lists[l].push_back(
                {uint32_t(100 * l + i), std::string(1, char('a' + l)) + char('a' + i)});
    Load(kDeductionsFileId, DeductionsImage(deductions));
    struct Case
    {
        int32_t row;
        std::set<int32_t> lists;
    } cases[] = {{0, {0}}, {10, {2}}, {2, {0, 1}}, {5, {1, 2}}};
    for (const Case& c : cases)
    {
        std::set<int32_t> lists;
        for (int round = 0; round < 60; ++round)
        {
            const DeductionPool* pool = BuildDeductionWords({c.row, 4, 0}, true);
            ASSERT_NE(pool, nullptr);
            const int32_t list = GetLastDeductionList();
            lists.insert(list);
            std::set<std::u16string> distinct;
            for (int i = 0; i < 4; ++i)
            {
                distinct.insert(pool->texts[i]);
                ASSERT_EQ(pool->texts[i].size(), 2u);
                EXPECT_EQ(pool->texts[i][0], u'a' + list);
                // The number is recomputed from the text's second letter, so text and number must
                // come from the same entry.
                EXPECT_EQ(pool->numbers[i], uint32_t(100 * list + (pool->texts[i][1] - u'a')));
            }
            EXPECT_EQ(distinct.size(), 4u);
            // The slot after the four requested words holds an empty string.
            EXPECT_EQ(pool->texts[4], u"");
        }
        EXPECT_EQ(lists, c.lists) << "row " << c.row;
    }
    // Fewer entries than asked, or no counted uses: the draw still ends.
    EXPECT_NE(BuildDeductionWords({0, 10, 0}, true), nullptr);
    EXPECT_NE(BuildDeductionWords({0, 4, 0}, false), nullptr);
}

namespace
{
// Group g's words name their group and list: "gamainb", "gcfara" (no digits: '0' ends a string).
OddOneOutData TaggedGroups(int groups)
{
    OddOneOutData data;
    const char* listNames[3] = {"main", "near", "far"};
    for (int g = 0; g < groups; ++g)
    {
        OddOneOutGroup group;
        group.name = "group" + std::string(1, char('a' + g));
        for (int l = 0; l < 3; ++l)
        {
            // Group numbers g*10+l are written into the image, but no check here reads them.
            group.numbers[l] = uint32_t(g * 10 + l);
            for (int w = 0; w < 6; ++w)
                group.lists[l].push_back("g" + std::string(1, char('a' + g)) + listNames[l] + char('a' + w));
        }
        data.groups.push_back(group);
    }
    return data;
}

// "main" etc. and the group of a tagged word.
std::pair<int, std::u16string> Tag(const std::u16string& w)
{
    // The group letter gives the index, and the middle gives the list name, dropping the leading
    // 'g', the group letter and the final word letter; for example, "gbneard" gives {1, "near"}.
    return {w[1] - u'a', w.substr(2, w.size() - 3)};
}
} // namespace

TEST_F(WordDatabasesTest, OddOneOutQuestionsPlaceTheOddWordByTypeAndDifficulty)
{
    Load(kOddOneOutFileId, OddOneOutImage(TaggedGroups(5)));
    ASSERT_EQ(GetOddOneOutGroupCount(), 5);
    EXPECT_EQ(std::string(GetGroupName(4)), "groupe");
    struct Case
    {
        int32_t type, difficulty;
        // Type 0 puts one odd word at 0, type 1 puts two at 2 and 3, and type 2 puts one at 1.
        // Difficulty 0 takes the odd word from another group's main list, difficulties 1–2 from
        // the same group's near list, and 3–4 from its far list.
        int oddAt[2]; // positions of the odd words (-1: none)
        const char16_t* oddList;
        bool oddFromSameGroup;
    } cases[] = {
        {0, 0, {0, -1}, u"main", false}, {0, 1, {0, -1}, u"near", true}, {0, 3, {0, -1}, u"far", true},
        {1, 0, {2, 3}, u"main", false},  {1, 2, {2, 3}, u"near", true},  {2, 4, {1, -1}, u"far", true},
        {2, 0, {1, -1}, u"main", false},
    };
    for (const Case& c : cases)
    {
        // The question builder reads difficulty from the GameState singleton, so it is set before
        // each case's rounds.
        GameState::Instance()->SetDifficulty(c.difficulty);
        for (int round = 0; round < 20; ++round)
        {
            const std::vector<std::u16string> words = Words(BuildOddOneOutQuestion(c.type, 4));
            ASSERT_EQ(words.size(), 4u);
            int mainGroup = -1;
            std::set<std::u16string> mainWords;
            for (int i = 0; i < 4; ++i)
                if (i != c.oddAt[0] && i != c.oddAt[1])
                {
                    const auto [group, list] = Tag(words[i]);
                    EXPECT_EQ(list, u"main");
                    EXPECT_TRUE(mainGroup < 0 || mainGroup == group);
                    mainGroup = group;
                    mainWords.insert(words[i]);
                }
            // Type 1 has two group words and the other types have three; the set size checks they
            // are all different.
            EXPECT_EQ(mainWords.size(), c.type == 1 ? 2u : 3u) << "the group's words differ";
            for (int at : c.oddAt)
                if (at >= 0)
                {
                    const auto [group, list] = Tag(words[at]);
                    EXPECT_EQ(list, c.oddList) << c.type << " " << c.difficulty;
                    // The odd word must come from the same group exactly when the case expects it.
                    EXPECT_EQ(group == mainGroup, c.oddFromSameGroup);
                }
            if (c.oddAt[1] >= 0)
                EXPECT_NE(words[c.oddAt[0]], words[c.oddAt[1]]);
        }
    }
}

TEST_F(WordDatabasesTest, GroupWordsThatDoNotFitAreSkippedAndNoFitStillEnds)
{
    OddOneOutData data = TaggedGroups(1);
    // The 40-character word is wider than 80, while "ok" and "fine" fit, so only indexes 0 and 2
    // may be picked.
    data.groups[0].lists[0] = {"ok", std::string(40, 'm'), "fine"};
    Load(kOddOneOutFileId, OddOneOutImage(data));
    std::set<int32_t> picked;
    for (int round = 0; round < 20; ++round)
        picked.insert(PickGroupWord(0, kMainGroupList, 80.0f));
    EXPECT_EQ(picked, (std::set<int32_t>{0, 2}));
    // With no room at all, an index still comes back instead of -1.
    EXPECT_GE(PickGroupWord(0, kMainGroupList, 0.0f), 0);
    // List 3 lies outside the three group lists, and group 1 does not exist in a one-group file;
    // both give -1.
    EXPECT_EQ(PickGroupWord(0, 3, 80.0f), -1);
    EXPECT_EQ(PickGroupWord(1, kMainGroupList, 80.0f), -1);
    // With a single group there is no other group to draw from, yet a full four-word question
    // returns.
    EXPECT_EQ(Words(BuildOddOneOutQuestion(0, 4)).size(), 4u); // one group: the draws still end
}

// The files contentc builds, as LoadWordDatabases reads them through the data files.
TEST_F(WordDatabasesTest, TheBuiltFilesLoadWhole)
{
    const std::vector<uint8_t> shuffle = ReadBuiltFile("Eu_shufflewords_e.ini");
    const std::vector<uint8_t> opposites = ReadBuiltFile("Eu_opposites_e.ini");
    const std::vector<uint8_t> deductions = ReadBuiltFile("Eu_word_deductions_e.ini");
    const std::vector<uint8_t> odd = ReadBuiltFile("Eu_ooo_relationships_e.ini");
    // The test stops if any built file is missing or empty, since the loads below would only
    // report missing files.
    ASSERT_FALSE(shuffle.empty() || opposites.empty() || deductions.empty() || odd.empty());
    LogCapture log;
    Load(kShuffleWordsFileId, shuffle);
    Load(kOppositesFileId, opposites);
    Load(kDeductionsFileId, deductions);
    Load(kOddOneOutFileId, odd);
    // No line with the problem prefix means none of the parser's cut or stop checks fired on the
    // built data.
    EXPECT_EQ(LogCapture::Text().find("word databases:"), std::string::npos) << LogCapture::Text();
    EXPECT_EQ(GetOddOneOutGroupCount(), 20);
    for (int32_t l = 0; l < kDeductionLists; ++l)
        EXPECT_EQ(GetDeductionEntryCount(l), 50);
    for (int32_t s = 0; s < kOppositeSections; ++s)
        EXPECT_EQ(GetOppositePairCount(s), 75);
    for (int32_t s = 0; s < kShuffleSections; ++s)
    {
        EXPECT_GT(GetShuffleWordCount(s), 0);
        // Every word of section s is 6+s characters long, the same layout the shuffle fixture
        // builds.
        for (int32_t i = 0; i < GetShuffleWordCount(s); ++i)
            EXPECT_EQ(strlen(GetShuffleWord(s, i)), size_t(6 + s));
    }
    for (int32_t g = 0; g < 20; ++g)
        for (int32_t list : {kMainGroupList, kNearGroupList, kFarGroupList})
            EXPECT_STRNE(GetGroupWord(g, list, 0), "");
}
