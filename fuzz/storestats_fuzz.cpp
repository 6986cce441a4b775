// Feeds arbitrary bytes to the local store service's stats file reader: nothing read outside the image,
// and what decodes encodes back to an image that decodes to the same sections.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/online/plStoreStatsFile.h"

// The service's log is quiet here.
void plStoreLog(const char*, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<PlStoreSection> sections;
    if (!plStoreDecodeStats(data, size, &sections))
        return 0;
    const std::vector<uint8_t> image = plStoreEncodeStats(sections);
    std::vector<PlStoreSection> again;
    if (!plStoreDecodeStats(image.data(), image.size(), &again) || again.size() != sections.size())
        std::abort();
    for (size_t i = 0; i < sections.size(); ++i)
        if (again[i].userId != sections[i].userId || again[i].valid != sections[i].valid ||
            again[i].achievements.size() != sections[i].achievements.size())
            std::abort();
    return 0;
}
