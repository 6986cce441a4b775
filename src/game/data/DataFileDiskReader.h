// The current file source of the game data files: size, whole read and path of a file by its index.
// One process-wide source; the registry and the buffer allocator use it without owning it.
#pragma once

#include <cstdint>
#include <string>

class DataFileDiskReader
{
  public:
    virtual ~DataFileDiskReader() = default;
    // The size on disk through the search paths; 0 when the file is absent (or the file system busy).
    virtual uint32_t GetSize(int32_t index);
    // Opens the file, reads exactly size bytes into buffer and closes it; false when any step fails.
    virtual bool Read(int32_t index, uint8_t* buffer, uint32_t size);
    // The registry's path of the index ("" outside it).
    virtual std::string GetPath(int32_t index);
};

// The current source, or null; replacing it does not delete the old one.
DataFileDiskReader* GetDataFileSource();
void SetDataFileSource(DataFileDiskReader* source);
