// The four word databases of the game-data folder (shuffle words, opposites, deductions, odd-one-out
// groups) and the questions drawn from them, every choice the least used so far. Loaded at start-up
// with the word picker, freed at shut-down; main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/WStringList.h"

// Data file ids of the databases.
constexpr int32_t kOddOneOutFileId = 5;
constexpr int32_t kOppositesFileId = 6;
constexpr int32_t kShuffleWordsFileId = 7;
constexpr int32_t kDeductionsFileId = 12;

constexpr int32_t kShuffleSections = 7;
constexpr int32_t kShuffleSectionWords = 150;
constexpr int32_t kOppositeSections = 4;
constexpr int32_t kOppositeSectionPairs = 75;
constexpr int32_t kDeductionLists = 3;
constexpr int32_t kDeductionListEntries = 50;
constexpr int32_t kDeductionPoolSize = 10;
constexpr int32_t kOddOneOutGroups = 20;
constexpr int32_t kOddOneOutGroupWords = 8;

// Odd-one-out word lists as PickGroupWord names them.
constexpr int32_t kMainGroupList = 1;
constexpr int32_t kNearGroupList = 2;
constexpr int32_t kFarGroupList = 4;

struct ShuffleWordRequest
{
    int32_t level = 0; // 0..10
    int32_t flag = 0;  // not read
};

struct DeductionRequest
{
    int32_t row = 0;    // 0..10
    int32_t count = 10; // at most kDeductionPoolSize
    int32_t flag = 0;   // not read
};

// The words of one deduction draw, in the order drawn, each with its stored number.
struct DeductionPool
{
    std::u16string texts[kDeductionPoolSize];
    uint32_t numbers[kDeductionPoolSize] = {};
};

// Start-up: the word picker, then files 5, 12, 6 and 7 parsed from their loaded bytes; logs the
// counts read. A missing file leaves its database empty.
void LoadWordDatabases();
// Parses a database from bytes instead of its file (another image of the same layout).
void LoadWordDatabaseBytes(int32_t fileId, const uint8_t* bytes, uint32_t size);
// Shut-down: frees the word pool and the databases.
void UnloadWordDatabases();

// Counts of what the databases hold.
int32_t GetOddOneOutGroupCount();
int32_t GetDeductionEntryCount(int32_t list);
int32_t GetOppositePairCount(int32_t section);
int32_t GetShuffleWordCount(int32_t section);

// Over n entries: from a random start, the first (with wrap) of the least use; its use is counted.
// -1 when n is 0.
int32_t PickLeastUsed(uint8_t* uses, int32_t n, bool countUse = true);

// One word of the shuffle-word section for the level (one up or down at random); "" when empty.
const char* PickShuffleWord(const ShuffleWordRequest& request);
// The least-used word of the section, its use counted; "" when the section is empty.
const char* PickShuffleSectionWord(int32_t section);
// The stored word, "" outside the database.
const char* GetShuffleWord(int32_t section, int32_t index);
// The section a shuffle-word level 0..10 draws from.
int32_t ShuffleSectionForLevel(int32_t level);
// Cue, its opposite, the first of a second pair and the second of a third; empty for no pairs. While
// the section has pairs enough, the four words differ and only the cue and its opposite are opposites.
WStringList BuildOppositesQuestion(int32_t section);
// The words of a stored pair of opposites (second false: its first word); "" outside the database.
const char* GetOppositeWord(int32_t section, int32_t index, bool second);
// True when the file holds the two words as a pair, either way round.
bool AreOpposites(const char* a, const char* b);
// count distinct entries of the list the row's weights choose.
const DeductionPool* BuildDeductionWords(const DeductionRequest& request, bool countUse);
// The list (0 A, 1 B, 2 C) the last BuildDeductionWords drew from.
int32_t GetLastDeductionList();
// Type 0, 1 or 2; four words (count is not read); empty without groups. While the groups have words
// enough, no word shows twice and only the intended word is a right answer.
WStringList BuildOddOneOutQuestion(int32_t type, int32_t count);
int32_t PickOddOneOutGroup();
// The least-used word of the group's list (kMainGroupList, kNearGroupList, kFarGroupList) no wider
// than maxWidth; -1 for an empty list.
int32_t PickGroupWord(int32_t group, int32_t list, float maxWidth);
// The stored word, "" outside the database.
const char* GetGroupWord(int32_t group, int32_t list, int32_t index);
const char* GetGroupName(int32_t group);
