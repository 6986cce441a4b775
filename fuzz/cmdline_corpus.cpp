// Writes argv sets (zero bytes between items) as the seed corpus of the command-line target.
#include <cstdio>
#include <string>
#include <vector>

// Needs the output folder as the first argument; without it, prints usage and exits with 1.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: cmdline_corpus <folder>\n");
        return 1;
    }
    // Each inner list is one argv set. Adjacent literals join into one item, and splitting them
    // ends a hex escape so a following hex letter such as b is not taken into it. The empty item
    // produces two zero bytes in a row.
    const std::vector<std::vector<std::string>> sets = {
        {"xres=800", "yres=600", "windowtitle=My Game"},
        {"windowtitle=\"Quoted Title\"", "nowinborder", "fps=30"},
        {"hs=20480", "hsros=64", "nex", "maxheap=1", "dlpth=/tmp/logs"},
        {"a=1\x95"
         "b=2\x95"
         "c",
         "addsearchpath=p1", "addsearchpath=p2"},
        {"path=/d/\xC3\x95/\xE7\x95\x8C\xE2\x80\xA2"
         "mt=100",
         "rsws=131072", "rswa=256", "rsmsr=2048"},
        {"maxtasks=-1", "rcfa=99999999", "mofa=0", "", "title=\"open"},
    };
    int n = 0;
    for (const auto& set : sets)
    {
        std::string bytes;
        // Zero bytes go only between items, so {"x", "y"} becomes the 3 bytes x, 0, y.
        for (size_t i = 0; i < set.size(); ++i)
            bytes += (i ? std::string(1, '\0') : std::string()) + set[i];
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        // A seed whose file cannot be opened is skipped silently; its number is still used up, and
        // the program still returns 0.
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
