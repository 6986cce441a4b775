// The game data file registry and its set-up and tear-down.
#include "game/data/GameDataFiles.h"

#include "game/data/DataFileDiskReader.h"
#include "game/data/GameTextTables.h"
#include "kernel/qkMemory.h"
#include "kernel/services/qkLog.h"

// The position here is each file's index everywhere. Register keeps these pointers without copying
// the text, which works because the strings are static.
const char* const kGameDataFileNames[kGameDataFileCount] = {
    "gamedata\\databases\\EU_DATABASE_E.INI",
    "gamedata\\databases\\EU_DATABASE_F.INI",
    "gamedata\\databases\\EU_DATABASE_G.INI",
    "gamedata\\databases\\EU_DATABASE_I.INI",
    "gamedata\\databases\\EU_DATABASE_S.INI",
    "gamedata\\databases\\Eu_ooo_relationships_e.ini",
    "gamedata\\databases\\Eu_opposites_e.ini",
    "gamedata\\databases\\Eu_shufflewords_e.ini",
    "gamedata\\databases\\Eu_shufflewords_f.ini",
    "gamedata\\databases\\Eu_shufflewords_g.ini",
    "gamedata\\databases\\Eu_shufflewords_i.ini",
    "gamedata\\databases\\Eu_shufflewords_s.ini",
    "gamedata\\databases\\Eu_word_deductions_e.ini",
    "gamedata\\databases\\US_DATABASE_E.INI",
    "gamedata\\text\\GAMEENGLISH.DAT",
    "gamedata\\text\\GAMEFRENCH.DAT",
    "gamedata\\text\\GAMEGERMAN.DAT",
    "gamedata\\text\\GAMEITALIAN.DAT",
    "gamedata\\text\\GAMEJAPANESE.DAT",
    "gamedata\\text\\GAMESPANISH.DAT",
    "gamedata\\text\\GAMEUSA.DAT",
    "gamedata\\text\\TRCENGLISH.DAT",
    "gamedata\\text\\TRCFRENCH.DAT",
    "gamedata\\text\\TRCGERMAN.DAT",
    "gamedata\\text\\TRCITALIAN.DAT",
    "gamedata\\text\\TRCJAPANESE.DAT",
    "gamedata\\text\\TRCSPANISH.DAT",
    "gamedata\\text\\TRCUSA.DAT",
};

namespace
{
// The one registry: made by Instance, deleted and cleared by Destroy, so Existing answers null
// afterwards.
GameDataFiles* g_files = nullptr;
DataFileDiskReader* g_diskReader = nullptr; // the source the set-up made
// Null until SetGameScreenHooks installs them; set-up and tear-down then skip the call.
GameScreenHook g_ensureScreen = nullptr;
GameScreenHook g_deleteScreen = nullptr;
} // namespace

uint8_t* DataFileBufferAllocator::Allocate(int32_t index, uint32_t* size)
{
    *size = 0;
    DataFileDiskReader* source = GetDataFileSource();
    const uint32_t bytes = source ? source->GetSize(index) : 0;
    // A source that is absent, busy or knows no such file gives 0, and nothing is allocated.
    if (bytes == 0)
        return nullptr;
    auto* buffer = static_cast<uint8_t*>(qkAllocate(bytes, nullptr, QK_KIND_RAW, 0, "gamedata", 0));
    // The size is set only when the heap gives a block, so Load never reads into a null buffer
    // with a nonzero count.
    if (buffer)
        *size = bytes;
    return buffer;
}

GameDataFiles* GameDataFiles::Instance()
{
    if (!g_files)
        g_files = new GameDataFiles();
    return g_files;
}

GameDataFiles* GameDataFiles::Existing()
{
    return g_files;
}

void GameDataFiles::Destroy()
{
    // Deleting null does nothing, so a second Destroy is harmless.
    delete g_files;
    g_files = nullptr;
}

GameDataFiles::~GameDataFiles()
{
    // Readers may still hold entries: they keep the entry but no longer its bytes.
    for (const std::shared_ptr<DataFileLoader>& entry : m_entries)
        entry->FreeData();
}

void GameDataFiles::Register(DataFileBufferAllocator* allocator, const char* const* names, int32_t count,
                             const char* basePath)
{
    m_basePath = basePath ? basePath : "";
    m_allocator.reset(allocator);
    // A negative count is taken as 0; the names are replaced but the entries are appended.
    m_names.assign(names, names + (count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        m_entries.push_back(std::make_shared<DataFileLoader>());
}

std::shared_ptr<DataFileLoader> GameDataFiles::Get(int32_t index)
{
    // Names and entries are both bounded, because a repeated Register can leave them with
    // different counts.
    if (index < 0 || index >= GetNameCount() || size_t(index) >= m_entries.size())
        return nullptr;
    const std::shared_ptr<DataFileLoader>& entry = m_entries[size_t(index)];
    // A loaded entry is returned without a read. A failed one is not retried: a missing file fails
    // once, and later Gets return its empty entry at once.
    if (!entry->HasData() && entry->GetLoadState() != DataFileLoader::kStateFailed)
        Load(index);
    return entry;
}

void GameDataFiles::Load(int32_t index)
{
    if (index < 0 || index >= GetNameCount() || size_t(index) >= m_entries.size())
        return;
    DataFileLoader& entry = *m_entries[size_t(index)];
    const std::string path = GetPath(index);
    // The entry reads as loading from here until it ends as loaded or failed within this call.
    entry.SetLoadState(DataFileLoader::kStateLoading);
    uint32_t size = 0;
    // The buffer size comes from the source's GetSize, and Read must then fill exactly that count.
    uint8_t* buffer = m_allocator ? m_allocator->Allocate(index, &size) : nullptr;
    DataFileDiskReader* source = GetDataFileSource();
    // A missing allocator, an empty buffer, a missing source or a short read all take the same
    // failure path.
    if (!buffer || !source || !source->Read(index, buffer, size))
    {
        qkFree(buffer);
        entry.SetLoadState(DataFileLoader::kStateFailed);
        qkLog("gamedata: cannot read %s\n", path.c_str());
        return;
    }
    // The entry now owns the buffer; it is freed by FreeData in the entry's destructor or by the
    // registry's.
    entry.SetData(buffer, size);
    entry.SetLoadState(DataFileLoader::kStateLoaded);
    qkLog("gamedata: loaded %s (%u bytes)\n", path.c_str(), size);
}

std::string GameDataFiles::GetPath(int32_t index) const
{
    if (index < 0 || index >= GetNameCount())
        return std::string();
    // With the empty base path used at set-up, index 0's path is just
    // "gamedata\\databases\\EU_DATABASE_E.INI".
    return m_basePath + m_names[size_t(index)];
}

void SetGameScreenHooks(GameScreenHook ensureScreen, GameScreenHook deleteScreen)
{
    g_ensureScreen = ensureScreen;
    g_deleteScreen = deleteScreen;
}

void SetUpGameDataFiles()
{
    // The game screen comes first, as the hooks' order of creation and deletion mirrors around the
    // files.
    if (g_ensureScreen)
        g_ensureScreen();
    // A disk reader from an earlier set-up is deleted before the new one replaces it.
    delete g_diskReader;
    g_diskReader = new DataFileDiskReader();
    // The source is installed before Register, since every Load reads and sizes files through it.
    SetDataFileSource(g_diskReader);
    GameDataFiles::Instance()->Register(new DataFileBufferAllocator(), kGameDataFileNames, kGameDataFileCount,
                                        "");
    qkLog("gamedata: %d files registered\n", int(kGameDataFileCount));
}

void TearDownGameDataFiles()
{
    // The text tables hold the text files' entries; they go with the registry, not after it.
    GameTextTables::Instance()->Unload();
    // The registry goes while its source still exists; loaded bytes are freed and held entries are
    // left empty.
    GameDataFiles::Destroy();
    // The source is cleared only when it is still the set-up's reader, so a source installed by
    // another module stays in place and is not deleted.
    if (GetDataFileSource() == g_diskReader)
        SetDataFileSource(nullptr);
    delete g_diskReader;
    g_diskReader = nullptr;
    // The game screen is deleted last, mirroring set-up.
    if (g_deleteScreen)
        g_deleteScreen();
}
