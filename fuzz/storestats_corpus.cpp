// Writes valid stats files of the local store service into the folder given.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/online/plStoreStatsFile.h"

// Defined empty so that the stats encoder's log calls print nothing here.
void plStoreLog(const char*, ...) {}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    std::vector<PlStoreSection> sections;
    // Sections accumulate across the loop: file n holds n + 1 sections, and section n has 3n
    // achievements that alternate true and false, starting with true.
    for (int n = 0; n < 4; ++n)
    {
        PlStoreSection s;
        s.userId = 0x0110000100000010ull + uint64_t(n);
        s.valid = true;
        for (int a = 0; a < n * 3; ++a)
            s.achievements.push_back({"ACHIEVEMENT_" + std::to_string(a), (a % 2) == 0});
        // Only the fourth section carries trailing bytes.
        if (n == 3)
            s.trailing = {1, 2, 3};
        sections.push_back(s);
        // The sections are encoded after each push, so stats0 to stats3 hold 1 to 4 sections.
        const std::vector<uint8_t> image = plStoreEncodeStats(sections);
        const std::string path = std::string(argv[1]) + "/stats" + std::to_string(n);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    return 0;
}
