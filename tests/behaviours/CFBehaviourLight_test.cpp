// The engine light's settings from world files and entity classes: flags, colour, intensity, the node
// bounds each light type gives, its engine object and the stream kept in step.
#include <gtest/gtest.h>

#include <vector>

#include "../support/TokenWriter.h"
#include "behaviours/CFBehaviourLight.h"
#include "kernel/qkNameHash.h"
#include "world/BehaviourBlock.h"
#include "world/CFWorldNode.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"

namespace
{
// Mirrors the stored light record in the order Loaded writes it: five switches, group hash,
// colour, type, the type's floats, and a projector switch that is followed by two floats when
// nonzero.
struct LightRecord
{
    int switches[5];
    uint32_t group;
    int red, green, blue;
    int type;
    std::vector<float> values;
    int projector = 0;
};

class LightBehaviourTest : public SectorWorld
{
  protected:
    // The sector world is torn down before the behaviours collected in made are deleted.
    void TearDown() override
    {
        SectorWorld::TearDown();
        for (CFBehaviour* b : made)
            delete b;
        made.clear();
    }

    CFBehaviourLight* Loaded(const LightRecord& r, TokenWriter::Form form = TokenWriter::Binary,
                             uint32_t nodeState = 0)
    {
        // The node is linked under root, and nodeState is ORed into its state flags before the
        // light loads.
        CFWorldNode* node = MakeNode("light");
        node->LinkAsSibling(root, nullptr);
        node->StateFlags() |= nodeState;
        TokenWriter w(form);
        for (int s : r.switches)
            w.Int(s);
        w.Hex(r.group).Int(r.red).Int(r.green).Int(r.blue).Int(r.type);
        for (float v : r.values)
            w.Float(v);
        w.Int(r.projector);
        if (r.projector)
            w.Float(1.0f).Float(2.0f);
        // Sentinel after the record: reading it back proves Load consumed exactly the record, no
        // more and no less.
        w.Int(0x4242);
        // The binary token flag is passed only for binary form; text form goes through the same
        // Load.
        TokenStream s(world, w.Bytes().data(), w.Size(), form == TokenWriter::Binary ? TOKEN_BINARY : 0);
        auto* light = new CFBehaviourLight(node);
        made.push_back(light);
        // The light is added to the node's behaviour list before Load runs.
        node->Behaviours().AddBehaviour(light);
        light->Load(&s);
        EXPECT_EQ(s.ReadInt(), 0x4242) << "the whole record is read";
        return light;
    }

    // Radius and box are read from the node's slot in the shared node data; Box gives null when
    // there is no box array.
    static float Radius(CFBehaviour* b) { return b->node->data->radius[b->node->slot]; }
    static const NodeBox* Box(CFBehaviour* b)
    {
        return b->node->data->box ? &b->node->data->box[b->node->slot] : nullptr;
    }

    std::vector<CFBehaviour*> made;
};
} // namespace

TEST_F(LightBehaviourTest, LoadedTypesSetRadiusAndBox)
{
    const struct
    {
        int type;
        std::vector<float> values;
        float radius;
        float boxMin[3], boxMax[3];
    } cases[] = {
        {2,
         {0.0f},
         16666.666f,
         {-16666.666f, -16666.666f, -16666.666f},
         {16666.666f, 16666.666f, 16666.666f}},
        {2,
         {0.5f},
         3.3333332f,
         {-3.3333332f, -3.3333332f, -3.3333332f},
         {3.3333332f, 3.3333332f, 3.3333332f}},
        {1,
         {7.0f, 0.0f},
         999999995904.0f,
         {-999999995904.0f, -999999995904.0f, -999999995904.0f},
         {999999995904.0f, 999999995904.0f, 999999995904.0f}},
        {1, {7.0f, 25.0f}, 25.0f, {-25, -25, -25}, {25, 25, 25}},
        // Type 3: z from 0 to 2 / f, x and y by the fast sine of half the angle.
        {3, {0.5f, 0.0f, 9.0f}, 4.0f, {0, 0, 0}, {0, 0, 4}},
    };
    // Every case runs in both binary and text form, so both readers must give the same bounds.
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.type);
            // The group is 0x1234 and the colour is 10, 20, 30; only the type and its floats vary.
            LightRecord r = {{0, 0, 0, 0, 0}, 0x1234, 10, 20, 30, c.type, c.values};
            CFBehaviourLight* light = Loaded(r, form);
            EXPECT_EQ(light->lightType, uint32_t(c.type));
            EXPECT_FLOAT_EQ(Radius(light), c.radius);
            const NodeBox* box = Box(light);
            ASSERT_NE(box, nullptr);
            const float mins[3] = {box->min.x, box->min.y, box->min.z};
            const float maxs[3] = {box->max.x, box->max.y, box->max.z};
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_FLOAT_EQ(mins[k], c.boxMin[k]) << k;
                EXPECT_FLOAT_EQ(maxs[k], c.boxMax[k]) << k;
            }
        }
}

TEST_F(LightBehaviourTest, FixedBoundsAreLeftAlone)
{
    LightRecord r = {{0, 0, 0, 0, 0}, 0, 1, 1, 1, 2, {0.5f}};
    CFWorldNode* probe = MakeNode("probe");
    // A probe node made beforehand shows the default radius that a fresh node has.
    const float before = probe->data->radius[probe->slot];
    CFBehaviourLight* light = Loaded(r, TokenWriter::Binary, LIGHT_NODE_FIXED_BOUNDS);
    EXPECT_EQ(Radius(light), before);
}

TEST_F(LightBehaviourTest, FlagsColourIntensityAndShadowSettings)
{
    // Switch i sets flag bit 1 << i, so {0,1,1,0,1} gives 0x2|0x4|0x10 = 0x16. inverse is 1 over
    // the largest channel: 255 gives 1/255, and 10/200/30 gives 1/200.
    const struct
    {
        int switches[5];
        int red, green, blue;
        uint32_t flags;
        float inverse;
        bool shadowSettings;
    } cases[] = {
        {{1, 0, 0, 0, 0}, 255, 255, 255, 0x1, 1.0f / 255.0f, false},
        {{0, 1, 1, 0, 1}, 10, 200, 30, 0x16, 1.0f / 200.0f, true},
        {{0, 0, 0, 1, 0}, 0, 0, 0, 0x8, 1.0f, false}, // black: divided by 1
    };
    for (const auto& c : cases)
    {
        LightRecord r = {{c.switches[0], c.switches[1], c.switches[2], c.switches[3], c.switches[4]},
                         0xabcdef01,
                         c.red,
                         c.green,
                         c.blue,
                         2,
                         {1.0f}};
        CFBehaviourLight* light = Loaded(r);
        EXPECT_EQ(light->lightFlags, c.flags);
        EXPECT_EQ(light->groupHash, 0xabcdef01u);
        EXPECT_EQ(light->red, c.red);
        EXPECT_EQ(light->colour[0].value, float(c.red));
        EXPECT_EQ(light->colour[1].value, float(c.green));
        EXPECT_EQ(light->colour[2].value, float(c.blue));
        EXPECT_FLOAT_EQ(light->inverseIntensity, c.inverse);
        ASSERT_NE(light->lightObject, nullptr);
        // Only the case with the fifth switch set (flag 0x10) gets shadow filter 4,4 and bias
        // 0.96; the others keep bias 0.
        if (c.shadowSettings)
        {
            EXPECT_EQ(light->lightObject->shadowFilter[0], 4);
            EXPECT_EQ(light->lightObject->shadowFilter[1], 4);
            EXPECT_FLOAT_EQ(light->lightObject->shadowBias, 0.96f);
        }
        else
            EXPECT_EQ(light->lightObject->shadowBias, 0.0f);
    }
}

TEST_F(LightBehaviourTest, ZeroBrightnessGivesTheLargestInverse)
{
    CFWorldNode* node = MakeNode("dark");
    CFBehaviourLight light(node);
    // With brightness 0, ApplySettings sets inverseIntensity to 1000.
    light.brightness.value = 0.0f;
    CFLightSettings s;
    s.red = 255;
    s.type = 2;
    s.values[0] = 1.0f;
    light.ApplySettings(s);
    EXPECT_EQ(light.inverseIntensity, 1000.0f);
}

TEST_F(LightBehaviourTest, ClassSettingsSetTypeOneRadiusOnly)
{
    const struct
    {
        float range;
        float radius;
    } cases[] = {{0.0f, 3.4028235e38f}, {40.0f, 40.0f}};
    for (const auto& c : cases)
    {
        CFWorldNode* node = MakeNode("classed");
        NodeBox* box = node->data->box ? &node->data->box[node->slot] : nullptr;
        ASSERT_NE(box, nullptr);
        // The box is preset so the test can show that class settings change the radius but not the
        // box.
        box->min = {-1, -2, -3, 1};
        box->max = {1, 2, 3, 1};
        CFBehaviourLight light(node);
        CFLightSettings s;
        s.flags = 0xFF; // only the five data bits are taken
        s.type = 1;
        s.values[0] = 3.0f;
        // For type 1 the second value is the range: 0 gives radius 3.4028235e38, and 40 gives 40.
        s.values[1] = c.range;
        s.extra = 9;
        light.ApplySettings(s);
        EXPECT_EQ(light.lightFlags, 0x1Fu);
        EXPECT_EQ(light.extraByte, 9);
        EXPECT_EQ(node->data->radius[node->slot], c.radius);
        EXPECT_EQ(box->min.y, -2.0f) << "the box is kept";
        EXPECT_EQ(box->max.z, 3.0f);
    }
}

TEST_F(LightBehaviourTest, UnknownTypeIsRefusedWithoutBounds)
{
    // Type 7 has no floats, and the record ends after the type.
    LightRecord r = {{0, 0, 0, 0, 0}, 0, 1, 1, 1, 7, {}};
    CFWorldNode* node = MakeNode("odd");
    (void)node;
    TokenWriter w(TokenWriter::Binary);
    for (int s : r.switches)
        w.Int(s);
    w.Hex(0).Int(1).Int(1).Int(1).Int(7);
    TokenStream s(world, w.Bytes().data(), w.Size(), TOKEN_BINARY);
    CFBehaviourLight light(node);
    light.Load(&s);
    // The refused type leaves lightType at 0 and creates no engine object.
    EXPECT_EQ(light.lightType, 0u);
    EXPECT_EQ(light.lightObject, nullptr);
}

TEST_F(LightBehaviourTest, ProjectorSwitchReadsItsTwoFloats)
{
    // No projector class is registered here: the record is still read whole.
    LightRecord r = {{0, 0, 0, 0, 0}, 0, 1, 1, 1, 2, {1.0f}, 1};
    // The sentinel check inside Loaded shows the two projector floats were consumed.
    CFBehaviourLight* light = Loaded(r);
    // IsA answers for the light's own name hash and for its base class's.
    EXPECT_TRUE(light->IsA(qkNameHash("CFBehaviourLight")));
    EXPECT_TRUE(light->IsA(qkNameHash("CFBehaviour")));
}
