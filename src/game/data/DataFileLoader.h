// One game data file's entry: its loaded bytes (owned, from the engine heap) and its load state.
#pragma once

#include <cstdint>

class DataFileLoader
{
  public:
    enum : int32_t
    {
        kStateNone = 0,
        kStateLoading = 1,
        kStateLoaded = 2,
        kStateFailed = 3, // the file was missing, short or unreadable: not tried again
    };

    DataFileLoader() = default;
    virtual ~DataFileLoader();
    DataFileLoader(const DataFileLoader&) = delete;
    DataFileLoader& operator=(const DataFileLoader&) = delete;

    // Takes the buffer (a qkAllocate block) and frees any earlier one.
    void SetData(uint8_t* data, uint32_t size);
    bool HasData() const { return m_data != nullptr; }
    // Frees and clears the data; true when there was some.
    bool FreeData();
    const uint8_t* GetData() const { return m_data; }
    uint32_t GetSize() const { return m_size; }
    int32_t GetLoadState() const { return m_loadState; }
    void SetLoadState(int32_t state) { m_loadState = state; }

  private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    int32_t m_loadState = kStateNone;
};
