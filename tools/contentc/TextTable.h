// Game text from a tab-separated source: a header line "key<TAB>uk<TAB>us", then one line per text.
// Gives a package of one string table per language and the game's ".DAT" text files. The game data form
// keys each text by its decimal index instead and gives only the two gamedata .DAT files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceError.h"
#include "WorldCompiler.h"

struct TextTableRow
{
    int line = 0;
    uint32_t key = 0;
    std::string keyText; // as written
    std::u16string texts[2]; // "uk", "us"
};

// Texts of this many UTF-16 units or more are refused (the game's text buffers hold fewer).
constexpr size_t kTextUnitLimit = 514;

bool ReadTextTable(const std::string& path, const std::string& text, std::vector<TextTableRow>* rows,
                   SourceError* error);
// "<name>.pc" (STAB "<name>_uk" and "<name>_us"), "<name>_uk.DAT" and "<name>_us.DAT".
std::vector<CompiledFile> CompileTextTable(const std::vector<TextTableRow>& rows, const std::string& name);
// The highest text index of a game data table. A text id has room for 2^24 indexes, but the table keeps an
// offset for every index up to its last, so a stray large key would make a file of many megabytes; the
// game's own texts stay far below this.
constexpr uint32_t kGameTextIndexLimit = 4095;

// The game data form's rows in index order: each key a decimal index up to kGameTextIndexLimit, rising;
// the indexes skipped get empty texts. False with the offending row's line.
bool IndexTextRows(const std::string& path, const std::vector<TextTableRow>& rows,
                   std::vector<TextTableRow>* indexed, SourceError* error);
// "gamedata/text/<name>ENGLISH.DAT" (uk) and "gamedata/text/<name>USA.DAT" (us) from indexed rows.
std::vector<CompiledFile> CompileGameDataText(const std::vector<TextTableRow>& indexed, const std::string& name);
// One language's .DAT: a u32 offset per text, then each text as {u16 length, UTF-16 units}.
std::vector<uint8_t> TextDatBytes(const std::vector<TextTableRow>& rows, int language);
