// contentc refuses sources that would build data the game cannot use, naming what is wrong: a game text
// index that would make a table of many megabytes, a model no package holds, a script value outside the
// range its table gives. A world's texture no package holds is only warned of.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ClassParams.h"
#include "ModelCompiler.h"
#include "OutputFile.h"
#include "TextTable.h"
#include "WorldCompiler.h"
#include "WorldSource.h"
#include "kernel/qkNameHash.h"
#include "writers/PackageBuilder.h"

namespace
{
std::vector<TextTableRow> RowsWithKey(const std::string& key)
{
    TextTableRow row;
    row.line = 3;
    row.keyText = key;
    row.texts[0] = row.texts[1] = u"text";
    return {row};
}

BundleEntry BuiltEntry(const char* name, const char* tag)
{
    BundleEntry e;
    e.nameHash = qkNameHash(name);
    std::memcpy(&e.tag, tag, 4);
    e.data = {1};
    return e;
}
} // namespace

TEST(ContentcRefusals, AGameTextIndexBeyondTheTableLimitIsRefused)
{
    std::vector<TextTableRow> indexed;
    SourceError error;
    ASSERT_TRUE(IndexTextRows("t.tsv", RowsWithKey(std::to_string(kGameTextIndexLimit)), &indexed, &error));
    EXPECT_EQ(indexed.size(), size_t(kGameTextIndexLimit) + 1);
    for (const char* key : {"4096", "16777215", "99999999"})
    {
        SCOPED_TRACE(key);
        EXPECT_FALSE(IndexTextRows("t.tsv", RowsWithKey(key), &indexed, &error));
        EXPECT_EQ(error.Text(), "t.tsv:3: key '" + std::string(key) + "' must be a text index 0..4095");
    }
}

TEST(ContentcRefusals, AModelNoPackageHoldsIsRefusedAndATextureIsWarnedOf)
{
    // Built packages: a model and a texture each under its own name, and a sector bundle holding both kinds.
    const std::map<std::string, std::vector<BundleEntry>> built = {
        {"m_box", {BuiltEntry("m_box", "ACTR")}},
        {"tex", {BuiltEntry("tex", "TEXR")}},
        {"kit", {BuiltEntry("m_kit", "ACTR"), BuiltEntry("tex_kit", "TEXR")}},
        {"wrongkind", {BuiltEntry("wrongkind", "TEXR")}},
    };
    const BundleReader reader = [&built](const std::string& name, std::vector<BundleEntry>* entries)
    {
        const auto at = built.find(name);
        if (at == built.end())
            return false;
        *entries = at->second;
        return true;
    };
    const char* const overlay = "    node textureoverlay T position=0,0,0 size=10,10 texture=";
    struct Case
    {
        std::string source;
        const char* message; // "" when built
        const char* warning; // "" when built without one
    };
    const Case cases[] = {
        {"sector World\n  dummy root\n    node prop P model=m_box shared=1\n", "", ""},
        {"sector World bundle=kit\n  dummy root\n    node prop P model=m_kit shared=1\n", "", ""},
        {"sector World\n  dummy root\n" + std::string(overlay) + "tex\n", "", ""},
        {"sector World bundle=kit\n  dummy root\n" + std::string(overlay) + "tex_kit\n", "", ""},
        {"sector World\n  dummy root\n    node prop P model=m_missing shared=1\n",
         "w.world:3: model 'm_missing' is not built: no package before this world holds it", ""},
        // A texture binds from any loaded package, which may be another world's or another content
        // folder's: built, with a warning at the name's first line.
        {"sector World\n  dummy root\n" + std::string(overlay) + "tex_missing\n" +
             "    node textureoverlay U size=10,10 texture=tex_missing\n",
         "",
         "w.world:3: texture 'tex_missing' is in no package built before this world: it shows only if a "
         "package loaded at run time holds it"},
        // A package of that name that holds a model, not a texture.
        {"sector World\n  dummy root\n    node prop P model=m_box shared=1\n" + std::string(overlay) +
             "m_box\n",
         "",
         "w.world:4: texture 'm_box' is in no package built before this world: it shows only if a package "
         "loaded at run time holds it"},
        // A package of that name that holds no model of it.
        {"sector World\n  dummy root\n    node prop P model=wrongkind shared=1\n",
         "w.world:3: model 'wrongkind' is not built: no package before this world holds it", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        WorldSource world;
        SourceError error;
        ASSERT_TRUE(ReadWorldSource("w.world", c.source, &world, &error)) << error.Text();
        std::vector<CompiledFile> files;
        std::vector<SourceError> warnings;
        EXPECT_EQ(CompileWorld(world, "w", false, "w.world", reader, &files, &error, &warnings),
                  c.message[0] == 0);
        if (c.message[0])
            EXPECT_EQ(error.Text(), c.message);
        std::string warned;
        for (const SourceError& w : warnings)
            warned += w.Text();
        EXPECT_EQ(warned, c.warning);
    }
}

TEST(ContentcRefusals, AScriptValueOutsideItsTableRangeIsRefused)
{
    struct Case
    {
        std::vector<std::string> words;
        bool condition;
        const char* why; // "" when accepted
    };
    const Case cases[] = {
        {{"korvo_set_mini_game_level", "m_level=1"}, false, ""},
        {{"korvo_set_mini_game_level", "m_level=20"}, false, ""},
        {{"korvo_set_mini_game_level", "m_level=-2147483648"}, false,
         "parameter 'level' of 'korvo_set_mini_game_level' is -2147483648; it wants 1 to 20"},
        {{"korvo_set_mini_game_level", "21"}, false,
         "parameter 'level' of 'korvo_set_mini_game_level' is 21; it wants 1 to 20"},
        {{"korvo_game_level_is", "m_level=0"}, true,
         "parameter 'level' of 'korvo_game_level_is' is 0; it wants 1 to 20"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.words[1]);
        SourceCall call;
        std::string why;
        EXPECT_EQ(ParseCall(c.words, c.condition, &call, &why), c.why[0] == 0) << why;
        if (c.why[0])
            EXPECT_EQ(why, c.why);
    }
}

TEST(ContentcRefusals, AModelWhoseTextureIsNotBuiltIsRefused)
{
    std::string root = (std::filesystem::temp_directory_path() / "contentc-modeltex-XXXXXX").string();
    ASSERT_NE(mkdtemp(root.data()), nullptr);
    ASSERT_TRUE(WriteOutputFile(root + "/tex_here.pc", PackageBuilder(16).Add(qkNameHash("tex_here"), "TEXR", {1}).Build()));
    // A package of the name that holds something else is no texture either.
    ASSERT_TRUE(WriteOutputFile(root + "/not_tex.pc", PackageBuilder(16).Add(qkNameHash("not_tex"), "DATA", {1}).Build()));
    struct Case
    {
        const char* texture;
        const char* message; // "" when built
    };
    const Case cases[] = {
        {"tex_here", ""},
        {"tex_missing", "texture 'tex_missing' is not built: no package before this model holds it"},
        {"not_tex", "texture 'not_tex' is not built: no package before this model holds it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.texture);
        const std::string source = root + "/m.model";
        std::ofstream(source) << "material mat_m shader=textured texture=" << c.texture
                              << "\nmodel quad size=10,10 material=mat_m\n";
        SourceError error;
        EXPECT_EQ(BuildModel(source, "m", root, &error), c.message[0] == 0);
        if (c.message[0])
            EXPECT_EQ(error.Text(), source + ":1: " + c.message);
    }
    std::filesystem::remove_all(root);
}
