// Parsing the word database files into their fixed slots.
#include "game/data/WordDatabaseFiles.h"

#include <algorithm>

// Each section is a count followed by that many strings. Entries past the slots are read with a
// null destination so that reading can go on. A failed read records the words stored so far and
// stops parsing.
void ParseShuffleWords(WordDatabaseReader& reader, ShuffleWordsDb* db)
{
    for (int32_t s = 0; s < kShuffleSections; ++s)
    {
        reader.SetSection(s);
        uint32_t count = 0;
        if (!reader.ReadNumber(&count))
            return;
        // kept is the number of entries given slots; the loop still reads all count entries.
        const uint32_t kept = reader.CutCount(count, kShuffleSectionWords);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!reader.ReadString(i < kept ? db->words[s][i] : nullptr, kShuffleWordSlot))
            {
                // The entries stored before the failing one number i, at most kept.
                db->counts[s] = int32_t(std::min(i, kept));
                return;
            }
        }
        db->counts[s] = int32_t(kept);
    }
}

void ParseOpposites(WordDatabaseReader& reader, OppositesDb* db)
{
    for (int32_t s = 0; s < kOppositeSections; ++s)
    {
        reader.SetSection(s);
        uint32_t count = 0;
        if (!reader.ReadNumber(&count))
            return;
        const uint32_t kept = reader.CutCount(count, kOppositeSectionPairs);
        for (uint32_t i = 0; i < count; ++i)
        {
            OppositePairSlot* pair = i < kept ? &db->pairs[s][i] : nullptr;
            // The two halves of a pair are consecutive strings; a failure in either one ends
            // parsing.
            if (!reader.ReadString(pair ? pair->first : nullptr, kDatabaseWordSlot) ||
                !reader.ReadString(pair ? pair->second : nullptr, kDatabaseWordSlot))
            {
                db->counts[s] = int32_t(std::min(i, kept));
                return;
            }
        }
        db->counts[s] = int32_t(kept);
    }
}

void ParseDeductions(WordDatabaseReader& reader, DeductionsDb* db)
{
    for (int32_t l = 0; l < kDeductionLists; ++l)
    {
        reader.SetSection(l);
        uint32_t count = 0;
        if (!reader.ReadNumber(&count))
            return;
        const uint32_t kept = reader.CutCount(count, kDeductionListEntries);
        for (uint32_t i = 0; i < count; ++i)
        {
            DeductionSlot* entry = i < kept ? &db->entries[l][i] : nullptr;
            uint32_t number = 0;
            if (!reader.ReadNumber(&number) ||
                !reader.ReadString(entry ? entry->text : nullptr, kDatabaseWordSlot))
            {
                db->counts[l] = int32_t(std::min(i, kept));
                return;
            }
            // The number is read for every entry but stored only for entries that have a slot.
            if (entry)
                entry->number = number;
        }
        db->counts[l] = int32_t(kept);
    }
}

void ParseOddOneOut(WordDatabaseReader& reader, OddOneOutDb* db)
{
    // Section 0 holds the group names. Sections 1 to 3 each hold one list per group, using the
    // same count.
    reader.SetSection(0);
    uint32_t count = 0;
    if (!reader.ReadNumber(&count))
        return;
    const uint32_t kept = reader.CutCount(count, kOddOneOutGroups);
    for (uint32_t i = 0; i < count; ++i)
        if (!reader.ReadString(i < kept ? db->names[i] : nullptr, kGroupNameSlot))
        {
            db->groupCount = int32_t(std::min(i, kept));
            return;
        }
    db->groupCount = int32_t(kept);
    for (int32_t list = 0; list < 3; ++list)
    {
        reader.SetSection(1 + list);
        // The full count is used, not kept, so every group list in the section is read.
        for (uint32_t g = 0; g < count; ++g)
        {
            GroupListSlot scratch = {};
            // Groups past kept are parsed into a local scratch slot so that the reader moves past
            // them.
            GroupListSlot* slot = g < kept ? &db->lists[list][g] : &scratch;
            uint32_t number = 0, words = 0;
            // A failure here returns with groupCount already set; lists parsed before it stay.
            if (!reader.ReadNumber(&number) || !reader.ReadNumber(&words))
                return;
            slot->number = number;
            const uint32_t keptWords = reader.CutCount(words, kOddOneOutGroupWords);
            for (uint32_t w = 0; w < words; ++w)
            {
                if (!reader.ReadString(w < keptWords ? slot->words[w] : nullptr, kDatabaseWordSlot))
                    return;
                // wordCount follows each stored word, so it stays right if a later read fails.
                if (w < keptWords)
                    slot->wordCount = w + 1;
            }
        }
    }
}
