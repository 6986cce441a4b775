// Text lookup in the loaded .DAT files; every offset and length read from a file is checked against it.
#include "game/data/GameTextTables.h"

#include "game/data/GameDataFiles.h"
#include "kernel/services/qkLog.h"

namespace
{
// GAME and TRC data-file indexes per text language (0 and 1 share the English pair).
const int32_t kTextFiles[kTextLanguageCount][kTextFileCount] = {
    {14, 21}, {14, 21}, {15, 22}, {16, 23}, {17, 24}, {19, 26}, {20, 27},
};

// Builds the u32 from four bytes, least significant first, so the result does not depend on the
// host's byte order.
uint32_t ReadTextOffset(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

GameTextTables* GameTextTables::Instance()
{
    // Static, not heap-made: the tables outlive any one run of the engine's heaps.
    static GameTextTables s_instance;
    return &s_instance;
}

int32_t GameTextTables::FileIndexFor(uint32_t language, uint32_t file)
{
    if (language >= uint32_t(kTextLanguageCount) || file >= uint32_t(kTextFileCount))
        return -1;
    return kTextFiles[language][file];
}

void GameTextTables::Load(uint32_t language, uint32_t file)
{
    if (language >= uint32_t(kTextLanguageCount) || file >= uint32_t(kTextFileCount))
        return;
    DataFileHandle& handle = m_handles[language][file];
    // FileIndexFor cannot give -1 here, since the same range check has just passed.
    handle = DataFileHandle(FileIndexFor(language, file));
    handle.GetBytes(); // loads the file now, not at the first lookup
    m_loaded[language][file] = true;
    m_refusalLogged[language][file] = false;
    // The language of the latest Load becomes current even when its other file was never loaded,
    // and GetText then finds that file not loaded.
    m_language = int32_t(language);
}

void GameTextTables::Unload()
{
    for (int32_t language = 0; language < kTextLanguageCount; ++language)
        for (int32_t file = 0; file < kTextFileCount; ++file)
        {
            // The refusal flags and the current language are kept; Load clears the refusal flag of
            // each file it loads.
            m_handles[language][file] = DataFileHandle();
            m_loaded[language][file] = false;
        }
}

bool GameTextTables::IsLoaded(uint32_t language, uint32_t file) const
{
    return language < uint32_t(kTextLanguageCount) && file < uint32_t(kTextFileCount) &&
           m_loaded[language][file];
}

std::u16string GameTextTables::GetText(uint32_t id)
{
    if (id == 0)
        return std::u16string();
    // MakeTextId(1, 5) is 0x01000005, which splits back into file 1 (TRC) and index 5.
    const uint32_t file = id >> 24, index = id & 0xFFFFFF;
    if (file >= uint32_t(kTextFileCount) || !m_loaded[m_language][file])
        return std::u16string();
    DataFileHandle& handle = m_handles[m_language][file];
    const uint8_t* data = handle.GetBytes();
    const uint32_t size = handle.GetSize();
    if (!data)
        return std::u16string();
    // 64-bit arithmetic keeps index * 4 from wrapping. Index 3 needs bytes 12..15, so the file
    // must be at least 16 bytes.
    if (uint64_t(index) * 4 + 4 > size)
    {
        Refuse(id, "an index outside the offset table");
        return std::u16string();
    }
    const uint32_t offset = ReadTextOffset(data + uint64_t(index) * 4);
    // Both bytes of the record's length must lie inside the file before they are read.
    if (uint64_t(offset) + 2 > size)
    {
        Refuse(id, "an offset past the file");
        return std::u16string();
    }
    const uint32_t length = uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8;
    if (length >= kTextRecordUnitLimit)
    {
        Refuse(id, "a record of 514 units or more");
        return std::u16string();
    }
    // A record at offset 100 with 3 units spans bytes 100..107, so the file needs at least 108
    // bytes.
    if (uint64_t(offset) + 2 + uint64_t(length) * 2 > size)
    {
        Refuse(id, "a record running past the file");
        return std::u16string();
    }
    std::u16string text;
    text.reserve(length);
    const uint8_t* units = data + offset + 2;
    for (uint32_t i = 0; i < length; ++i)
        text.push_back(char16_t(units[2 * i] | units[2 * i + 1] << 8));
    return text;
}

void GameTextTables::Refuse(uint32_t id, const char* why)
{
    const uint32_t file = id >> 24;
    // One flag per language and file: after the first refusal, later ones from that file stay
    // silent until it is loaded again.
    bool& logged = m_refusalLogged[m_language][file];
    if (logged)
        return;
    logged = true;
    GameDataFiles* files = GameDataFiles::Existing();
    // With no data-files object the message is logged with an empty path.
    const std::string path = files ? files->GetPath(FileIndexFor(uint32_t(m_language), file)) : std::string();
    qkLog("gametext: %s refused text %08x: %s\n", path.c_str(), id, why);
}
