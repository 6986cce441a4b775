// The word databases: parsing from the loaded bytes, least-used picks and the questions drawn from them.
#include "game/data/WordDatabases.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "game/data/DataFileHandle.h"
#include "game/data/GameDataFiles.h"
#include "game/core/GameState.h"
#include "game/core/GameRandom.h"
#include "game/data/TextMeasure.h"
#include "game/data/WordDatabaseFiles.h"
#include "game/data/WordDatabaseReader.h"
#include "game/data/WordPicker.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr float kGroupWordMaxWidth = 80.0f;

// Weights of lists A, B, C out of 10 for deduction rows 0..10.
const int32_t kDeductionRowWeights[11][3] = {{10, 0, 0}, {8, 2, 0}, {6, 4, 0}, {4, 6, 0},
                                             {2, 8, 0},  {0, 8, 2}, {0, 6, 4}, {0, 4, 6},
                                             {0, 2, 8},  {0, 1, 9}, {0, 0, 10}};
const int32_t kShuffleLevelSections[11] = {0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6};
const int32_t kWordDatabaseFileOrder[4] = {kOddOneOutFileId, kDeductionsFileId, kOppositesFileId,
                                           kShuffleWordsFileId};

ShuffleWordsDb* g_shuffleDb = nullptr;
OppositesDb* g_oppositesDb = nullptr;
DeductionsDb* g_deductionsDb = nullptr;
OddOneOutDb* g_oddOneOutDb = nullptr;
DataFileHandle g_wordDbHandles[4]; // held from load to unload
bool g_wordDbLoggedShortDraw = false;
// Every pair of the opposites file, both ways round.
std::set<std::pair<std::string, std::string>> g_oppositePairs;

const char* WordDbFileName(int32_t fileId)
{
    return fileId >= 0 && fileId < kGameDataFileCount ? kGameDataFileNames[fileId] : "?";
}

// One line for the first draw the data cannot satisfy; the draw keeps its last pick.
void LogShortDraw(const char* what)
{
    if (g_wordDbLoggedShortDraw)
        return;
    g_wordDbLoggedShortDraw = true;
    qkLog("word databases: %s: too few entries; the last pick stays\n", what);
}

void IndexOppositePairs()
{
    g_oppositePairs.clear();
    if (!g_oppositesDb)
        return;
    for (int32_t section = 0; section < kOppositeSections; ++section)
        for (int32_t i = 0; i < g_oppositesDb->counts[section]; ++i)
        {
            const OppositePairSlot& pair = g_oppositesDb->pairs[section][i];
            g_oppositePairs.insert({pair.first, pair.second});
            g_oppositePairs.insert({pair.second, pair.first});
        }
}

// From a random start, the first entry of the least use among those that pass; its use is counted.
// -1 (nothing counted) when none passes.
template <typename Pass> int32_t PickLeastUsedWhere(uint8_t* uses, int32_t n, Pass pass)
{
    if (n <= 0)
        return -1;
    int32_t least = 256;
    for (int32_t i = 0; i < n; ++i)
        if (pass(i))
            least = std::min(least, int32_t(uses[i]));
    const int32_t start = int32_t(RandomBelow(uint32_t(n)));
    if (least == 256)
        return -1;
    for (int32_t k = 0; k < n; ++k)
    {
        const int32_t i = (start + k) % n;
        if (uses[i] == least && pass(i))
        {
            ++uses[i];
            return i;
        }
    }
    return -1; // not reached: an entry of the least use passes
}

// A word that may join the words shown: not one of them, and the opposite of none.
bool JoinsOpposites(const char* word, const char* const* shown, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(word, shown[i]) == 0 || AreOpposites(word, shown[i]))
            return false;
    return true;
}

int32_t GroupListIndex(int32_t list)
{
    switch (list)
    {
    case kMainGroupList:
        return 0;
    case kNearGroupList:
        return 1;
    case kFarGroupList:
        return 2;
    default:
        return -1;
    }
}

// The groups whose main list holds the text, one bit per group.
uint32_t MainGroupsOf(const char* text)
{
    uint32_t mask = 0;
    for (int32_t g = 0; g < g_oddOneOutDb->groupCount; ++g)
    {
        const GroupListSlot& main = g_oddOneOutDb->lists[0][g];
        for (uint32_t i = 0; i < main.wordCount; ++i)
            if (std::strcmp(main.words[i], text) == 0)
            {
                mask |= 1u << g;
                break;
            }
    }
    return mask;
}

// A word of a question as far as the checks need it.
struct ShownWord
{
    const char* text;
    uint32_t mainGroups; // groups whose main list holds it
};

// What a group word must be to join a question: a text not yet shown, and in no main list that holds
// one of the words it must not share a group with, nor in the main list of the group it must stay out of.
struct GroupWordRule
{
    const ShownWord* shown = nullptr;
    int32_t shownCount = 0;
    uint32_t notWith = 0;    // main-list groups it must not share
    int32_t outOfGroup = -1; // a group whose main list must not hold it
};

bool FollowsRule(const char* text, const GroupWordRule& rule)
{
    for (int32_t i = 0; i < rule.shownCount; ++i)
        if (std::strcmp(rule.shown[i].text, text) == 0)
            return false;
    if (!rule.notWith && rule.outOfGroup < 0)
        return true;
    const uint32_t groups = MainGroupsOf(text);
    return (groups & rule.notWith) == 0 && (rule.outOfGroup < 0 || ((groups >> rule.outOfGroup) & 1u) == 0);
}

// The least-used word of the group's list no wider than maxWidth that follows the rule, from a random start;
// its use is counted. When no word qualifies: -1 (nothing counted), or with orLast the pass's last word,
// counted and logged.
int32_t PickLeastUsedGroupWord(int32_t group, int32_t list, float maxWidth, const GroupWordRule& rule,
                               bool orLast)
{
    const int32_t li = GroupListIndex(list);
    if (!g_oddOneOutDb || li < 0 || group < 0 || group >= g_oddOneOutDb->groupCount)
        return -1;
    const GroupListSlot& slot = g_oddOneOutDb->lists[li][group];
    uint8_t* uses = g_oddOneOutDb->wordUses[li][group];
    const int32_t n = int32_t(slot.wordCount);
    if (n == 0)
        return -1;
    bool ok[kOddOneOutGroupWords];
    int32_t least = 256;
    for (int32_t i = 0; i < n; ++i)
    {
        ok[i] = MeasureTextWidth(WidenDatabaseString(slot.words[i])) <= maxWidth &&
                FollowsRule(slot.words[i], rule);
        if (ok[i])
            least = std::min(least, int32_t(uses[i]));
    }
    const int32_t start = int32_t(RandomBelow(uint32_t(n)));
    int32_t pick = (start + n - 1) % n;
    if (least == 256)
    {
        if (!orLast)
            return -1;
        LogShortDraw("odd-one-out words that fit");
    }
    else
        for (int32_t k = 0; k < n; ++k)
        {
            const int32_t i = (start + k) % n;
            if (ok[i] && uses[i] <= least)
            {
                pick = i;
                break;
            }
        }
    ++uses[pick];
    return pick;
}

// How many different texts of the group's list fit and follow the rule.
int32_t CountTextsByRule(int32_t group, int32_t list, const GroupWordRule& rule)
{
    const int32_t li = GroupListIndex(list);
    if (!g_oddOneOutDb || li < 0 || group < 0 || group >= g_oddOneOutDb->groupCount)
        return 0;
    const GroupListSlot& slot = g_oddOneOutDb->lists[li][group];
    int32_t count = 0;
    for (uint32_t i = 0; i < slot.wordCount; ++i)
    {
        bool repeat = false;
        for (uint32_t k = 0; k < i && !repeat; ++k)
            repeat = std::strcmp(slot.words[k], slot.words[i]) == 0;
        if (!repeat && MeasureTextWidth(WidenDatabaseString(slot.words[i])) <= kGroupWordMaxWidth &&
            FollowsRule(slot.words[i], rule))
            ++count;
    }
    return count;
}

// The words of one odd-one-out question as they are chosen: each new word is one not shown yet that
// follows its rule, or (when the data has none, logged) the plain least-used pick.
class GroupQuestion
{
  public:
    GroupWordRule Rule(uint32_t notWith, int32_t outOfGroup) const
    {
        GroupWordRule rule;
        rule.shown = m_shown;
        rule.shownCount = m_count;
        rule.notWith = notWith;
        rule.outOfGroup = outOfGroup;
        return rule;
    }
    int32_t Pick(int32_t group, int32_t list, uint32_t notWith, int32_t outOfGroup)
    {
        int32_t w = PickLeastUsedGroupWord(group, list, kGroupWordMaxWidth, Rule(notWith, outOfGroup), false);
        if (w < 0)
        {
            LogShortDraw("odd-one-out group");
            w = PickGroupWord(group, list, kGroupWordMaxWidth);
        }
        if (m_count < 4)
        {
            const char* text = GetGroupWord(group, list, w);
            m_shown[m_count++] = {text, MainGroupsOf(text)};
        }
        return w;
    }
    // The main-list groups of the word shown i-th.
    uint32_t GroupsOf(int32_t i) const { return i < m_count ? m_shown[i].mainGroups : 0; }

  private:
    ShownWord m_shown[4] = {};
    int32_t m_count = 0;
};

std::u16string GroupWordText(int32_t group, int32_t list, int32_t index)
{
    return WidenDatabaseString(GetGroupWord(group, list, index));
}
} // namespace

void LoadWordDatabaseBytes(int32_t fileId, const uint8_t* bytes, uint32_t size)
{
    WordDatabaseReader reader(bytes, size, WordDbFileName(fileId));
    switch (fileId)
    {
    case kShuffleWordsFileId:
        delete g_shuffleDb;
        g_shuffleDb = new ShuffleWordsDb();
        ParseShuffleWords(reader, g_shuffleDb);
        break;
    case kOppositesFileId:
        delete g_oppositesDb;
        g_oppositesDb = new OppositesDb();
        ParseOpposites(reader, g_oppositesDb);
        IndexOppositePairs();
        break;
    case kDeductionsFileId:
        delete g_deductionsDb;
        g_deductionsDb = new DeductionsDb();
        ParseDeductions(reader, g_deductionsDb);
        break;
    case kOddOneOutFileId:
        delete g_oddOneOutDb;
        g_oddOneOutDb = new OddOneOutDb();
        ParseOddOneOut(reader, g_oddOneOutDb);
        break;
    default:
        break;
    }
}

void LoadWordDatabases()
{
    InitWordPicker();
    g_wordDbLoggedShortDraw = false;
    for (int32_t i = 0; i < 4; ++i)
    {
        g_wordDbHandles[i] = DataFileHandle(kWordDatabaseFileOrder[i]);
        LoadWordDatabaseBytes(kWordDatabaseFileOrder[i], g_wordDbHandles[i].GetBytes(),
                              g_wordDbHandles[i].GetSize());
    }
    int32_t deductions = 0, opposites = 0, shuffle = 0;
    for (int32_t l = 0; l < kDeductionLists; ++l)
        deductions += GetDeductionEntryCount(l);
    for (int32_t s = 0; s < kOppositeSections; ++s)
        opposites += GetOppositePairCount(s);
    for (int32_t s = 0; s < kShuffleSections; ++s)
        shuffle += GetShuffleWordCount(s);
    qkLog("word databases: %d groups, %d deduction entries, %d opposite pairs, %d shuffle words\n",
          GetOddOneOutGroupCount(), deductions, opposites, shuffle);
}

void UnloadWordDatabases()
{
    ReleaseWordPicker();
    delete g_oddOneOutDb;
    g_oddOneOutDb = nullptr;
    delete g_deductionsDb;
    g_deductionsDb = nullptr;
    delete g_oppositesDb;
    g_oppositesDb = nullptr;
    g_oppositePairs.clear();
    delete g_shuffleDb;
    g_shuffleDb = nullptr;
    for (DataFileHandle& handle : g_wordDbHandles)
        handle = DataFileHandle();
}

int32_t GetOddOneOutGroupCount()
{
    return g_oddOneOutDb ? g_oddOneOutDb->groupCount : 0;
}

int32_t GetDeductionEntryCount(int32_t list)
{
    return g_deductionsDb && list >= 0 && list < kDeductionLists ? g_deductionsDb->counts[list] : 0;
}

int32_t GetOppositePairCount(int32_t section)
{
    return g_oppositesDb && section >= 0 && section < kOppositeSections ? g_oppositesDb->counts[section] : 0;
}

int32_t GetShuffleWordCount(int32_t section)
{
    return g_shuffleDb && section >= 0 && section < kShuffleSections ? g_shuffleDb->counts[section] : 0;
}

int32_t PickLeastUsed(uint8_t* uses, int32_t n, bool countUse)
{
    if (n <= 0)
        return -1;
    const uint8_t least = *std::min_element(uses, uses + n);
    const int32_t start = int32_t(RandomBelow(uint32_t(n)));
    for (int32_t k = 0; k < n; ++k)
    {
        const int32_t i = (start + k) % n;
        if (uses[i] == least)
        {
            if (countUse)
                ++uses[i];
            return i;
        }
    }
    return -1; // not reached: some entry holds the least use
}

const char* GetShuffleWord(int32_t section, int32_t index)
{
    if (index < 0 || index >= GetShuffleWordCount(section))
        return "";
    return g_shuffleDb->words[section][index];
}

int32_t ShuffleSectionForLevel(int32_t level)
{
    return kShuffleLevelSections[std::clamp(level, 0, 10)];
}

const char* PickShuffleWord(const ShuffleWordRequest& request)
{
    const int32_t level = std::clamp(request.level + RandomInRange(-1, 1), 0, 10);
    return PickShuffleSectionWord(ShuffleSectionForLevel(level));
}

const char* PickShuffleSectionWord(int32_t section)
{
    if (!g_shuffleDb || section < 0 || section >= kShuffleSections)
        return "";
    const int32_t i = PickLeastUsed(g_shuffleDb->uses[section], g_shuffleDb->counts[section]);
    return i < 0 ? "" : g_shuffleDb->words[section][i];
}

WStringList BuildOppositesQuestion(int32_t section)
{
    WStringList list;
    const int32_t n = GetOppositePairCount(section);
    if (n == 0)
    {
        LogShortDraw("opposites");
        return list;
    }
    uint8_t* uses = g_oppositesDb->uses[section];
    const OppositePairSlot* pairs = g_oppositesDb->pairs[section];
    // The four words differ, and the cue and its opposite are the only opposites among them.
    int32_t j = PickLeastUsedWhere(
        uses, n, [pairs](int32_t p) { return std::strcmp(pairs[p].first, pairs[p].second) != 0; });
    if (j < 0)
        j = PickLeastUsed(uses, n);
    const char* shown[3] = {pairs[j].first, pairs[j].second, nullptr};
    int32_t k = PickLeastUsedWhere(
        uses, n, [&](int32_t p) { return p != j && JoinsOpposites(pairs[p].first, shown, 2); });
    if (k >= 0)
    {
        shown[2] = pairs[k].first;
        const int32_t l = PickLeastUsedWhere(
            uses, n,
            [&](int32_t p) { return p != j && p != k && JoinsOpposites(pairs[p].second, shown, 3); });
        if (l >= 0)
        {
            list.PushBack(WidenDatabaseString(pairs[j].first));
            list.PushBack(WidenDatabaseString(pairs[j].second));
            list.PushBack(WidenDatabaseString(pairs[k].first));
            list.PushBack(WidenDatabaseString(pairs[l].second));
            return list;
        }
    }
    // Too few pairs that keep the words apart: any other pairs.
    LogShortDraw("opposites");
    if (k < 0)
        for (int32_t tries = 1; (k = PickLeastUsed(uses, n)) == j; ++tries)
            if (tries >= n)
                break;
    int32_t l = j;
    for (int32_t tries = 1; (l = PickLeastUsed(uses, n)) == j || l == k; ++tries)
        if (tries >= n)
            break;
    list.PushBack(WidenDatabaseString(pairs[j].first));
    list.PushBack(WidenDatabaseString(pairs[j].second));
    list.PushBack(WidenDatabaseString(pairs[k].first));
    list.PushBack(WidenDatabaseString(pairs[l].second));
    return list;
}

const char* GetOppositeWord(int32_t section, int32_t index, bool second)
{
    if (index < 0 || index >= GetOppositePairCount(section))
        return "";
    const OppositePairSlot& pair = g_oppositesDb->pairs[section][index];
    return second ? pair.second : pair.first;
}

bool AreOpposites(const char* a, const char* b)
{
    return a && b && g_oppositePairs.count({a, b}) != 0;
}

const DeductionPool* BuildDeductionWords(const DeductionRequest& request, bool countUse)
{
    if (!g_deductionsDb)
        return nullptr;
    DeductionsDb& db = *g_deductionsDb;
    const int32_t* weights = kDeductionRowWeights[std::clamp(request.row, 0, 10)];
    const int32_t r = RandomInRange(1, 10);
    int32_t list = 0;
    if (r <= weights[0])
        list = 0;
    else if (r <= weights[0] + weights[1])
        list = 1;
    else if (r <= weights[0] + weights[1] + weights[2])
        list = 2;
    db.lastList = list;
    db.pool = DeductionPool();
    const int32_t count = std::clamp(request.count, 0, kDeductionPoolSize);
    const int32_t n = db.counts[list];
    if (n == 0)
    {
        if (count)
            LogShortDraw("deductions");
        return &db.pool;
    }
    // Too few entries for the count: one pass; else enough tries that a draw of distinct ones ends.
    const int32_t maxTries = n < count ? n : 64 * n;
    int32_t picked[kDeductionPoolSize];
    int32_t collected = 0, last = 0;
    for (int32_t tries = 0; collected < count && tries < maxTries; ++tries)
    {
        last = PickLeastUsed(db.uses[list], n, countUse);
        if (std::find(picked, picked + collected, last) == picked + collected)
            picked[collected++] = last;
    }
    if (collected < count)
        LogShortDraw("deductions");
    while (collected < count)
        picked[collected++] = last;
    for (int32_t i = 0; i < count; ++i)
    {
        db.pool.texts[i] = WidenDatabaseString(db.entries[list][picked[i]].text);
        db.pool.numbers[i] = db.entries[list][picked[i]].number;
    }
    return &db.pool;
}

int32_t GetLastDeductionList()
{
    return g_deductionsDb ? g_deductionsDb->lastList : 0;
}

int32_t PickOddOneOutGroup()
{
    return g_oddOneOutDb ? PickLeastUsed(g_oddOneOutDb->groupUses, g_oddOneOutDb->groupCount) : -1;
}

int32_t PickGroupWord(int32_t group, int32_t list, float maxWidth)
{
    return PickLeastUsedGroupWord(group, list, maxWidth, GroupWordRule{}, true);
}

const char* GetGroupWord(int32_t group, int32_t list, int32_t index)
{
    const int32_t li = GroupListIndex(list);
    if (!g_oddOneOutDb || li < 0 || group < 0 || group >= g_oddOneOutDb->groupCount || index < 0 ||
        index >= int32_t(g_oddOneOutDb->lists[li][group].wordCount))
        return "";
    return g_oddOneOutDb->lists[li][group].words[index];
}

const char* GetGroupName(int32_t group)
{
    if (!g_oddOneOutDb || group < 0 || group >= g_oddOneOutDb->groupCount)
        return "";
    return g_oddOneOutDb->names[group];
}

WStringList BuildOddOneOutQuestion(int32_t type, int32_t)
{
    WStringList list;
    const int32_t groups = GetOddOneOutGroupCount();
    if (groups == 0 || type < 0 || type > 2)
    {
        LogShortDraw("odd-one-out groups");
        return list;
    }
    int32_t b = PickOddOneOutGroup();
    int32_t c = PickOddOneOutGroup();
    const int32_t d = GameState::Instance()->GetDifficulty();
    const int32_t oddList = d == 1 || d == 2   ? kNearGroupList
                            : d == 3 || d == 4 ? kFarGroupList
                                               : kMainGroupList;
    const int32_t mainNeeded = type == 1 ? 2 : 3;
    const int32_t oddNeeded = type == 1 ? 2 : 1;
    GroupQuestion q;
    // A group without words enough for the question hands it on to the next one that has them.
    for (int32_t tried = 0; tried < groups; ++tried)
    {
        const int32_t nb = (b + tried) % groups;
        const bool oddOwn = oddList != kMainGroupList;
        if (CountTextsByRule(nb, kMainGroupList, q.Rule(0, -1)) >= mainNeeded &&
            (!oddOwn || CountTextsByRule(nb, oddList, q.Rule(0, nb)) >= oddNeeded))
        {
            if (tried > 0)
                c = (nb + 1) % groups;
            b = nb;
            break;
        }
        if (tried == groups - 1)
            LogShortDraw("odd-one-out groups with words enough");
    }
    if (c == b)
        c = (b + 1) % groups;
    // The odd words come from the near and far lists of b, or from the main list of c or (when c has too
    // few that may stand against the words shown) of the next group after it that has them.
    const auto oddGroupFor = [&](uint32_t notWith) -> int32_t
    {
        if (oddList != kMainGroupList)
            return b;
        for (int32_t k = 0; k < groups; ++k)
        {
            const int32_t g = (c + k) % groups;
            if (g != b && CountTextsByRule(g, oddList, q.Rule(notWith, b)) >= oddNeeded)
                return g;
        }
        return c;
    };

    // No word shows twice, and the odd words share no main list with the words they stand against, so
    // the question has the one right answer.
    const auto dropped = [b]() { PickGroupWord(b, kMainGroupList, kGroupWordMaxWidth); };
    if (type == 0)
    {
        const int32_t oddGroup = oddGroupFor(0);
        const int32_t o = q.Pick(oddGroup, oddList, 0, b);
        const uint32_t notWithOdd = q.GroupsOf(0);
        const int32_t w1 = q.Pick(b, kMainGroupList, notWithOdd, -1);
        const int32_t w2 = q.Pick(b, kMainGroupList, notWithOdd, -1);
        const int32_t w3 = q.Pick(b, kMainGroupList, notWithOdd, -1);
        list.PushBack(GroupWordText(oddGroup, oddList, o));
        list.PushBack(GroupWordText(b, kMainGroupList, w2));
        list.PushBack(GroupWordText(b, kMainGroupList, w1));
        list.PushBack(GroupWordText(b, kMainGroupList, w3));
    }
    else if (type == 1)
    {
        const int32_t e = q.Pick(b, kMainGroupList, 0, -1);
        const int32_t f = q.Pick(b, kMainGroupList, 0, -1);
        const uint32_t notWithPrompt = q.GroupsOf(0);
        const int32_t oddGroup = oddGroupFor(notWithPrompt);
        const int32_t g = q.Pick(oddGroup, oddList, notWithPrompt, b);
        const int32_t h = q.Pick(oddGroup, oddList, notWithPrompt, b);
        list.PushBack(GroupWordText(b, kMainGroupList, e));
        list.PushBack(GroupWordText(b, kMainGroupList, f));
        list.PushBack(GroupWordText(oddGroup, oddList, g));
        list.PushBack(GroupWordText(oddGroup, oddList, h));
    }
    else
    {
        const int32_t w1 = q.Pick(b, kMainGroupList, 0, -1);
        const int32_t oddGroup = oddGroupFor(q.GroupsOf(0));
        const int32_t o = q.Pick(oddGroup, oddList, q.GroupsOf(0), b);
        dropped();
        const int32_t w2 = q.Pick(b, kMainGroupList, 0, -1);
        dropped();
        const int32_t w3 = q.Pick(b, kMainGroupList, 0, -1);
        list.PushBack(GroupWordText(b, kMainGroupList, w1));
        list.PushBack(GroupWordText(oddGroup, oddList, o));
        list.PushBack(GroupWordText(b, kMainGroupList, w2));
        list.PushBack(GroupWordText(b, kMainGroupList, w3));
    }
    return list;
}
