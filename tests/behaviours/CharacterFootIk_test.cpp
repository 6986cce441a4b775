// Foot IK of the characters: which naming scheme a model's bones select, the chains' bone hashes in
// (end, middle, root) order and the root kind; models that fit no scheme get none.
#include "behaviours/CFSimulationObject.h"
#include "behaviours/CharacterFootIk.h"
#include "kernel/qkNameHash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
bool FootIkTestHasBone(const void* user, const char* name)
{
    for (const char* bone : *static_cast<const std::vector<const char*>*>(user))
        if (std::strcmp(bone, name) == 0)
            return true;
    return false;
}
} // namespace

TEST(CharacterFootIk, TheModelsBonesChooseTheScheme)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> bones;
        uint32_t count;
        const char* firstEnd;   // of the first chain
        const char* lastMiddle; // of the last chain
        uint32_t root;
    };
    const Case cases[] = {
        {"paws: four chains, the fixed root kind",
         {"pelvis", "lrearpaw", "lankle", "lknee", "lhip", "lf_foot", "lf_knee", "lf_thigh"},
         4,
         "lrearpaw",
         "relbow",
         kFootIkRootKind},
        {"ankles: two chains, the fixed root kind",
         {"lankle", "lknee", "lhip", "lf_foot"},
         2,
         "lankle",
         "rknee",
         kFootIkRootKind},
        {"feet: two chains, rooted at the pelvis",
         {"lf_foot", "lf_knee", "lf_thigh"},
         2,
         "lf_foot",
         "rt_knee",
         qkNameHash("pelvis")},
        {"a paw or ankle without its knee, a foot without its thigh",
         {"lrearpaw", "lankle", "lhip", "lf_foot", "lf_knee"},
         0,
         nullptr,
         nullptr,
         0},
        {"no scheme", {"lankle", "lknee", "lf_foot", "lf_knee"}, 0, nullptr, nullptr, 0},
        {"no bones", {}, 0, nullptr, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SimFootIkSetup setup;
        setup.count = 9; // whatever was there goes
        EXPECT_EQ(ChooseFootIkChains(&FootIkTestHasBone, &c.bones, &setup), c.count != 0) << c.what;
        EXPECT_EQ(setup.count, c.count) << c.what;
        EXPECT_EQ(setup.root, c.root) << c.what;
        if (!c.count)
            continue;
        EXPECT_EQ(setup.chains[0][0], qkNameHash(c.firstEnd)) << c.what;
        EXPECT_EQ(setup.chains[c.count - 1][1], qkNameHash(c.lastMiddle)) << c.what;
    }
}

TEST(CharacterFootIk, TheChainsRunFromEndToRoot)
{
    const std::vector<const char*> bones = {"lankle", "lknee", "lhip"};
    SimFootIkSetup setup;
    ASSERT_TRUE(ChooseFootIkChains(&FootIkTestHasBone, &bones, &setup));
    const char* expected[2][3] = {{"lankle", "lknee", "lhip"}, {"rankle", "rknee", "rhip"}};
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 3; ++b)
            EXPECT_EQ(setup.chains[c][b], qkNameHash(expected[c][b])) << c << " " << b;
    EXPECT_EQ(setup.chains[2][0], 0u);
    EXPECT_FALSE(SetUpCharacterFootIk(nullptr, nullptr)); // no node, no model
}
