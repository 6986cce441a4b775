// A data file's entry.
#include "game/data/DataFileLoader.h"

#include "kernel/qkMemory.h"

DataFileLoader::~DataFileLoader()
{
    FreeData();
}

void DataFileLoader::SetData(uint8_t* data, uint32_t size)
{
    FreeData();
    m_data = data;
    // A null buffer forces the size to 0, so GetSize never reports bytes that are not there.
    m_size = data ? size : 0;
}

bool DataFileLoader::FreeData()
{
    // A second call finds no data and returns false without freeing anything.
    if (!m_data)
        return false;
    qkFree(m_data);
    m_data = nullptr;
    m_size = 0;
    return true;
}
