// The game's own texts: one GAME and one TRC ".DAT" file per text language, looked up by text id.
// Text id: bits 24-31 the file (0 GAME, 1 TRC), bits 0-23 the index; id 0 is the empty text.
// A .DAT file (little-endian): a u32 offset per index, from the file's start, to {u16 length n, n UTF-16
// units}. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/data/DataFileHandle.h"

constexpr int32_t kTextLanguageCount = 7;
constexpr int32_t kTextFileCount = 2; // GAME, TRC
// Records of this many units or more are refused: the game's text buffer holds 513 and a terminator.
constexpr uint32_t kTextRecordUnitLimit = 514;

constexpr uint32_t MakeTextId(uint32_t file, uint32_t index)
{
    return file << 24 | (index & 0xFFFFFF);
}

class GameTextTables
{
  public:
    static GameTextTables* Instance();

    // The data-file index of a language's GAME (0) or TRC (1) file; -1 outside 0..6 and 0..1.
    static int32_t FileIndexFor(uint32_t language, uint32_t file);

    // Ignored when language > 6 or file > 1; otherwise takes the file's bytes and makes the language current.
    void Load(uint32_t language, uint32_t file);
    // The text of id in the current language. Empty for id 0, a file not loaded, an index outside the
    // offset table, a record running past the file or one of 514 units or more (the last three logged
    // once per file).
    std::u16string GetText(uint32_t id);
    int32_t GetLanguage() const { return m_language; }
    bool IsLoaded(uint32_t language, uint32_t file) const;
    // Lets go of every file (the data files' tear-down); texts are empty until the next Load.
    void Unload();

  private:
    void Refuse(uint32_t id, const char* why);

    int32_t m_language = 0;
    DataFileHandle m_handles[kTextLanguageCount][kTextFileCount];
    bool m_loaded[kTextLanguageCount][kTextFileCount] = {};
    bool m_refusalLogged[kTextLanguageCount][kTextFileCount] = {};
};
