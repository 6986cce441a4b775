// Writes valid save files (header and data) as the seed corpus of the save-storage target.
#include <cstdio>
#include <string>
#include <vector>

#include "input/qiStorage.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qkNameHash.h"

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: save_corpus <folder>\n");
        return 1;
    }
    int n = 0;
    // Four data sizes, from empty to 300 bytes, give the files seed0 to seed3 in this order.
    for (size_t dataSize : {0u, 1u, 40u, 300u})
    {
        std::vector<uint8_t> file(QI_SAVE_HEADER_SIZE + dataSize, 0);
        for (size_t i = 0; i < dataSize; ++i)
            file[QI_SAVE_HEADER_SIZE + i] = uint8_t(i * 7 + 3);
        qkStoreU32(file.data() + 0, QI_SAVE_VERSION);
        qkStoreU32(file.data() + 4, uint32_t(dataSize));
        // The checksum at offset 8 covers only the data after the header; for the empty seed it
        // runs over zero bytes.
        qkStoreU32(file.data() + 8, qkCrc32(file.data() + QI_SAVE_HEADER_SIZE, uint32_t(dataSize), 0));
        const char16_t title[] = u"Profiles";
        for (size_t i = 0; title[i]; ++i)
            file[12 + 2 * i] = uint8_t(title[i]);
        // This checksum covers bytes 0 to 75, including the data checksum and the title, so it
        // must be computed after them.
        qkStoreU32(file.data() + 76, qkCrc32(file.data(), 76, 0));
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
