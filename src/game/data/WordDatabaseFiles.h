// The word databases as held in memory (fixed slots, as the files' readers size them) and their parsers,
// which read the loaded bytes through the bounded reader: what a file lacks stays empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/data/WordDatabaseReader.h"
#include "game/data/WordDatabases.h"

constexpr size_t kShuffleWordSlot = 13;
constexpr size_t kDatabaseWordSlot = 16;
constexpr size_t kGroupNameSlot = 64;

struct ShuffleWordsDb
{
    char words[kShuffleSections][kShuffleSectionWords][kShuffleWordSlot];
    uint8_t uses[kShuffleSections][kShuffleSectionWords];
    int32_t counts[kShuffleSections];
};

struct OppositePairSlot
{
    char first[kDatabaseWordSlot];
    char second[kDatabaseWordSlot];
};

struct OppositesDb
{
    OppositePairSlot pairs[kOppositeSections][kOppositeSectionPairs];
    uint8_t uses[kOppositeSections][kOppositeSectionPairs];
    int32_t counts[kOppositeSections];
};

struct DeductionSlot
{
    uint32_t number;
    char text[kDatabaseWordSlot];
};

struct DeductionsDb
{
    DeductionSlot entries[kDeductionLists][kDeductionListEntries];
    uint8_t uses[kDeductionLists][kDeductionListEntries];
    int32_t counts[kDeductionLists];
    DeductionPool pool;
    int32_t lastList;
};

struct GroupListSlot
{
    uint32_t wordCount;
    uint32_t number;
    char words[kOddOneOutGroupWords][kDatabaseWordSlot];
};

struct OddOneOutDb
{
    int32_t groupCount;
    char names[kOddOneOutGroups][kGroupNameSlot];
    GroupListSlot lists[3][kOddOneOutGroups];
    uint8_t groupUses[kOddOneOutGroups];
    uint8_t wordUses[3][kOddOneOutGroups][kOddOneOutGroupWords];
};

// Each fills a zeroed database from the reader, stopping where the bytes give out.
void ParseShuffleWords(WordDatabaseReader& reader, ShuffleWordsDb* db);
void ParseOpposites(WordDatabaseReader& reader, OppositesDb* db);
void ParseDeductions(WordDatabaseReader& reader, DeductionsDb* db);
// Section 0 is the group names, 1..3 the main, near and far lists.
void ParseOddOneOut(WordDatabaseReader& reader, OddOneOutDb* db);
