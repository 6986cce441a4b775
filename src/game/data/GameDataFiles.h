// The registry of the game's 28 data files (word databases and text files under "gamedata\"): each known
// by a fixed index, loaded whole on first request and shared by every reader until the registry goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/data/DataFileLoader.h"

constexpr int32_t kGameDataFileCount = 28;
// The registered paths, index order (backslashes as registered; the file system turns them round).
extern const char* const kGameDataFileNames[kGameDataFileCount];

// Hands out the buffer a file loads into: sized by the current file source, from the engine heap.
class DataFileBufferAllocator
{
  public:
    virtual ~DataFileBufferAllocator() = default;
    // Null (size 0) when the source knows no size for the file or the heap has no room.
    virtual uint8_t* Allocate(int32_t index, uint32_t* size);
};

class GameDataFiles
{
  public:
    // Made (empty) on first use.
    static GameDataFiles* Instance();
    static GameDataFiles* Existing(); // or null
    // Deletes the registry; entries that readers still hold lose their data.
    static void Destroy();

    ~GameDataFiles();

    // Keeps the base path, takes the allocator (deleting an earlier one), replaces the names by these
    // count names and appends count empty entries.
    void Register(DataFileBufferAllocator* allocator, const char* const* names, int32_t count,
                  const char* basePath);
    // Loads the file first when its entry has no data (one try: a failed file stays without data);
    // null outside the registered names.
    std::shared_ptr<DataFileLoader> Get(int32_t index);
    // A missing, short or unreadable file logs "gamedata: cannot read <path>" and leaves no data.
    void Load(int32_t index);
    std::string GetPath(int32_t index) const; // base path + name; "" outside the names
    int32_t GetNameCount() const { return int32_t(m_names.size()); }

  private:
    std::vector<const char*> m_names;
    std::vector<std::shared_ptr<DataFileLoader>> m_entries;
    std::unique_ptr<DataFileBufferAllocator> m_allocator;
    std::string m_basePath;
};

// The game screen's creation and deletion around the data files; its module installs them (null: none).
using GameScreenHook = void (*)();
void SetGameScreenHooks(GameScreenHook ensureScreen, GameScreenHook deleteScreen);

// Run by the global mode's construction: the game screen, a new disk reader as the file source, the
// allocator and the 28 files with an empty base path.
void SetUpGameDataFiles();
// Run by its destruction: the text tables' files, the registry (with the loaded data), the file source,
// then the game screen.
void TearDownGameDataFiles();
