// Small word data for the word games' tests: a deductions file whose numbers are letter counts, an
// odd-one-out file of four groups with near and far lists, and a word table of a few graded words.
// Loaded by a test, released by its tear-down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/WordDatabases.h"
#include "game/data/WordPicker.h"
#include "writers/WordDatabaseImage.h"

// Deductions: every list holds the same twelve nouns, "a" among them for the number 1.
inline void LoadWordGameDeductions()
{
    DeductionsData data;
    for (const char* word : {"a", "ox", "ant", "bear", "camel", "donkey", "giraffe", "elephant", "crocodile",
                             "cat", "lion", "zebra"})
        for (std::vector<DeductionEntry>& list : data.lists)
            list.push_back({uint32_t(std::string(word).size()), word});
    const std::vector<uint8_t> image = DeductionsImage(data);
    LoadWordDatabaseBytes(kDeductionsFileId, image.data(), uint32_t(image.size()));
}

struct WordGameGroup
{
    const char* name;
    std::vector<std::string> main, near, far;
};

inline const std::vector<WordGameGroup>& WordGameGroups()
{
    static const std::vector<WordGameGroup> groups = {
        {"fruit",
         {"apple", "pear", "plum", "grape", "lemon", "lime"},
         {"carrot", "pea", "bean"},
         {"brick", "cloud", "sock"}},
        {"birds",
         {"robin", "crow", "owl", "swan", "duck", "wren"},
         {"bat", "moth", "bee"},
         {"spoon", "door", "hat"}},
        {"tools",
         {"saw", "drill", "hammer", "file", "plane", "vice"},
         {"knife", "fork", "pen"},
         {"river", "song", "milk"}},
        {"colours",
         {"red", "blue", "green", "pink", "grey", "black"},
         {"paint", "ink", "dye"},
         {"train", "egg", "rope"}},
    };
    return groups;
}

inline void LoadWordGameGroups()
{
    OddOneOutData data;
    for (const WordGameGroup& g : WordGameGroups())
    {
        OddOneOutGroup group;
        group.name = g.name;
        group.lists[0] = g.main;
        group.lists[1] = g.near;
        group.lists[2] = g.far;
        data.groups.push_back(group);
    }
    const std::vector<uint8_t> image = OddOneOutImage(data);
    LoadWordDatabaseBytes(kOddOneOutFileId, image.data(), uint32_t(image.size()));
}

// The word table: words of three to twelve letters at grades 0 to 10.
inline void InitWordGamePicker()
{
    static const char16_t* const words[] = {
        u"cat",       u"dog",        u"sun",        u"hat",         u"bird",        u"fish",
        u"lamp",      u"house",      u"river",      u"garden",      u"castle",      u"blanket",
        u"kitchen",   u"elephant",   u"mountain",   u"dinosaur",    u"telephone",   u"adventure",
        u"waterfall", u"helicopter", u"strawberry", u"caterpillar", u"grasshopper", u"thunderstorm",
    };
    static std::vector<WordRecord> records;
    records.clear();
    for (const char16_t* w : words)
    {
        const int32_t length = int32_t(std::u16string(w).size());
        const uint8_t grade = uint8_t(length >= 11 ? 8 : length - 3 < 0 ? 0 : length - 3);
        records.push_back({w, grade, 0, 1, 0});
    }
    InitWordPickerFromRecords(records.data(), int32_t(records.size()));
}
