// How a reader reaches one game data file: the index, and a shared reference to its entry taken from
// the registry the first time the bytes are wanted.
#pragma once

#include <cstdint>
#include <memory>

#include "game/data/DataFileLoader.h"

class DataFileHandle
{
  public:
    DataFileHandle() = default;
    explicit DataFileHandle(int32_t index) : m_index(index) {}

    // Null for index -1 or an index the registry does not know.
    std::shared_ptr<DataFileLoader> GetEntry();
    // The loaded bytes and their count; null and 0 when there are none.
    const uint8_t* GetBytes();
    uint32_t GetSize();
    bool IsLoading();
    int32_t GetLoadState();
    int32_t GetIndex() const { return m_index; }

  private:
    int32_t m_index = -1;
    std::shared_ptr<DataFileLoader> m_entry;
};
