// The light actions: which value each writes into which kind of light's data, their defaults, and the
// light's packed colour and constants after its next update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "kernel/qkNameHash.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/stock/StockTables.h"
#include "render/lighting/LightActions.h"
#include "render/lighting/LightBehaviours.h"
#include "world/BehaviourBlock.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/SectorTestWorld.h"

namespace lit = tarsktech::lighting;

namespace
{
// Light data with the parameters the actions and the light read, found by hash.
class FakeLightData : public CFEntityClass
{
  public:
    // Takes its class hash from the given name and starts each of the eleven listed float hashes
    // at 0, so a test can check that a write changed exactly one of them and left the rest at 0.
    explicit FakeLightData(const char* className)
    {
        classHash = qkNameHash(className);
        for (uint32_t h : {0x977b3fd7u, 0xdaea3792u, 0x4013663du, 0xfe900dfdu, 0x97e59a2cu, 0x56bae418u,
                           0xe3af3c68u, 0x30800edcu, 0xf7b20624u, 0xe2c88237u, 0xd0e827bdu})
            floats[h] = 0.0f;
    }
    // Answers yes for the same two class hashes whatever classHash holds, so every instance counts
    // as a light and a conventional light whichever name it was built with.
    int IsA(uint32_t hash) override
    {
        return hash == qkNameHash("ec_stock_Light") || hash == qkNameHash("ec_stock_Conventional_Light");
    }
    // Reports every found parameter as 4 bytes with all mask bits set; value points straight into
    // this object, so anything written through the returned param lands in colour or in the floats
    // map.
    int FindParam(uint32_t hash, ReflectedParam* out) override
    {
        *out = ReflectedParam{};
        out->nameHash = hash;
        out->sizeAlign = 4 | 4u << 16;
        out->bitMask = 0xFFFFFFFFu;
        // The colour hash is answered before the map lookup and points at the four colour bytes,
        // so colour writes can be checked byte by byte.
        if (hash == 0x30eddda8u)
        {
            out->value = colour;
            return 1;
        }
        auto it = floats.find(hash);
        // Any hash that is neither the colour nor one of the eleven floats is reported as absent
        // with 0.
        if (it == floats.end())
            return 0;
        out->value = &it->second;
        return 1;
    }
    // Reads through operator[], so asking for an unlisted hash inserts it as 0 instead of failing.
    float F(uint32_t hash) { return floats[hash]; }

    // Alpha starts at 99, an odd value, so a colour write that also touched the fourth byte would
    // show.
    uint8_t colour[4] = {1, 2, 3, 99};
    std::map<uint32_t, float> floats;
};

// Finds a stock action record by exact name; the scan starts at index 1, so entry 0 is never
// returned, and an unknown name gives nullptr.
const ActionTableRecord* LightRecord(const char* name)
{
    uint32_t count = 0;
    ActionTableRecord* table = StockActionTable(&count);
    for (uint32_t i = 1; i < count; ++i)
        if (table[i].name && std::strcmp(table[i].name, name) == 0)
            return &table[i];
    return nullptr;
}
} // namespace

// Writing 10, 20, 30, 40 changes bytes 0 to 2 but keeps the stored alpha 99; the light object then
// packs them as 0x0A141E under alpha 0xFF, giving 0xFF0A141E.
TEST(LightActions, ColourKeepsAlpha)
{
    FakeLightData point("ec_stock_Point_Light");
    const uint8_t colour[4] = {10, 20, 30, 40};
    ASSERT_TRUE(StockWriteLightColour({&point, kStockLightPoint}, colour));
    EXPECT_EQ(point.colour[0], 10);
    EXPECT_EQ(point.colour[2], 30);
    EXPECT_EQ(point.colour[3], 99);
    void* storage = nullptr;
    lit::LightRenderObject* o = lit::BuildLightObject(lit::LIGHT_KIND_POINT, lit::LightData(), 0, &storage);
    ASSERT_NE(o, nullptr);
    // The object was built from default data, so the written colour reaches it only through this
    // update.
    lit::UpdateLightObject(o, lit::ReadLightData(&point));
    EXPECT_EQ(o->colour, 0xFF0A141Eu);
    // Every BuildLightObject here is paired with a release of the block it returned through
    // storage.
    lit::ReleaseLightStorage(o, storage);
    // A light without the parameter: nothing written.
    EXPECT_FALSE(StockWriteLightColour({nullptr, kStockLightOther}, colour));
}

TEST(LightActions, FloatsLandInTheKindsOwnPlaces)
{
    const struct
    {
        const char* cls;
        StockLightDataKind kind;
        uint32_t which;
        uint32_t written; // 0: nothing
    } cases[] = {
        {"ec_stock_Point_Light", kStockLightPoint, 0, 0x977b3fd7},
        {"ec_stock_Point_Light", kStockLightPoint, 1, 0xdaea3792},
        {"ec_stock_Point_Light", kStockLightPoint, 2, 0x4013663d},
        {"ec_stock_Spot_Light", kStockLightSpot, 0, 0xfe900dfd},
        {"ec_stock_Spot_Light", kStockLightSpot, 1, 0x97e59a2c},
        {"ec_stock_Spot_Light", kStockLightSpot, 2, 0x56bae418},
        // A directional light keeps its full-screen flag, extent and range: untouched.
        {"ec_stock_Dir_Light", kStockLightOther, 0, 0},
        {"ec_stock_Dir_Light", kStockLightOther, 2, 0},
    };
    for (const auto& c : cases)
    {
        FakeLightData d(c.cls);
        // The write must report success exactly when some hash was expected to change.
        EXPECT_EQ(StockWriteLightFloat({&d, c.kind}, c.which, 7.5f), c.written != 0) << c.cls << c.which;
        // Checks all eleven floats, so a value that also landed in a wrong slot is caught.
        for (auto& [hash, value] : d.floats)
            EXPECT_EQ(value, hash == c.written ? 7.5f : 0.0f) << c.cls << " " << c.which << " " << hash;
    }
}

// The written values sit in the data until an object reads them: the data keeps 2.0 as given,
// while the spot object built afterwards holds baseRadius 12 from index 0 and falloffPower 8 for
// that 2.
TEST(LightActions, ValuesTakeEffectAtTheNextUpdate)
{
    FakeLightData spot("ec_stock_Spot_Light");
    const StockLightData light = {&spot, kStockLightSpot};
    StockWriteLightFloat(light, 0, 12.0f);
    StockWriteLightFloat(light, 2, 90.0f);
    StockWriteLightFloat(light, 1, 2.0f);
    EXPECT_EQ(spot.F(0x97e59a2c), 2.0f) << "stored as given";
    void* storage = nullptr;
    lit::LightRenderObject* o = lit::BuildLightObject(lit::LIGHT_KIND_SPOT, lit::LightData(), 0, &storage);
    ASSERT_NE(o, nullptr);
    lit::UpdateLightObject(o, lit::ReadLightData(&spot));
    auto* s = static_cast<lit::SpotLightObject*>(o);
    EXPECT_NEAR(s->baseRadius, 12.0f, 1e-4f);
    EXPECT_EQ(s->falloffPower, 8.0f);
    lit::ReleaseLightStorage(o, storage);
}

// For each light action, the record must have a handler and a create, and the created entry must
// expose the node parameter and its own key with the listed default: all four bytes 0xFF for the
// colour, the float otherwise.
TEST(LightActions, RecordsAndDefaults)
{
    const struct
    {
        const char* name;
        uint32_t key;
        float value; // the colour action: white
    } cases[] = {
        {"faFeRenderSetLightColour", 0x30eddda8, 0.0f},
        {"faFeRenderSetPointLightFalloffPower", 0xdaea3792, 1.0f},
        {"faFeRenderSetPointLightRadius", 0x977b3fd7, 100.0f},
        {"faFeRenderSetSpotLightDistFalloff", 0x97e59a2c, 1.0f},
        {"faFeRenderSetSpotLightOuterConeAngle", 0x56bae418, 60.0f},
        {"faFeRenderSetSpotLightRange", 0xfe900dfd, 100.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ActionTableRecord* r = LightRecord(c.name);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->handler, nullptr);
        CFActionListEntry* e = r->create(nullptr);
        ASSERT_NE(e, nullptr);
        ReflectedParam node, value;
        EXPECT_TRUE(e->FindParam(0x8de5e334u, &node));
        ASSERT_TRUE(e->FindParam(c.key, &value));
        // The colour key holds four bytes, so it is compared as one packed 32-bit value rather
        // than as a float.
        if (c.key == 0x30eddda8u)
        {
            uint32_t white = 0;
            std::memcpy(&white, value.Element(), 4);
            EXPECT_EQ(white, 0xFFFFFFFFu);
        }
        else
            EXPECT_EQ(*static_cast<const float*>(value.Element()), c.value);
        // The handler without a context node does nothing.
        r->handler(e);
        // Each entry made by create is released within its own iteration.
        e->Release();
    }
}

// A null node gives null data and kind kStockLightOther, the same pair that makes a colour write
// return false in ColourKeepsAlpha.
TEST(LightActions, NodesWithoutLightsGiveNoData)
{
    const StockLightData none = lit::LightDataOfNode(nullptr);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.kind, kStockLightOther);
}

namespace
{
class LightActionNodeTest : public SectorWorld
{
};
} // namespace

// The first behaviour whose class is a light decides both data and kind: a spot behind a plain
// prop class is found, a directional light ahead of a spot hides the spot and gives
// kStockLightOther, and a node with no light gives null.
TEST_F(LightActionNodeTest, FirstLightBehaviourDecidesTheKind)
{
    FakeLightData spot("ec_stock_Spot_Light");
    FakeLightData dir("ec_stock_Dir_Light");
    CFEntityClass other;
    other.classHash = qkNameHash("WorldNodeProp");
    const struct
    {
        CFEntityClass* classes[2];
        CFEntityClass* found;
        StockLightDataKind kind;
    } cases[] = {
        {{&other, &spot}, &spot, kStockLightSpot},
        {{&dir, &spot}, &dir, kStockLightOther},
        {{&other, nullptr}, nullptr, kStockLightOther},
    };
    for (const auto& c : cases)
    {
        CFWorldNode* node = MakeNode("lit");
        node->LinkAsSibling(root, nullptr);
        CFBehaviour a(node, 1), b(node, 1);
        a.entityClass = c.classes[0];
        // A null second class is replaced by the first, so both behaviours always carry a class
        // and the last row holds two prop behaviours.
        b.entityClass = c.classes[1] ? c.classes[1] : c.classes[0];
        node->Behaviours().AddBehaviour(&a);
        node->Behaviours().AddBehaviour(&b);
        const StockLightData d = lit::LightDataOfNode(node);
        EXPECT_EQ(d.data, c.found);
        EXPECT_EQ(d.kind, c.kind);
        // Both behaviours leave the node and lose their class before a and b are destroyed at the
        // end of the iteration.
        node->Behaviours().RemoveBehaviour(&a);
        node->Behaviours().RemoveBehaviour(&b);
        a.entityClass = b.entityClass = nullptr;
    }
}
