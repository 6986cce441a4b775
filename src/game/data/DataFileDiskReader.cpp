// Game data files are plain files found through the kernel's search paths, never packages.
#include "game/data/DataFileDiskReader.h"

#include <cstdio>

#include "game/data/GameDataFiles.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkPackage.h"

namespace
{
DataFileDiskReader* g_source = nullptr;
// This is the size query's answer while the file system is busy; GetSize reports 0 for it, as for
// an absent file.
constexpr uint32_t kFileSystemBusy = 0x7FFFFFFF;
} // namespace

DataFileDiskReader* GetDataFileSource()
{
    return g_source;
}

void SetDataFileSource(DataFileDiskReader* source)
{
    g_source = source;
}

uint32_t DataFileDiskReader::GetSize(int32_t index)
{
    const std::string path = GetPath(index);
    // An empty path means no registry exists or the index lies outside its names.
    if (path.empty())
        return 0;
    const uint32_t size = qkGetFileInfoFromDisk(path.c_str(), 1, nullptr, nullptr);
    return size == kFileSystemBusy ? 0 : size;
}

bool DataFileDiskReader::Read(int32_t index, uint8_t* buffer, uint32_t size)
{
    const std::string path = GetPath(index);
    FILE* file = nullptr;
    // The file is opened only when there is a path and a buffer. Success needs both result 1 and a
    // non-null file.
    if (path.empty() || !buffer || qkOpenFile(path.c_str(), &file, nullptr, 0, 0) != 1 || !file)
        return false;
    const size_t read = qkFileRead(buffer, size, file);
    qkFileClose(file);
    // A short read counts as a failure, so a file that shrank after its size was taken fails to
    // load.
    return read == size;
}

std::string DataFileDiskReader::GetPath(int32_t index)
{
    // Existing is used, so asking for a path never creates the registry.
    GameDataFiles* files = GameDataFiles::Existing();
    return files ? files->GetPath(index) : std::string();
}
