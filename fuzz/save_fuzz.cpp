// Feeds arbitrary bytes to the save storage as the save file: a refused load must leave the
// caller's buffer as it was, an accepted one must hold exactly the file's data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/qiHost.h"
#include "input/qiStorage.h"
#include "kernel/qkMemory.h"

// The heaps are not part of this target.
const char* qkGetAllocCategory(KernelHeap*)
{
    return "Save Storage";
}

// A clock that moves 10 ms per reading: transfers end without waiting.
uint64_t qiGetTicks()
{
    static uint64_t now = 0;
    return now += 10000000;
}

uint64_t qiTicksPerSecond()
{
    return 1000000000;
}

namespace
{
std::string Folder()
{
    static std::string folder;
    if (folder.empty())
    {
        char pattern[] = "/tmp/save_fuzz_XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        folder = std::string(pattern) + "/";
        qiStorageInit();
        qiStorageSetFolder(folder.c_str());
        qiStorageSetDevice(1, 0);
        qiStorageSetTimes(0.0f, 0.0f);
    }
    return folder;
}

int Drive()
{
    for (int i = 0; i < 64; ++i)
    {
        int result = qiStorageUpdate(0, 1, 0, 0, 0);
        if (result != QI_STORAGE_RUNNING)
            return result;
    }
    return -1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = Folder() + "Save";
    if (FILE* f = std::fopen(path.c_str(), "wb"))
    {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // The file's data size, or (by the second byte) a little more or half: buffers that fit and ones
    // too small are both tried.
    size_t bufferSize = size >= QI_SAVE_HEADER_SIZE ? size - QI_SAVE_HEADER_SIZE + (data[1] & 7u) : 16u;
    if (size > 1 && (data[1] & 8u))
        bufferSize /= 2;
    std::vector<uint8_t> buffer(bufferSize + 1, 0xEE);
    QiStorageRequest request{};
    request.baseName = "Save";
    request.data = buffer.data();
    request.size = uint32_t(bufferSize);
    request.title = u"Fuzz";
    if (!qiStorageStart(QI_STORAGE_LOAD, &request, QI_STORAGE_SILENT))
        return 0;
    const int result = Drive();
    if (result == QI_STORAGE_DONE)
    {
        if (size < QI_SAVE_HEADER_SIZE || size - QI_SAVE_HEADER_SIZE > bufferSize ||
            std::memcmp(buffer.data(), data + QI_SAVE_HEADER_SIZE, size - QI_SAVE_HEADER_SIZE) != 0)
            std::abort();
    }
    else
    {
        for (uint8_t b : buffer)
            if (b != 0xEE)
                std::abort(); // a refused load reached the caller's buffer
    }
    if (buffer[bufferSize] != 0xEE)
        std::abort();
    return 0;
}
