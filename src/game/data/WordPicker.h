// Word lists from the compiled word table: the words of the game language's block, bucketed by grade
// and shuffled once at start-up, handed out by list type (alphabet, missing letters, length by grade).
// Main thread only; the state lives from InitWordPicker to ReleaseWordPicker.
#pragma once

#include <cstdint>

#include "game/core/WStringList.h"
#include "game/data/WordTable.h"

constexpr int32_t kWordGrades = 11;
constexpr int32_t kWordPoolSize = 100; // the most words one list holds

enum WordListType : int32_t
{
    kAlphabetWordList = 0,
    kMissingLettersWordList = 1,
    kLengthByGradeWordList = 2,
};

// The word table block of a game language 0..6 (both Englishes of the United Kingdom take block 0).
int32_t WordTableBlockForLanguage(int32_t language);

// Allocates the word pool, selects the block of the current game language and builds its shuffled
// grade buckets.
void InitWordPicker();
// The same over other records (at most kWordTableBlockSize), which must outlive the picker.
void InitWordPickerFromRecords(const WordRecord* records, int32_t count);
// Frees the word pool; lists are empty until the next init.
void ReleaseWordPicker();
int32_t GetWordPickerBlock();

// count (at most kWordPoolSize) words of the type starting at grade 0..10: alphabet lists come back
// sorted. A list no word can fill stops after one pass over the block and keeps its last words.
WStringList BuildWordList(int32_t type, int32_t grade, int32_t count);

// Alphabetical order of the alphabet lists: accented letters as their plain letter, '-' and
// apostrophes skipped. True when b sorts before a.
bool WordSortsBefore(const std::u16string& b, const std::u16string& a);
