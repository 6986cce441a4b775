// Data-file handles.
#include "game/data/DataFileHandle.h"

#include "game/data/GameDataFiles.h"

// After the first success the entry is cached and returned even after the registry is destroyed;
// its bytes are freed then, so GetBytes answers null.
std::shared_ptr<DataFileLoader> DataFileHandle::GetEntry()
{
    if (m_index == -1)
        return nullptr;
    // No registry yet answers as an empty one would, without making one.
    GameDataFiles* files = GameDataFiles::Existing();
    // While there is no registry, or the index is unknown, nothing is cached and each call asks
    // again.
    if (!m_entry && files)
        m_entry = files->Get(m_index);
    return m_entry;
}

const uint8_t* DataFileHandle::GetBytes()
{
    const std::shared_ptr<DataFileLoader> entry = GetEntry();
    return entry ? entry->GetData() : nullptr;
}

uint32_t DataFileHandle::GetSize()
{
    const std::shared_ptr<DataFileLoader> entry = GetEntry();
    return entry ? entry->GetSize() : 0;
}

bool DataFileHandle::IsLoading()
{
    return GetLoadState() == DataFileLoader::kStateLoading;
}

int32_t DataFileHandle::GetLoadState()
{
    const std::shared_ptr<DataFileLoader> entry = GetEntry();
    // With no entry the state is kStateNone, so IsLoading is false.
    return entry ? entry->GetLoadState() : DataFileLoader::kStateNone;
}
