// The built word databases against the rules of the games that draw from them, read as the game reads
// them: every odd-one-out group has the words each question kind draws, within the width the draw
// allows, and its near misses are not another group's members; an opposites question shows one pair of
// opposites only; shuffle words have the lengths the game cuts; a deduction's number is its word's length.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/data/TextMeasure.h"
#include "game/data/WordDatabaseFiles.h"
#include "game/data/WordDatabaseReader.h"

namespace
{
constexpr float kRuleGroupWidth = 80.0f;     // PickGroupWord's width in every odd-one-out draw
constexpr float kRuleOppositeWidth = 106.0f; // the opposites game redraws wider words

std::vector<uint8_t> BuiltDatabase(const char* file)
{
    std::string path = KORVO_CONTENT_DIR;
    path.append("/gamedata/databases/").append(file);
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

float RuleWidth(const char* word)
{
    std::u16string wide;
    for (const char* c = word; *c; ++c)
        wide.push_back(char16_t(uint8_t(*c)));
    return MeasureTextWidth(wide);
}

// A group list's words as a set.
std::set<std::string> ListWords(const GroupListSlot& slot)
{
    std::set<std::string> words;
    for (uint32_t i = 0; i < slot.wordCount && i < kOddOneOutGroupWords; ++i)
        words.insert(slot.words[i]);
    return words;
}

size_t FittingWords(const GroupListSlot& slot)
{
    std::set<std::string> fitting;
    for (uint32_t i = 0; i < slot.wordCount && i < kOddOneOutGroupWords; ++i)
        if (RuleWidth(slot.words[i]) <= kRuleGroupWidth)
            fitting.insert(slot.words[i]);
    return fitting.size();
}
} // namespace

TEST(ContentcWordRules, EveryGroupHoldsTheWordsEachQuestionKindDrawsAndNoNearMissIsAMember)
{
    const std::vector<uint8_t> bytes = BuiltDatabase("Eu_ooo_relationships_e.ini");
    ASSERT_FALSE(bytes.empty());
    auto db = std::make_unique<OddOneOutDb>();
    WordDatabaseReader reader(bytes.data(), uint32_t(bytes.size()), "Eu_ooo_relationships_e.ini");
    ParseOddOneOut(reader, db.get());
    ASSERT_GE(db->groupCount, 2) << "difficulty 0 takes its odd word from a second group";

    std::map<std::string, std::string> memberOf; // main word -> group
    for (int32_t g = 0; g < db->groupCount; ++g)
        for (const std::string& w : ListWords(db->lists[0][g]))
        {
            const auto [at, added] = memberOf.emplace(w, db->names[g]);
            EXPECT_TRUE(added) << "'" << w << "' is a member of groups " << at->second << " and " << db->names[g];
        }
    static const char* const kListNames[3] = {"main", "near", "far"};
    for (int32_t g = 0; g < db->groupCount; ++g)
    {
        const std::string group = db->names[g];
        // Kinds 0 and 2 draw three different members; kind 1 two different words of the odd list.
        EXPECT_GE(FittingWords(db->lists[0][g]), 3u) << "group " << group << ": main words within 80 units";
        const std::set<std::string> own = ListWords(db->lists[0][g]);
        for (int list = 1; list <= 2; ++list)
        {
            const GroupListSlot& slot = db->lists[list][g];
            EXPECT_GE(FittingWords(slot), 2u) << "group " << group << ": " << kListNames[list] << " words within 80 units";
            const std::set<std::string> misses = ListWords(slot);
            for (const std::string& w : misses)
                EXPECT_EQ(own.count(w), 0u) << "group " << group << ": '" << w << "' is a member and a "
                                            << kListNames[list] << " miss";
            for (int32_t other = 0; other < db->groupCount; ++other)
                EXPECT_NE(misses, ListWords(db->lists[0][other]))
                    << "group " << group << ": its " << kListNames[list] << " list is group " << db->names[other]
                    << "'s own";
        }
    }
}

TEST(ContentcWordRules, AnOppositesQuestionShowsOnePairOfOpposites)
{
    const std::vector<uint8_t> bytes = BuiltDatabase("Eu_opposites_e.ini");
    ASSERT_FALSE(bytes.empty());
    auto db = std::make_unique<OppositesDb>();
    WordDatabaseReader reader(bytes.data(), uint32_t(bytes.size()), "Eu_opposites_e.ini");
    ParseOpposites(reader, db.get());
    for (int32_t s = 0; s < kOppositeSections; ++s)
    {
        // A question draws three different pairs of one section.
        EXPECT_GE(db->counts[s], 3) << "section " << s;
        // A word in two pairs gives a second pair of opposites among the four words, or the same word twice.
        std::map<std::string, int32_t> pairOf;
        for (int32_t p = 0; p < db->counts[s]; ++p)
            for (const char* w : {db->pairs[s][p].first, db->pairs[s][p].second})
            {
                EXPECT_LE(RuleWidth(w), kRuleOppositeWidth) << "section " << s << ": '" << w << "'";
                const auto [at, added] = pairOf.emplace(w, p);
                EXPECT_TRUE(added) << "section " << s << ": '" << w << "' is in pairs " << at->second << " and " << p;
            }
    }
}

TEST(ContentcWordRules, ShuffleWordsHaveLengthsTheGameCutsAndDeductionNumbersCountLetters)
{
    const std::vector<uint8_t> shuffleBytes = BuiltDatabase("Eu_shufflewords_e.ini");
    auto shuffle = std::make_unique<ShuffleWordsDb>();
    WordDatabaseReader shuffleReader(shuffleBytes.data(), uint32_t(shuffleBytes.size()), "shuffle");
    ParseShuffleWords(shuffleReader, shuffle.get());
    for (int32_t s = 0; s < kShuffleSections; ++s)
    {
        EXPECT_GT(shuffle->counts[s], 0) << "section " << s;
        std::set<std::string> seen;
        for (int32_t i = 0; i < shuffle->counts[s]; ++i)
        {
            const std::string w = shuffle->words[s][i];
            EXPECT_TRUE(w.size() >= 6 && w.size() <= 12) << "section " << s << ": '" << w << "'";
            EXPECT_TRUE(seen.insert(w).second) << "section " << s << ": '" << w << "' twice";
        }
    }

    const std::vector<uint8_t> deductionBytes = BuiltDatabase("Eu_word_deductions_e.ini");
    auto deductions = std::make_unique<DeductionsDb>();
    WordDatabaseReader deductionReader(deductionBytes.data(), uint32_t(deductionBytes.size()), "deductions");
    ParseDeductions(deductionReader, deductions.get());
    for (int32_t l = 0; l < kDeductionLists; ++l)
    {
        // A draw takes four different entries.
        EXPECT_GE(deductions->counts[l], 4) << "list " << l;
        std::set<std::string> seen;
        for (int32_t i = 0; i < deductions->counts[l]; ++i)
        {
            const DeductionSlot& e = deductions->entries[l][i];
            EXPECT_EQ(e.number, std::string(e.text).size()) << "list " << l << ": '" << e.text << "'";
            EXPECT_TRUE(seen.insert(e.text).second) << "list " << l << ": '" << e.text << "' twice";
        }
    }
}
