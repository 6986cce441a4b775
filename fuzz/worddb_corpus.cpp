// Writes the word database fuzzer's seed inputs: one valid image of each file, its file byte first.
#include <cstdio>
#include <string>
#include <vector>

#include "writers/WordDatabaseImage.h"

namespace
{
// The leading file byte selects the parser in the fuzz target, which uses it modulo 4. The four
// calls below pass 0 to 3 in the same order as the target's cases.
void Write(const std::string& folder, const char* name, uint8_t file, const std::vector<uint8_t>& image)
{
    std::vector<uint8_t> bytes = {file};
    bytes.insert(bytes.end(), image.begin(), image.end());
    FILE* f = fopen((folder + "/" + name).c_str(), "wb");
    // A file that cannot be created is skipped without an error, and main still returns 0.
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    ShuffleWordsData shuffle;
    shuffle.sections[0] = {"button", "garden"};
    shuffle.sections[6] = {"lighthouses"};
    Write(folder, "shuffle", 0, ShuffleWordsImage(shuffle));
    OppositesData opposites;
    // One word holds a byte above 0x7F, so the seeds include text that is not ASCII.
    opposites.sections[1] = {{"hot", "cold"}, {"caf\xe9", "tea"}};
    Write(folder, "opposites", 1, OppositesImage(opposites));
    DeductionsData deductions;
    deductions.lists[0] = {{3, "owl"}, {4, "lion"}};
    deductions.lists[2] = {{7, "penguin"}};
    Write(folder, "deductions", 2, DeductionsImage(deductions));
    OddOneOutData odd;
    odd.groups.push_back({"fruit", {1, 2, 3}, {{"apple", "pear"}, {"carrot"}, {"hammer", "saw"}}});
    // In the second group, one list is empty, so a list with zero words is covered.
    odd.groups.push_back({"tool", {4, 5, 6}, {{"saw"}, {}, {"apple"}}});
    Write(folder, "oddoneout", 3, OddOneOutImage(odd));
    return 0;
}
