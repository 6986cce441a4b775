// Graded word lists from the compiled word table.
#include "game/data/WordPicker.h"

#include <algorithm>
#include <string>

#include "game/core/GameRandom.h"
#include "game/data/GameTextLanguage.h"
#include "game/data/TextMeasure.h"
#include "kernel/services/qkLog.h"

namespace
{
// Slot i of each array describes the same word; SortAlphabetSlots swaps all three together so they
// stay aligned.
struct WordPool
{
    std::u16string words[kWordPoolSize];
    uint8_t noun[kWordPoolSize];
    uint8_t missingLetters[kWordPoolSize];
};

// bucketList holds record indices grouped by grade, where bucket g spans bucketStart[g] to
// bucketStart[g] + bucketCount[g] - 1. cursor indexes bucketList, and a cursor that comes back to
// startCursor has gone round its bucket.
struct WordPickerState
{
    const WordRecord* records = nullptr;
    int32_t totalWords = 0;
    int32_t block = 0;
    uint16_t bucketStart[kWordGrades] = {};
    uint16_t bucketCount[kWordGrades] = {};
    // Counts non-alphabet steps in each grade and drops to 0 when the cursor wraps. BuildWordList
    // does not clear it, so it carries over from one list to the next.
    uint16_t resumeOffset[kWordGrades] = {};
    uint16_t bucketList[kWordTableBlockSize] = {};
    // -1 means the grade has not been entered in the current list.
    int32_t cursor[kWordGrades] = {};
    int32_t startCursor[kWordGrades] = {};
    uint8_t exhausted[kWordGrades] = {};
    int32_t currentGrade = 0;
    int32_t startGrade = 0;
    // Low byte of the first character of each alphabet word chosen so far; the first 0 ends the
    // run.
    char firstLetters[kWordPoolSize] = {};
    int32_t repeatedFirstLetterPairs = 0;
};

// Indexed by game language 0..6; WordTableBlockForLanguage sends any other language to block 0.
const int32_t kWordLanguageBlocks[7] = {0, 0, 2, 3, 4, 5, 1};
// Indexed by the start grade, clamped to 0..4. Until the count of repeated first-letter pairs
// reaches this limit, a new word must share the first letter of every earlier word; from then on
// its first letter must be new.
const int32_t kFirstLetterLimits[5] = {0, 1, 2, 4, 4};
// Upper bound on MeasureTextWidth for an alphabet word.
const float kAlphabetMaxWidth = 80.0f;

WordPickerState g_wordPicker;
WordPool* g_wordPool = nullptr;
// Makes LogDryList log only once per init; InitWordPickerFromRecords clears it.
bool g_wordPickerLoggedDryList = false;

// A null word gives an empty string, though words that are null never reach a bucket.
std::u16string RecordWord(const WordRecord& record)
{
    return record.word ? std::u16string(record.word) : std::u16string();
}

// Each try overwrites the slot, so a word that fails its filter is replaced by the next one. Only
// the low bit of noun is kept.
void PutWord(int32_t slot)
{
    WordPickerState& s = g_wordPicker;
    const WordRecord& record = s.records[s.bucketList[s.cursor[s.currentGrade]]];
    g_wordPool->words[slot] = RecordWord(record);
    g_wordPool->noun[slot] = record.noun & 1;
    g_wordPool->missingLetters[slot] = record.missingLetters;
}

// -1 when every grade with words has been gone through in this list.
int32_t NextWordGrade(int32_t g)
{
    WordPickerState& s = g_wordPicker;
    // Marking g means no later search in this list returns to it. The search alternates below and
    // then above g at growing distance: from grade 5 it tries 4, 6, 3, 7 and so on.
    s.exhausted[g] = 1;
    for (int32_t d = 1; d < kWordGrades; ++d)
        for (int32_t next : {g - d, g + d})
            if (next >= 0 && next < kWordGrades && !s.exhausted[next] && s.bucketCount[next])
                return next;
    return -1;
}

// Setting startCursor together with cursor is what lets AdvanceCursor see a full turn. The offset
// must be below the bucket's count.
void EnterBucket(int32_t g, int32_t offset)
{
    WordPickerState& s = g_wordPicker;
    s.cursor[g] = s.startCursor[g] = s.bucketStart[g] + offset;
}

// Both callers pass only grades whose bucketCount is nonzero, so the range is never empty.
int32_t RandomBucketOffset(int32_t g)
{
    return RandomInRange(0, g_wordPicker.bucketCount[g] - 1);
}

// Steps the cursor of the current grade; a bucket gone round moves to the nearest grade not yet used up.
void AdvanceCursor(bool alphabet)
{
    WordPickerState& s = g_wordPicker;
    const int32_t g = s.currentGrade;
    // Alphabet lists leave resumeOffset alone.
    if (!alphabet)
        ++s.resumeOffset[g];
    if (++s.cursor[g] == s.bucketStart[g] + s.bucketCount[g])
    {
        s.cursor[g] = s.bucketStart[g];
        if (!alphabet)
            s.resumeOffset[g] = 0;
    }
    // The grade is left only once its cursor is back at the place where it entered.
    if (s.cursor[g] != s.startCursor[g])
        return;
    const int32_t next = NextWordGrade(g);
    if (next < 0)
        return; // the whole block is used up: go round this bucket again
    s.currentGrade = next;
    // A grade already entered in this list keeps its own cursor.
    if (s.startCursor[next] != -1)
        return;
    // The resume offset may have run on past a bucket entered at random; keep it inside the bucket.
    EnterBucket(next, alphabet ? RandomBucketOffset(next) : s.resumeOffset[next] % s.bucketCount[next]);
}

// Both filters refuse a word that contains either of these two characters.
bool HasRefusedCharacter(const std::u16string& w)
{
    return w.find(char16_t(0x00EE)) != std::u16string::npos ||
           w.find(char16_t(0x00A3)) != std::u16string::npos;
}

// A word is refused when it equals an earlier word or is a prefix of one, or one of them is a
// prefix of it; for example "car" fails after "cart". An empty word fails as soon as there is any
// earlier word.
bool PassesAlphabetFilter(int32_t slot)
{
    WordPickerState& s = g_wordPicker;
    const std::u16string& w = g_wordPool->words[slot];
    if (HasRefusedCharacter(w))
        return false;
    for (int32_t j = 0; j < slot; ++j)
    {
        const std::u16string& earlier = g_wordPool->words[j];
        const size_t n = std::min(w.size(), earlier.size());
        if (w.compare(0, n, earlier, 0, n) == 0)
            return false;
    }
    if (s.firstLetters[0] != 0)
    {
        const char first = w.empty() ? 0 : char(w[0] & 0xFF);
        const int32_t limit = kFirstLetterLimits[std::clamp(s.startGrade, 0, 4)];
        const bool mustDiffer = s.repeatedFirstLetterPairs >= limit;
        for (int32_t k = 0; k < kWordPoolSize && s.firstLetters[k]; ++k)
            if ((s.firstLetters[k] == first) == mustDiffer)
                return false;
    }
    return MeasureTextWidth(w) <= kAlphabetMaxWidth;
}

// Length is counted in UTF-16 units.
bool PassesListFilter(int32_t type, int32_t slot)
{
    const std::u16string& w = g_wordPool->words[slot];
    if (HasRefusedCharacter(w))
        return false;
    const int32_t length = int32_t(w.size());
    if (type == kMissingLettersWordList)
        return g_wordPool->missingLetters[slot] && g_wordPool->noun[slot] && length >= 7 && length <= 14;
    const int32_t grade = g_wordPicker.currentGrade;
    // The length band follows the grade being read, not the grade asked for. Grade 0 takes lengths
    // 3..4 and grade 5 takes 8..9; from grade 8 up the band is 11..12.
    const int32_t lo = grade >= 8 ? 11 : grade + 3;
    const int32_t hi = grade >= 8 ? 12 : grade + 4;
    return length >= lo && length <= hi;
}

void LogDryList(int32_t type, int32_t grade)
{
    if (g_wordPickerLoggedDryList)
        return;
    g_wordPickerLoggedDryList = true;
    qkLog("word picker: no word of block %d fits a type %d list at grade %d; the last word stays\n",
          g_wordPicker.block, type, grade);
}

// Counts every equal pair. For example, the letters a, b, a, a give 3 pairs.
void RecountFirstLetterPairs()
{
    WordPickerState& s = g_wordPicker;
    int32_t pairs = 0;
    for (int32_t j = 0; j < kWordPoolSize && s.firstLetters[j]; ++j)
        for (int32_t k = j + 1; k < kWordPoolSize && s.firstLetters[k]; ++k)
            if (s.firstLetters[j] == s.firstLetters[k])
                ++pairs;
    s.repeatedFirstLetterPairs = pairs;
}

// Folds only the low byte to a plain lower-case letter a..z. Anything else gives 0, so such
// characters compare equal to each other and sort before letters.
char SortLetter(char16_t c)
{
    const unsigned b = c & 0xFF;
    if (b >= 'A' && b <= 'Z')
        return char(b - 'A' + 'a');
    if (b >= 'a' && b <= 'z')
        return char(b);
    if ((b >= 0xC0 && b <= 0xC6) || (b >= 0xE0 && b <= 0xE6))
        return 'a';
    if (b == 0xC7 || b == 0xE7)
        return 'c';
    if ((b >= 0xC8 && b <= 0xCB) || (b >= 0xE8 && b <= 0xEB))
        return 'e';
    if ((b >= 0xCC && b <= 0xCF) || (b >= 0xEC && b <= 0xEF))
        return 'i';
    if (b == 0xD1 || b == 0xF1)
        return 'n';
    if (b == 0x8C || b == 0x9C || (b >= 0xD2 && b <= 0xD6) || b == 0xD8 || (b >= 0xF2 && b <= 0xF6))
        return 'o';
    if (b == 0xDF)
        return 's';
    if ((b >= 0xD9 && b <= 0xDC) || (b >= 0xF9 && b <= 0xFC))
        return 'u';
    if (b == 0x9F || b == 0xDD || b == 0xFD || b == 0xFF)
        return 'y';
    return 0;
}

bool IsSortSkipped(char16_t c)
{
    return c == u'-' || c == u'\'';
}

// Bubble sort that swaps only when a word sorts strictly before its neighbour, so equal words keep
// their order.
void SortAlphabetSlots(int32_t count)
{
    WordPool& pool = *g_wordPool;
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        for (int32_t i = 0; i + 1 < count; ++i)
            if (WordSortsBefore(pool.words[i + 1], pool.words[i]))
            {
                std::swap(pool.words[i], pool.words[i + 1]);
                std::swap(pool.noun[i], pool.noun[i + 1]);
                std::swap(pool.missingLetters[i], pool.missingLetters[i + 1]);
                swapped = true;
            }
    }
}
} // namespace

int32_t WordTableBlockForLanguage(int32_t language)
{
    return language >= 0 && language < 7 ? kWordLanguageBlocks[language] : 0;
}

void InitWordPicker()
{
    // The block is stored after the call, because InitWordPickerFromRecords resets the whole
    // state.
    const int32_t block = WordTableBlockForLanguage(GameTextLanguage::Instance()->GetLanguage());
    InitWordPickerFromRecords(WordTable[block], kWordTableBlockSize);
    g_wordPicker.block = block;
}

void InitWordPickerFromRecords(const WordRecord* records, int32_t count)
{
    // The pool is allocated once and reused on later inits.
    if (!g_wordPool)
        g_wordPool = new WordPool();
    WordPickerState& s = g_wordPicker;
    s = WordPickerState();
    s.records = records;
    s.totalWords = std::clamp(count, 0, kWordTableBlockSize);
    int32_t placed = 0;
    // Each grade scans every record, which keeps table order inside a bucket. Records with a grade
    // of 11 or more, or a null word, fall in no bucket.
    for (int32_t g = 0; g < kWordGrades; ++g)
    {
        s.bucketStart[g] = uint16_t(placed);
        for (int32_t k = 0; k < s.totalWords; ++k)
            if (records[k].grade == g && records[k].word)
                s.bucketList[placed++] = uint16_t(k);
        // Counts fit in uint16_t because totalWords is at most 4999.
        s.bucketCount[g] = uint16_t(placed - s.bucketStart[g]);
    }
    for (int32_t g = 0; g < kWordGrades; ++g)
    {
        const int32_t start = s.bucketStart[g];
        const int32_t end = start + s.bucketCount[g] - 1;
        // An empty bucket gives end = start - 1, so the loop skips it.
        for (int32_t i = start; i <= end; ++i)
            std::swap(s.bucketList[i], s.bucketList[RandomInRange(start, end)]);
    }
    g_wordPickerLoggedDryList = false;
}

void ReleaseWordPicker()
{
    delete g_wordPool;
    g_wordPool = nullptr;
    // With records null, BuildWordList returns empty lists. The block stays as it was.
    g_wordPicker.records = nullptr;
}

int32_t GetWordPickerBlock()
{
    return g_wordPicker.block;
}

WStringList BuildWordList(int32_t type, int32_t grade, int32_t count)
{
    WStringList list;
    WordPickerState& s = g_wordPicker;
    if (!g_wordPool || !s.records)
        return list;
    count = std::clamp(count, 0, kWordPoolSize);
    grade = std::clamp(grade, 0, kWordGrades - 1);
    // Cursors and used-up grades are reset for each list; bucket order and resume offsets are
    // kept.
    std::fill(std::begin(s.cursor), std::end(s.cursor), -1);
    std::fill(std::begin(s.startCursor), std::end(s.startCursor), -1);
    std::fill(std::begin(s.exhausted), std::end(s.exhausted), 0);
    s.currentGrade = grade;
    // startGrade is set only for alphabet lists, because only the first-letter limit reads it.
    if (type == kAlphabetWordList)
        s.startGrade = grade;
    if (!s.bucketCount[grade])
    {
        const int32_t next = NextWordGrade(grade);
        if (next < 0)
            return list; // no words at all
        s.currentGrade = next;
    }
    // Each list starts at a random place in its first bucket.
    EnterBucket(s.currentGrade, RandomBucketOffset(s.currentGrade));

    const bool alphabet = type == kAlphabetWordList;
    if (alphabet)
        std::fill(std::begin(s.firstLetters), std::end(s.firstLetters), 0);
    for (int32_t i = 0; i < count; ++i)
    {
        for (int32_t tries = 1;; ++tries)
        {
            PutWord(i);
            const bool passes = alphabet ? PassesAlphabetFilter(i) : PassesListFilter(type, i);
            // After more tries than there are words, the word in the slot is kept even if it
            // fails.
            const bool dry = tries > s.totalWords;
            if (dry && !passes)
                LogDryList(type, grade);
            if (alphabet)
            {
                if (passes || dry)
                    break;
                AdvanceCursor(true);
            }
            else
            {
                AdvanceCursor(false);
                if (passes || dry)
                    break;
            }
        }
        if (alphabet)
        {
            const std::u16string& w = g_wordPool->words[i];
            // An empty word stores 0, which ends the run early for the first-letter checks.
            s.firstLetters[i] = w.empty() ? 0 : char(w[0] & 0xFF);
            RecountFirstLetterPairs();
            AdvanceCursor(true);
        }
    }
    if (alphabet)
        SortAlphabetSlots(count);
    for (int32_t i = 0; i < count; ++i)
        list.PushBack(g_wordPool->words[i]);
    return list;
}

// '-' and apostrophes are skipped in both words. When b runs out first it supplies 0, so b="car"
// sorts before a="cart"; words that compare equal give false both ways.
bool WordSortsBefore(const std::u16string& b, const std::u16string& a)
{
    size_t ia = 0, ib = 0;
    while (ia < a.size())
    {
        if (IsSortSkipped(a[ia]))
        {
            ++ia;
            continue;
        }
        while (ib < b.size() && IsSortSkipped(b[ib]))
            ++ib;
        const char ca = SortLetter(a[ia]);
        const char cb = ib < b.size() ? SortLetter(b[ib]) : 0;
        if (ca != cb)
            return cb < ca;
        ++ia;
        ++ib;
    }
    return false;
}
