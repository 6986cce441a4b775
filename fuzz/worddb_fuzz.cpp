// Feeds arbitrary bytes to the word database parsers: the first byte picks the file, the rest is its
// image. Nothing may be read past the bytes, and every count kept must fit its slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/data/WordDatabaseFiles.h"

namespace
{
// The check aborts unless a zero appears within the slot's size. A kept string must end inside its
// slot, or reading it would run past the slot.
void CheckString(const char* slot, size_t size)
{
    if (memchr(slot, 0, size) == nullptr)
        abort(); // a slot without its zero
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The reader is given only the bytes after the selector. Since size is at least 1, size-1
    // cannot wrap around.
    WordDatabaseReader reader(data + 1, uint32_t(size - 1), "fuzz");
    // Every byte value maps to one of the four parsers. For example, 6 gives 2 (deductions), and
    // 255 gives 3, the default odd-one-out case.
    switch (data[0] % 4)
    {
    case 0:
    {
        // make_unique value-initialises the database, so all counts start at zero before parsing.
        auto db = std::make_unique<ShuffleWordsDb>();
        ParseShuffleWords(reader, db.get());
        for (int s = 0; s < kShuffleSections; ++s)
        {
            // Each count is range-checked before it bounds the loop below. An out-of-range count
            // aborts here instead of indexing past the word arrays.
            if (db->counts[s] < 0 || db->counts[s] > kShuffleSectionWords)
                abort();
            for (int i = 0; i < db->counts[s]; ++i)
                CheckString(db->words[s][i], kShuffleWordSlot);
        }
        break;
    }
    case 1:
    {
        auto db = std::make_unique<OppositesDb>();
        ParseOpposites(reader, db.get());
        for (int s = 0; s < kOppositeSections; ++s)
        {
            if (db->counts[s] < 0 || db->counts[s] > kOppositeSectionPairs)
                abort();
            for (int i = 0; i < db->counts[s]; ++i)
            {
                CheckString(db->pairs[s][i].first, kDatabaseWordSlot);
                CheckString(db->pairs[s][i].second, kDatabaseWordSlot);
            }
        }
        break;
    }
    case 2:
    {
        auto db = std::make_unique<DeductionsDb>();
        ParseDeductions(reader, db.get());
        for (int l = 0; l < kDeductionLists; ++l)
        {
            if (db->counts[l] < 0 || db->counts[l] > kDeductionListEntries)
                abort();
            for (int i = 0; i < db->counts[l]; ++i)
                CheckString(db->entries[l][i].text, kDatabaseWordSlot);
        }
        break;
    }
    default:
    {
        auto db = std::make_unique<OddOneOutDb>();
        ParseOddOneOut(reader, db.get());
        // groupCount is signed, so both bounds are checked before it indexes the names and the
        // lists.
        if (db->groupCount < 0 || db->groupCount > kOddOneOutGroups)
            abort();
        for (int g = 0; g < db->groupCount; ++g)
        {
            CheckString(db->names[g], kGroupNameSlot);
            for (int l = 0; l < 3; ++l)
            {
                // wordCount is unsigned, so only the upper bound can fail. Each group has three
                // lists, indexed first by list and then by group.
                if (db->lists[l][g].wordCount > uint32_t(kOddOneOutGroupWords))
                    abort();
                for (uint32_t w = 0; w < db->lists[l][g].wordCount; ++w)
                    CheckString(db->lists[l][g].words[w], kDatabaseWordSlot);
            }
        }
        break;
    }
    }
    return 0;
}
