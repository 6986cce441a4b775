// The word databases: parsing from the loaded bytes, least-used picks and the questions drawn from them.
#include "game/data/WordDatabases.h"

#include <algorithm>
#include <cstring>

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

// A group word other than a and b; after one pass over the list it keeps the last pick.
int32_t PickOtherGroupWord(int32_t group, int32_t list, int32_t a, int32_t b = -2)
{
    const int32_t li = GroupListIndex(list);
    const int32_t n = li >= 0 && g_oddOneOutDb ? int32_t(g_oddOneOutDb->lists[li][group].wordCount) : 0;
    int32_t w = -1;
    for (int32_t tries = 1;; ++tries)
    {
        w = PickGroupWord(group, list, kGroupWordMaxWidth);
        if (w != a && w != b)
            break;
        if (tries >= n)
        {
            LogShortDraw("odd-one-out group");
            break;
        }
    }
    return w;
}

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
    const int32_t j = PickLeastUsed(uses, n);
    int32_t k = j, l = j;
    for (int32_t tries = 1; (k = PickLeastUsed(uses, n)) == j; ++tries)
        if (tries >= n)
            break;
    for (int32_t tries = 1; (l = PickLeastUsed(uses, n)) == j || l == k; ++tries)
        if (tries >= n)
            break;
    if (n < 3)
        LogShortDraw("opposites");
    const OppositePairSlot* pairs = g_oppositesDb->pairs[section];
    list.PushBack(WidenDatabaseString(pairs[j].first));
    list.PushBack(WidenDatabaseString(pairs[j].second));
    list.PushBack(WidenDatabaseString(pairs[k].first));
    list.PushBack(WidenDatabaseString(pairs[l].second));
    return list;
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
    const int32_t li = GroupListIndex(list);
    if (!g_oddOneOutDb || li < 0 || group < 0 || group >= g_oddOneOutDb->groupCount)
        return -1;
    const GroupListSlot& slot = g_oddOneOutDb->lists[li][group];
    uint8_t* uses = g_oddOneOutDb->wordUses[li][group];
    const int32_t n = int32_t(slot.wordCount);
    if (n == 0)
        return -1;
    bool fits[kOddOneOutGroupWords];
    int32_t least = 256;
    for (int32_t i = 0; i < n; ++i)
    {
        fits[i] = MeasureTextWidth(WidenDatabaseString(slot.words[i])) <= maxWidth;
        if (fits[i])
            least = std::min(least, int32_t(uses[i]));
    }
    const int32_t start = int32_t(RandomBelow(uint32_t(n)));
    int32_t pick = (start + n - 1) % n; // nothing fits: the last word of the pass
    if (least == 256)
        LogShortDraw("odd-one-out words that fit");
    else
        for (int32_t k = 0; k < n; ++k)
        {
            const int32_t i = (start + k) % n;
            if (fits[i] && uses[i] <= least)
            {
                pick = i;
                break;
            }
        }
    ++uses[pick];
    return pick;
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
    const int32_t b = PickOddOneOutGroup();
    int32_t c = PickOddOneOutGroup();
    if (c == b)
        c = (b + 1) % groups;
    const int32_t d = GameState::Instance()->GetDifficulty();
    int32_t oddList = kMainGroupList, oddGroup = c;
    if (d == 1 || d == 2)
        oddList = kNearGroupList, oddGroup = b;
    else if (d == 3 || d == 4)
        oddList = kFarGroupList, oddGroup = b;

    auto pick = [](int32_t group, int32_t list) { return PickGroupWord(group, list, kGroupWordMaxWidth); };
    if (type == 0)
    {
        const int32_t o = pick(oddGroup, oddList);
        const int32_t w1 = pick(b, kMainGroupList);
        const int32_t w2 = PickOtherGroupWord(b, kMainGroupList, w1);
        const int32_t w3 = PickOtherGroupWord(b, kMainGroupList, w1, w2);
        list.PushBack(GroupWordText(oddGroup, oddList, o));
        list.PushBack(GroupWordText(b, kMainGroupList, w2));
        list.PushBack(GroupWordText(b, kMainGroupList, w1));
        list.PushBack(GroupWordText(b, kMainGroupList, w3));
    }
    else if (type == 1)
    {
        const int32_t e = pick(b, kMainGroupList);
        const int32_t f = PickOtherGroupWord(b, kMainGroupList, e);
        const int32_t g = pick(oddGroup, oddList);
        const int32_t h = PickOtherGroupWord(oddGroup, oddList, g);
        list.PushBack(GroupWordText(b, kMainGroupList, e));
        list.PushBack(GroupWordText(b, kMainGroupList, f));
        list.PushBack(GroupWordText(oddGroup, oddList, g));
        list.PushBack(GroupWordText(oddGroup, oddList, h));
    }
    else
    {
        const int32_t w1 = pick(b, kMainGroupList);
        const int32_t o = pick(oddGroup, oddList);
        pick(b, kMainGroupList); // drawn and dropped
        const int32_t w2 = PickOtherGroupWord(b, kMainGroupList, w1);
        pick(b, kMainGroupList);
        const int32_t w3 = PickOtherGroupWord(b, kMainGroupList, w1, w2);
        list.PushBack(GroupWordText(b, kMainGroupList, w1));
        list.PushBack(GroupWordText(oddGroup, oddList, o));
        list.PushBack(GroupWordText(b, kMainGroupList, w2));
        list.PushBack(GroupWordText(b, kMainGroupList, w3));
    }
    return list;
}
