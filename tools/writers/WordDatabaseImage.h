// The game's word database files (".ini" under gamedata/databases): big-endian 32-bit counts and numbers,
// strings of 8-bit characters each ended by the character '0' (never a zero byte, so a word holds no digit 0).
// Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ShuffleWordsData
{
    std::vector<std::string> sections[7]; // up to 150 words of up to 12 characters
};

struct OppositesData
{
    std::vector<std::pair<std::string, std::string>> sections[4]; // up to 75 pairs of up to 15 characters
};

struct DeductionEntry
{
    uint32_t number = 0;
    std::string text; // up to 15 characters
};

struct DeductionsData
{
    std::vector<DeductionEntry> lists[3]; // A, B, C: up to 50 entries
};

struct OddOneOutGroup
{
    std::string name;                // up to 63 characters
    uint32_t numbers[3] = {0, 0, 0}; // main, near, far
    std::vector<std::string> lists[3]; // main, near, far: up to 8 words of up to 15 characters
};

struct OddOneOutData
{
    std::vector<OddOneOutGroup> groups; // up to 20
};

inline void WordDbPut32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

inline void WordDbPutString(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('0');
}

// File 7: per section a count, then the words.
inline std::vector<uint8_t> ShuffleWordsImage(const ShuffleWordsData& data)
{
    std::vector<uint8_t> out;
    for (const std::vector<std::string>& section : data.sections)
    {
        WordDbPut32(out, uint32_t(section.size()));
        for (const std::string& word : section)
            WordDbPutString(out, word);
    }
    return out;
}

// File 6: per section a count, then each pair's first and second word.
inline std::vector<uint8_t> OppositesImage(const OppositesData& data)
{
    std::vector<uint8_t> out;
    for (const auto& section : data.sections)
    {
        WordDbPut32(out, uint32_t(section.size()));
        for (const auto& [first, second] : section)
        {
            WordDbPutString(out, first);
            WordDbPutString(out, second);
        }
    }
    return out;
}

// File 12: per list a count, then each entry's number and text.
inline std::vector<uint8_t> DeductionsImage(const DeductionsData& data)
{
    std::vector<uint8_t> out;
    for (const std::vector<DeductionEntry>& list : data.lists)
    {
        WordDbPut32(out, uint32_t(list.size()));
        for (const DeductionEntry& entry : list)
        {
            WordDbPut32(out, entry.number);
            WordDbPutString(out, entry.text);
        }
    }
    return out;
}

// File 5: the group count and names, then the main, near and far lists, each an entry per group.
inline std::vector<uint8_t> OddOneOutImage(const OddOneOutData& data)
{
    std::vector<uint8_t> out;
    WordDbPut32(out, uint32_t(data.groups.size()));
    for (const OddOneOutGroup& group : data.groups)
        WordDbPutString(out, group.name);
    for (int list = 0; list < 3; ++list)
        for (const OddOneOutGroup& group : data.groups)
        {
            WordDbPut32(out, group.numbers[list]);
            WordDbPut32(out, uint32_t(group.lists[list].size()));
            for (const std::string& word : group.lists[list])
                WordDbPutString(out, word);
        }
    return out;
}
