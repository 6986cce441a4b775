// contentc: builds the game's data files from the text sources under content/.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FontSource.h"
#include "GlyphCompiler.h"
#include "Manifest.h"
#include "ModelCompiler.h"
#include "SoundSource.h"
#include "TextureSource.h"
#include "WordSource.h"
#include "OutputFile.h"
#include "writers/PackageBuilder.h"
#include "kernel/qkNameHash.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
// Prints every accepted command form and returns 2, which main passes on as the exit status for a
// command line it cannot match, kept apart from 1 for a failed build.
int Usage()
{
    fprintf(stderr, "usage: contentc build <manifest> <out folder>\n"
                    "       contentc world [--text] <source.world> <name> <out folder>\n"
                    "       contentc text [--gamedata] <source.tsv> <name> <out folder>\n"
                    "       contentc tex <source.png|source.svg|source.fill> <name> <out folder>\n"
                    "       contentc font <source.ttf> <pixels> <name> <out folder>\n"
                    "       contentc model <source.model> <name> <out folder>\n"
                    "       contentc glyphs <source.glyphs> <name> <out folder>\n"
                    "       contentc sound <source.sound> <name> <out folder>\n"
                    "       contentc words <source.txt> <table name> <out folder>\n"
                    "       contentc pak <out.pc> <file>...\n");
    return 2;
}

// Prints the fault's text and returns 1, the exit status for any build step that fails.
int Report(const SourceError& error)
{
    fprintf(stderr, "%s\n", error.Text().c_str());
    return 1;
}

// A package of the files as DATA entries, each named by the hash of its file name.
int Pak(const std::string& out, const std::vector<std::string>& files)
{
    PackageBuilder package(16);
    for (const std::string& path : files)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return Report({path, 0, "cannot read the file"});
        // The extra parentheses round the first iterator keep the statement from parsing as a
        // function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only the file name, without its folders, is hashed, so "a/x.bin" and "b/x.bin" give
        // entries with the same name.
        const std::string name = std::filesystem::path(path).filename().string();
        package.Add(qkNameHash(name.c_str()), "DATA", std::move(bytes), true);
    }
    if (!WriteOutputFile(out, package.Build()))
        return Report({out, 0, "could not write the package"});
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The program's own name is dropped, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    // Held by value, because erasing the first element below moves the next argument into its
    // slot.
    const std::string command = args[0];
    args.erase(args.begin());
    SourceError error;
    // Each command matches only with its exact argument count; any other count falls through to
    // Usage at the end.
    if (command == "build" && args.size() == 2)
        return BuildManifest(args[0], args[1], &error) ? 0 : Report(error);
    if (command == "world")
    {
        // "--text" is recognised only directly after "world"; once it is removed, exactly three
        // arguments must remain.
        const bool text = !args.empty() && args[0] == "--text";
        if (text)
            args.erase(args.begin());
        if (args.size() != 3)
            return Usage();
        return BuildWorld(args[0], args[1], args[2], text, &error) ? 0 : Report(error);
    }
    // The four-argument "--gamedata" form is tested before the three-argument form, so a
    // three-argument call never takes the game-data path.
    if (command == "text" && args.size() == 4 && args[0] == "--gamedata")
        return BuildGameDataText(args[1], args[2], args[3], &error) ? 0 : Report(error);
    if (command == "text" && args.size() == 3)
        return BuildText(args[0], args[1], args[2], args[2], &error) ? 0 : Report(error);
    if (command == "tex" && args.size() == 3)
        return BuildTexture(args[0], args[1], args[2], &error) ? 0 : Report(error);
    if (command == "model" && args.size() == 3)
        return BuildModel(args[0], args[1], args[2], &error) ? 0 : Report(error);
    if (command == "glyphs" && args.size() == 3)
        return BuildGlyphs(args[0], args[1], args[2], &error) ? 0 : Report(error);
    if (command == "sound" && args.size() == 3)
        return BuildSounds(args[0], args[1], args[2], &error) ? 0 : Report(error);
    if (command == "words" && args.size() == 3)
        return BuildWords(args[0], args[1], args[2], &error) ? 0 : Report(error);
    // The pixel size is parsed in base 10 and capped before narrowing: "32" gives 32, "999999"
    // gives 100000, and text that is not a number gives 0.
    if (command == "font" && args.size() == 4)
        return BuildFont(args[0], static_cast<uint32_t>(std::min<unsigned long>(std::strtoul(args[1].c_str(), nullptr, 10), 100000)), args[2], args[3],
                         &error)
                   ? 0
                   : Report(error);
    // Needs the output path and at least one input file.
    if (command == "pak" && args.size() >= 2)
        return Pak(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    return Usage();
}
