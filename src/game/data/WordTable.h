// The graded word table compiled into the game: six language blocks of 4999 words each, generated from the
// word lists under content/words by contentc.
#pragma once

#include <cstdint>

struct WordRecord
{
    const char16_t* word;   // zero-terminated; lower case except German nouns
    uint8_t grade;          // 0..10
    uint8_t missingLetters; // suits the missing-letters game
    uint8_t noun;
    uint8_t reserved;
};

// Blocks in order: English (United Kingdom), English (United States), French, German, Italian, Spanish.
constexpr int kWordTableBlocks = 6;
constexpr int kWordTableBlockSize = 4999;

extern const WordRecord WordTable[kWordTableBlocks][kWordTableBlockSize];
