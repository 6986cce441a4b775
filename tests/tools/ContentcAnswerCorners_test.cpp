// The picture answers the pointer picks (the zoo's animals, the instruments, the face parts) carry the
// corner nodes the answer box looks for, "<prop>_TL" and "<prop>_BR", as children in the built worlds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PackageBundle.h"
#include "kernel/qkNameHash.h"

namespace
{
// The binary world file's text tokens in order (a 7 byte, then the text and its terminating zero).
std::vector<std::string> WorldTextTokens(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> tokens;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        if (bytes[i] != 7)
            continue;
        std::string text;
        size_t at = i + 1;
        while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] < 0x7F)
            text.push_back(char(bytes[at++]));
        if (at < bytes.size() && bytes[at] == 0)
        {
            tokens.push_back(text);
            i = at;
        }
    }
    return tokens;
}

bool BuiltWorldTokens(const std::string& world, std::vector<std::string>* tokens)
{
    std::vector<BundleEntry> entries;
    std::string path = KORVO_CONTENT_DIR;
    path.append("/packages/").append(world).append("_fetm.pc");
    if (!ReadPackageEntries(path, &entries))
        return false;
    const uint32_t hash = qkNameHash((world + ".fetm").c_str());
    for (const BundleEntry& e : entries)
        if (e.nameHash == hash)
        {
            *tokens = WorldTextTokens(e.data);
            return true;
        }
    return false;
}

// The names of the node records that follow the prop's own, up to the next prop: its children.
std::vector<std::string> ChildrenOf(const std::vector<std::string>& tokens, const std::string& prop)
{
    std::vector<std::string> children;
    size_t i = 0;
    while (i + 1 < tokens.size() && !(tokens[i] == "prop" && tokens[i + 1] == prop))
        ++i;
    for (i += 2; i + 1 < tokens.size() && tokens[i] != "prop"; ++i)
        if (tokens[i] == "plainnode" || tokens[i] == "dummy")
            children.push_back(tokens[++i]);
    return children;
}
} // namespace

TEST(ContentcAnswerCorners, PictureAnswersCarryTheirCornerNodes)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> worlds = {
        {"ZooCapers",
         {"ZCBALL01", "ZCMONKEY01", "ZCELEPHANT01", "ZCSNAKE01", "ZCLION01", "ZCALLIGATOR01", "ZCPANDA01"}},
        {"Museum",
         {"MUSTRIANGLE01", "MUSPIANO01", "MUSMARACAS01", "MUSDRUM", "MUSGUITAR01", "MUSTRUMPET01", "MUSHARMONICA01",
          "MUSCYMBALS01"}},
        {"ComicBookOld", {}},
    };
    for (const char* part : {"RobotAnswerHead", "RobotAnswerEyes", "RobotAnswerNose", "RobotAnswerMouth",
                             "HumanAnswerHair", "HumanAnswerEyes", "HumanAnswerNose", "HumanAnswerMouth"})
        for (int n = 1; n <= 4; ++n)
            worlds[2].second.push_back(part + std::string("0") + std::to_string(n));
    for (const auto& [world, props] : worlds)
    {
        std::vector<std::string> tokens;
        ASSERT_TRUE(BuiltWorldTokens(world, &tokens)) << world;
        for (const std::string& prop : props)
            EXPECT_EQ(ChildrenOf(tokens, prop), (std::vector<std::string>{prop + "_TL", prop + "_BR"}))
                << world << ": " << prop;
    }
}
