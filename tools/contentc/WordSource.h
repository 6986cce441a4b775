// Words: the game's graded word table (a generated C++ source) and its four word databases, chosen from
// Debian's word lists and WordNet. The source is text, a setting a line:
//   wordnet <folder>                      WordNet's index.* and data.* files
//   list <block> <word list>              one word a line, UTF-8; blocks uk, us, fr, de, it, es
//   seed <number>                         the generator's start, for ties and for lists without WordNet
// Inputs come from /usr/share/dict/ and /usr/share/wordnet/ only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SourceError.h"
#include "writers/WordDatabaseImage.h"

constexpr int kWordBlocks = 6;
constexpr int kWordBlockSize = 4999;
constexpr int kWordGrades = 11;
// Words per grade in every block, grade 0 first.
constexpr int kWordGradeCounts[kWordGrades] = {87, 343, 517, 606, 728, 667, 656, 626, 509, 210, 50};

struct WordEntry
{
    std::u16string word;
    uint8_t grade = 0;
    uint8_t missingLetters = 0;
    uint8_t noun = 0;
};

// WordNet as far as the choice needs it: how often each lemma was tagged in each part of speech, its
// commonest noun sense, and the synsets with their hypernym, hyponym and antonym links.
struct WordNetLemma
{
    uint32_t tagged[4] = {0, 0, 0, 0}; // noun, verb, adjective, adverb
    bool listed[4] = {false, false, false, false};
    uint32_t firstNounSense = ~0u; // synset key
};

struct WordNetSynset
{
    std::vector<std::string> words;
    std::vector<uint32_t> hypernyms, hyponyms; // noun synset keys
    struct Antonym
    {
        uint32_t target;
        uint8_t from, to; // 1-based word numbers
    };
    std::vector<Antonym> antonyms;
};

struct WordNet
{
    std::map<std::string, WordNetLemma> lemmas;
    // Key: the part of speech (0 noun, 1 verb, 2 adjective, 3 adverb) in the top two bits, the file offset below.
    std::map<uint32_t, WordNetSynset> synsets;
};

// Adds one index.<pos> or data.<pos> file's text; false with the line of a damaged record.
bool ReadWordNetIndex(const std::string& text, int pos, WordNet* wordnet, int* badLine);
bool ReadWordNetData(const std::string& text, int pos, WordNet* wordnet, int* badLine);

struct WordData
{
    std::vector<WordEntry> blocks[kWordBlocks];
    ShuffleWordsData shuffle;
    OppositesData opposites;
    DeductionsData deductions;
    OddOneOutData oddOneOut;
};

// Chooses and grades each block's words and the databases' contents. lists[b] is block b's word list
// text; a block's list short of the words a grade needs fails with the reason in *why.
bool ChooseWords(const std::string (&lists)[kWordBlocks], const WordNet& wordnet, uint32_t seed, WordData* data,
                 std::string* why);

// The C++ source defining WordTable.
std::string WordTableSource(const WordData& data);

// Reads the source and its inputs, then writes <outFolder>/gamedata/databases/*.ini and
// <outFolder>/<name>.cpp (left untouched when it would not change, so the game does not rebuild).
bool BuildWords(const std::string& source, const std::string& name, const std::string& outFolder,
                SourceError* error);
