// Every character the 3D text is given has a glyph of its own in the built glyph set: the game and console
// texts, the word databases, the English word table and the number texts. A character the game has no glyph
// name for is drawn as the question mark, so it counts as missing too.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PackageBundle.h"
#include "game/play/GlyphProp.h"
#include "game/data/NumberText.h"
#include "game/data/TextMarkup.h"
#include "game/data/WordDatabaseFiles.h"
#include "game/data/WordDatabaseReader.h"
#include "game/data/WordTable.h"
#include "kernel/qkNameHash.h"

namespace
{
// Where each character is first used.
using CharacterUses = std::map<char16_t, std::string>;

// emplace keeps the first entry for a character, so later uses never overwrite it and a failure
// names the earliest place the character appears.
void AddTextCharacters(const std::u16string& text, const std::string& where, CharacterUses* uses)
{
    for (char16_t c : text)
        uses->emplace(c, where);
}

// The texts of a built .DAT file: an offset per text, each {u16 length, UTF-16 units}.
bool ReadDatTexts(const std::string& path, std::vector<std::u16string>* texts)
{
    std::ifstream in(path, std::ios::binary);
    // The whole file is read at once; a missing file gives an empty vector, which the size check
    // rejects.
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 4)
        return false;
    // Little-endian 32-bit read; the top byte is widened to uint32_t before shifting by 24, so its
    // high bit never lands in a signed int.
    auto u32 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24); };
    // The first offset also ends the offset table, since the loop stops there: first = 12 means
    // three offsets, at bytes 0, 4 and 8.
    const uint32_t first = u32(0);
    for (size_t at = 0; at < first && at + 4 <= b.size(); at += 4)
    {
        const uint32_t offset = u32(at);
        // An offset or a length running past the file fails the whole read rather than giving a
        // clipped text.
        if (offset + 2 > b.size())
            return false;
        // A 16-bit little-endian unit count, followed by that many 16-bit units.
        const uint32_t n = uint32_t(b[offset] | b[offset + 1] << 8);
        if (offset + 2 + 2 * size_t(n) > b.size())
            return false;
        std::u16string text;
        for (uint32_t i = 0; i < n; ++i)
            text.push_back(char16_t(b[offset + 2 + 2 * i] | b[offset + 3 + 2 * i] << 8));
        texts->push_back(text);
    }
    return true;
}

std::vector<uint8_t> BuiltDatabaseBytes(const char* file)
{
    // The built content root comes from the KORVO_CONTENT_DIR macro.
    std::string path = KORVO_CONTENT_DIR;
    path.append("/gamedata/databases/").append(file);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing file fails the test but its empty bytes are still passed on to the parser.
    EXPECT_FALSE(bytes.empty()) << file;
    return bytes;
}

void AddDatabaseWord(const char* word, const std::string& file, CharacterUses* uses)
{
    // Database words are narrow strings; WidenDatabaseString gives the UTF-16 form the text is
    // drawn from.
    AddTextCharacters(WidenDatabaseString(word), file + " word '" + word + "'", uses);
}

// The four databases' words, parsed as the game parses them.
void AddDatabaseCharacters(CharacterUses* uses)
{
    {
        const char* file = "Eu_ooo_relationships_e.ini";
        const std::vector<uint8_t> bytes = BuiltDatabaseBytes(file);
        auto db = std::make_unique<OddOneOutDb>();
        WordDatabaseReader reader(bytes.data(), uint32_t(bytes.size()), file);
        ParseOddOneOut(reader, db.get());
        // Three lists per group; the word loop stops at kOddOneOutGroupWords even when wordCount
        // is larger, so it never reads past the slot's words.
        for (int32_t g = 0; g < db->groupCount; ++g)
            for (const GroupListSlot* list : {&db->lists[0][g], &db->lists[1][g], &db->lists[2][g]})
                for (uint32_t i = 0; i < list->wordCount && i < kOddOneOutGroupWords; ++i)
                    AddDatabaseWord(list->words[i], file, uses);
    }
    {
        const char* file = "Eu_opposites_e.ini";
        const std::vector<uint8_t> bytes = BuiltDatabaseBytes(file);
        auto db = std::make_unique<OppositesDb>();
        WordDatabaseReader reader(bytes.data(), uint32_t(bytes.size()), file);
        ParseOpposites(reader, db.get());
        for (int32_t s = 0; s < kOppositeSections; ++s)
            for (int32_t p = 0; p < db->counts[s]; ++p)
            {
                AddDatabaseWord(db->pairs[s][p].first, file, uses);
                AddDatabaseWord(db->pairs[s][p].second, file, uses);
            }
    }
    {
        const char* file = "Eu_shufflewords_e.ini";
        const std::vector<uint8_t> bytes = BuiltDatabaseBytes(file);
        auto db = std::make_unique<ShuffleWordsDb>();
        WordDatabaseReader reader(bytes.data(), uint32_t(bytes.size()), file);
        ParseShuffleWords(reader, db.get());
        for (int32_t s = 0; s < kShuffleSections; ++s)
            for (int32_t i = 0; i < db->counts[s]; ++i)
                AddDatabaseWord(db->words[s][i], file, uses);
    }
    {
        const char* file = "Eu_word_deductions_e.ini";
        const std::vector<uint8_t> bytes = BuiltDatabaseBytes(file);
        auto db = std::make_unique<DeductionsDb>();
        WordDatabaseReader reader(bytes.data(), uint32_t(bytes.size()), file);
        ParseDeductions(reader, db.get());
        for (int32_t l = 0; l < kDeductionLists; ++l)
            for (int32_t i = 0; i < db->counts[l]; ++i)
                AddDatabaseWord(db->entries[l][i].text, file, uses);
    }
}

// Characters that are not drawn as glyphs: markup, line ends, placeholders (replaced before layout) and
// the symbol pictures.
bool DrawnAsGlyph(char16_t c)
{
    // Codes below 0x20, text control codes and symbol codes are not glyph lookups, and 0x407B is
    // excluded as well.
    return c >= 0x20 && !IsTextControlCode(c) && !IsSymbolCode(c) && c != 0x407B;
}

// A glyph counts as built when the font package holds an entry tagged "ACTR" whose name hash
// matches.
std::set<uint32_t> BuiltGlyphActors()
{
    std::vector<BundleEntry> entries;
    std::string path = KORVO_CONTENT_DIR;
    path.append("/packages/Sector_64PixFont01.pc");
    EXPECT_TRUE(ReadPackageEntries(path, &entries));
    std::set<uint32_t> actors;
    for (const BundleEntry& e : entries)
        if (std::memcmp(&e.tag, "ACTR", 4) == 0)
            actors.insert(e.nameHash);
    return actors;
}
} // namespace

TEST(ContentcTextGlyphs, EveryCharacterTheGameDrawsHasAGlyph)
{
    CharacterUses uses;
    std::string text = KORVO_CONTENT_DIR;
    text.append("/gamedata/text/");
    // All four text files are read the same way; each one must parse and hold at least one text.
    for (const char* file : {"GAMEENGLISH.DAT", "GAMEUSA.DAT", "TRCENGLISH.DAT", "TRCUSA.DAT"})
    {
        std::vector<std::u16string> texts;
        ASSERT_TRUE(ReadDatTexts(text + file, &texts)) << file;
        ASSERT_FALSE(texts.empty()) << file;
        for (size_t i = 0; i < texts.size(); ++i)
            AddTextCharacters(texts[i], std::string(file) + " text " + std::to_string(i), &uses);
    }
    AddDatabaseCharacters(&uses);
    // The English blocks of the word table: the editions the texts are written for.
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < kWordTableBlockSize; ++i)
            AddTextCharacters(WordTable[b][i].word, "word table block " + std::to_string(b), &uses);
    // The numbers go through the game's own formatting, sentinels included, so every character
    // those calls can print is checked.
    for (const std::u16string& number : {WStringFromNumber(1234567890u), WStringFromNumber(kNoNumber),
                                         WStringFromFloat(-2.5, 3), WStringFromFloat(kNoFloatNumber, 3)})
        AddTextCharacters(number, "number text", &uses);

    const std::set<uint32_t> actors = BuiltGlyphActors();
    ASSERT_FALSE(actors.empty());
    // The map is ordered by code, so failures come out in code order, each naming its first use.
    for (const auto& [c, where] : uses)
    {
        if (!DrawnAsGlyph(c))
            continue;
        char shown[16];
        // The quoted form shows the character only below 0x7F; for any other character the U+ code
        // carries the value.
        std::snprintf(shown, sizeof shown, "U+%04X '%c'", unsigned(c), c < 0x7F ? char(c) : '?');
        const std::string name = GlyphMeshName(c);
        // Any character other than '?' itself that maps to "QuestionMark" has no glyph name of its
        // own.
        EXPECT_TRUE(name != "QuestionMark" || c == u'?')
            << shown << " (used in " << where << ") has no glyph name: it is drawn as '?'";
        // Each glyph needs both its mesh and its "Outline_" mesh, each looked up by name hash.
        EXPECT_TRUE(actors.count(qkNameHash(name.c_str())) && actors.count(qkNameHash(("Outline_" + name).c_str())))
            << shown << " (used in " << where << "): the glyph set lacks " << name;
    }
}
