// The deferred light behaviours: list classes, the objects and parts built per kind and data, derived
// constants, type tests and the bounds-tree registration through hiding, showing and the create and
// release phases.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "behaviours/CFBehaviourRoom.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "render/lighting/LightBehaviours.h"
#include "render/lighting/LightingSettings.h"
#include "world/CFWorldNode.h"
#include "world/RoomBoundsTree.h"
#include "world/SectorTestWorld.h"

namespace lit = tarsktech::lighting;

namespace
{
// Counts slots whose user is set, so registrations are checked in the tree itself rather than only
// through boundsId.
uint32_t UsedSlots(const RoomBoundsTree& t)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < t.SlotCount(); ++i)
        n += t.Objects()[i].user != nullptr;
    return n;
}

// Shadow-casting data with six shadow cameras and all six cube-face bits (0x3f); only the filter
// kind and the screen-space flag vary.
lit::LightData Shadowed(uint32_t filterKind, uint8_t screenSpace = 0)
{
    lit::LightData d;
    d.castsShadows = 1;
    d.screenSpace = screenSpace;
    d.shadowFilterKind = filterKind;
    d.shadowCameraCount = 6;
    d.cubeFaceSet = 0x3f;
    return d;
}

// Builds the object on construction and releases its storage in the destructor, so a case that
// stops at a failed ASSERT still frees its block.
struct BuiltLight
{
    lit::LightRenderObject* object = nullptr;
    void* storage = nullptr;
    BuiltLight(uint8_t kind, const lit::LightData& d, uint16_t mode)
    {
        object = lit::BuildLightObject(kind, d, mode, &storage);
    }
    ~BuiltLight() { lit::ReleaseLightStorage(object, storage); }
    // Casts to the shadowed object type of the kind to reach its shadow part; spot is the default
    // branch, and an object whose shadowPart is unset gives nullptr without any cast.
    lit::LightShadowPart* Shadow() const
    {
        switch (object->kindCode)
        {
        case lit::LIGHT_KIND_DIR:
            return object->shadowPart ? static_cast<lit::ShadowedDirLightObject*>(object)->shadow : nullptr;
        case lit::LIGHT_KIND_POINT:
            return object->shadowPart ? static_cast<lit::ShadowedPointLightObject*>(object)->shadow : nullptr;
        default:
            return object->shadowPart ? static_cast<lit::ShadowedSpotLightObject*>(object)->shadow : nullptr;
        }
    }
};
} // namespace

// With 3 as the last argument the table gives: casting lights 2 under shadow maps, 1 when screen
// shadows are also on and the light is screen-space, 3 otherwise; a light that casts nothing stays
// 3.
TEST(LightBehaviours, ListClassFromShadowFlagsAndModeFlags)
{
    const struct
    {
        uint8_t casts, screen;
        uint16_t mode;
        uint8_t expected;
    } cases[] = {
        {1, 0, 0, 3},
        {1, 1, lit::LIT_SCREEN_SHADOWS, 3},
        {1, 0, lit::LIT_SHADOW_MAPS, 2},
        {1, 1, lit::LIT_SHADOW_MAPS, 2},
        {1, 1, lit::LIT_SHADOW_MAPS | lit::LIT_SCREEN_SHADOWS, 1},
        {1, 0, lit::LIT_SHADOW_MAPS | lit::LIT_SCREEN_SHADOWS, 2},
        {0, 1, lit::LIT_SHADOW_MAPS | lit::LIT_SCREEN_SHADOWS, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lit::LightListClass(c.casts, c.screen, c.mode, 3), c.expected)
            << int(c.casts) << " " << int(c.screen) << " " << c.mode;
}

// Without LIT_SHADOW_MAPS a spot gets no shadow part; with it, spot and directional parts get 4
// cameras and point parts 6 and a cube, filter kinds 3 and 5 give no filter, and kind 4 is stored
// as filter kind 2.
TEST(LightBehaviours, ShadowedObjectsOnlyWithShadowMapsAndFiltersByKind)
{
    const struct
    {
        uint8_t kind;
        uint32_t filterKind;
        uint16_t mode;
        bool shadowed, filter;
        uint32_t filterUsed;
        uint8_t cameras;
    } cases[] = {
        {lit::LIGHT_KIND_SPOT, 0, 0, false, false, 0, 0},
        {lit::LIGHT_KIND_SPOT, 0, lit::LIT_SHADOW_MAPS, true, true, 0, 4},
        {lit::LIGHT_KIND_DIR, 1, lit::LIT_SHADOW_MAPS, true, true, 1, 4},
        {lit::LIGHT_KIND_DIR, 2, lit::LIT_SHADOW_MAPS, true, true, 2, 4},
        {lit::LIGHT_KIND_DIR, 3, lit::LIT_SHADOW_MAPS, true, false, 0, 4},
        {lit::LIGHT_KIND_DIR, 4, lit::LIT_SHADOW_MAPS, true, true, 2, 4},
        {lit::LIGHT_KIND_POINT, 5, lit::LIT_SHADOW_MAPS, true, false, 0, 6},
        {lit::LIGHT_KIND_POINT, 1, lit::LIT_SHADOW_MAPS, true, true, 1, 6},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " filter " << c.filterKind << " mode " << c.mode);
        // Shadowed asks for six cameras for every kind, so the 4 expected for spot and directional
        // lights comes from the build, not from the data.
        BuiltLight b(c.kind, Shadowed(c.filterKind), c.mode);
        ASSERT_NE(b.object, nullptr);
        EXPECT_EQ(b.object->kindCode, c.kind);
        lit::LightShadowPart* part = b.Shadow();
        EXPECT_EQ(part != nullptr, c.shadowed);
        if (!part)
            continue;
        EXPECT_EQ(part->filter != nullptr, c.filter);
        EXPECT_EQ(part->cameraCount, c.cameras);
        EXPECT_EQ(part->cube, c.kind == lit::LIGHT_KIND_POINT);
        if (part->filter)
        {
            EXPECT_EQ(part->filter->kind, c.filterUsed);
            // Only filters of point lights are expected to use the point variant.
            EXPECT_EQ(part->filter->pointVariant, c.kind == lit::LIGHT_KIND_POINT);
        }
    }
}

// Each row gives data flags and the drawFlags and option byte they must produce; for example a
// point light with decal 1 and blend 1 gives drawFlags 0x80, and a full-screen directional light
// gives 0x01 with option 0x4.
TEST(LightBehaviours, DrawFlagsAndOptionsFromData)
{
    const struct
    {
        uint8_t kind;
        uint8_t decal, group, clip, fullScreen;
        uint32_t blend;
        uint8_t drawFlags, optionByte;
    } cases[] = {
        {lit::LIGHT_KIND_POINT, 0, 0, 0, 0, 0, 0x01, 0},   {lit::LIGHT_KIND_POINT, 1, 0, 0, 0, 1, 0x80, 0},
        {lit::LIGHT_KIND_SPOT, 0, 0x3f, 0, 0, 2, 0x7e, 0}, {lit::LIGHT_KIND_SPOT, 0, 5, 1, 0, 7, 0x15, 0x1},
        {lit::LIGHT_KIND_DIR, 0, 0, 0, 1, 0, 0x01, 0x4},   {lit::LIGHT_KIND_DIR, 1, 1, 1, 1, 2, 0x86, 0x5},
    };
    for (const auto& c : cases)
    {
        lit::LightData d;
        d.decalLight = c.decal;
        d.lightGroup = c.group;
        d.clipPlanes = c.clip;
        d.fullScreen = c.fullScreen;
        d.blend = c.blend;
        BuiltLight b(c.kind, d, 0);
        ASSERT_NE(b.object, nullptr);
        EXPECT_EQ(b.object->drawFlags, c.drawFlags) << int(c.kind) << " blend " << c.blend;
        EXPECT_EQ(b.object->OptionByte(), c.optionByte);
        // Every row expects the same layer mask 0x0fff whatever the data.
        EXPECT_EQ(b.object->layerMask, 0x0fff);
        // Only directional objects carry fullScreenQuad, and it must follow the data's full-screen
        // flag.
        if (c.kind == lit::LIGHT_KIND_DIR)
            EXPECT_EQ(static_cast<lit::DirLightObject*>(b.object)->fullScreenQuad, c.fullScreen != 0);
    }
}

// One data set feeds all three kinds, and each block checks the values its kind derives from it.
TEST(LightBehaviours, ConstantsPerKind)
{
    lit::LightData d;
    d.colour[0] = 10;
    d.colour[1] = 20;
    d.colour[2] = 30;
    d.colour[3] = 40;
    d.intensity = 2.0f;
    d.coefficientA = 0.25f;
    d.coefficientB = 0.75f;
    d.range = 10.0f;
    d.outerConeAngle = 90.0f;
    d.innerConeFraction = 0.5f;
    d.volumeScale = 1.5f;
    d.coneRadiusScale = 2.0f;
    d.radius = 4.0f;
    d.extentX = 3.0f;
    d.extentY = 5.0f;
    {
        BuiltLight spot(lit::LIGHT_KIND_SPOT, d, 0);
        const struct
        {
            float distanceFalloff, falloff;
        } falloffs[] = {{2.0f, 8.0f}, {1.0f, 1.0f}, {0.5f, 0.5f}, {3.0f, 27.0f}};
        // Every update re-derives falloffPower from distanceFalloff: 2 gives 8, 1 gives 1, 0.5
        // gives 0.5 and 3 gives 27.
        for (const auto& f : falloffs)
        {
            d.distanceFalloff = f.distanceFalloff;
            lit::UpdateLightObject(spot.object, d);
            auto* s = static_cast<lit::SpotLightObject*>(spot.object);
            EXPECT_FLOAT_EQ(s->falloffPower, f.falloff);
        }
        auto* s = static_cast<lit::SpotLightObject*>(spot.object);
        // Range 10 and outer angle 90 give baseRadius 10 and cosHalfOuter cos 45 degrees, about
        // 0.7071; innerRadius 4.1421 equals 10 times tan 22.5 degrees, the half-angle scaled by
        // innerConeFraction 0.5, and coneFactor is 1 over (cos 22.5 degrees minus 0.7071), about
        // 4.61.
        EXPECT_NEAR(s->baseRadius, 10.0f, 1e-4f);
        EXPECT_NEAR(s->innerRadius, 4.1421356f, 1e-4f);
        EXPECT_NEAR(s->cosHalfOuter, 0.70710677f, 1e-5f);
        EXPECT_FLOAT_EQ(s->inverseRange, 0.1f);
        EXPECT_NEAR(s->coneFactor, 1.0f / (std::cos(0.39269908f) - 0.70710677f), 1e-3f);
        // volumeLength 15 is range 10 times volumeScale 1.5.
        EXPECT_FLOAT_EQ(s->volumeLength, 15.0f);
        EXPECT_NEAR(s->volumeBaseRadius, 30.0f, 1e-3f);
        EXPECT_EQ(s->colour, 0xFF0A141Eu) << "alpha forced to 255";
        EXPECT_EQ(s->intensity, 2.0f);
        EXPECT_EQ(s->coefficientA, 0.25f);
    }
    {
        // The point object is built before falloffPower is set, so 2 reaches it only through the
        // update; radius 4 gives inverseRadius 0.25 and, times volumeScale 1.5, volumeRadius 6.
        BuiltLight point(lit::LIGHT_KIND_POINT, d, 0);
        d.falloffPower = 2.0f;
        lit::UpdateLightObject(point.object, d);
        auto* p = static_cast<lit::PointLightObject*>(point.object);
        EXPECT_EQ(p->falloffPower, 8.0f);
        EXPECT_EQ(p->inverseRadius, 0.25f);
        EXPECT_EQ(p->volumeRadius, 6.0f);
        EXPECT_EQ(p->coefficientB, 0.75f);
    }
    {
        // Extents take extentX 3, extentY 5 and range 10; scales[2] takes coefficientB 0.75.
        BuiltLight dir(lit::LIGHT_KIND_DIR, d, 0);
        lit::UpdateLightObject(dir.object, d);
        auto* o = static_cast<lit::DirLightObject*>(dir.object);
        EXPECT_EQ(o->extents[0], 3.0f);
        EXPECT_EQ(o->extents[1], 5.0f);
        EXPECT_EQ(o->extents[2], 10.0f);
        EXPECT_EQ(o->scales[2], 0.75f);
    }
}

// Each constant update bumps the shadow part's refresh count by one, even when the data is
// unchanged.
TEST(LightBehaviours, ShadowPartRefreshesWithEveryConstantUpdate)
{
    BuiltLight b(lit::LIGHT_KIND_SPOT, Shadowed(0), lit::LIT_SHADOW_MAPS);
    lit::LightShadowPart* part = b.Shadow();
    ASSERT_NE(part, nullptr);
    const uint32_t before = part->refreshes;
    lit::UpdateLightObject(b.object, Shadowed(0));
    lit::UpdateLightObject(b.object, Shadowed(0));
    EXPECT_EQ(part->refreshes, before + 2);
}

TEST(LightBehaviours, NoStorageBlockMeansNoObject)
{
    // A 4096-byte heap is small enough to be used up by the loop below.
    KernelHeap* heap = qkFindHeap(qkCreateHeap("light storage test", nullptr, 4096, 0x1, 0, 0, 0));
    ASSERT_NE(heap, nullptr);
    const AllocDesc desc = {heap, "Tests", QK_ALLOC_NO_RETRY, 0, QK_PLACE_AUTO, nullptr};
    // Fill the heap so the block cannot be had.
    std::vector<void*> taken;
    // Allocates 64-byte blocks until the heap returns null, so no storage block is left for the
    // light.
    while (void* p = qkAllocate(64, &desc, QK_KIND_RAW, 16))
        taken.push_back(p);
    // storage starts non-null so the test can see that the failed build clears it.
    void* storage = reinterpret_cast<void*>(uintptr_t(1));
    EXPECT_EQ(lit::BuildLightObject(lit::LIGHT_KIND_POINT, lit::LightData(), 0, &storage, &desc), nullptr);
    EXPECT_EQ(storage, nullptr);
    // All blocks are freed before the heap is destroyed.
    for (void* p : taken)
        qkFree(p);
    qkDestroyHeap(heap);
    // And a core without an object never registers.
    RoomBoundsTreeSettings settings;
    RoomBoundsTree tree(nullptr, settings);
    // A default core has no light object, so even a visible view with a tree must leave boundsId
    // at -1 and every slot empty.
    lit::LightBehaviourCore core;
    lit::LightNodeView view;
    view.tree = &tree;
    view.visible = true;
    core.Register(view, true);
    EXPECT_EQ(core.boundsId, -1);
    EXPECT_EQ(UsedSlots(tree), 0u);
}

// Each behaviour must answer IsA for its own names and its bases: all four are
// LightBehaviour<BaseClass> and CFBehaviour, the matrix light is neither SMLightBehaviour nor
// CFBehaviourLight, and none is CFBehaviourProp.
TEST(LightBehaviours, TypeTests)
{
    lit::DirLightBehaviour dir(nullptr);
    lit::PointLightBehaviour point(nullptr);
    lit::SpotLightBehaviour spot(nullptr);
    lit::MatrixLightBehaviour matrix(nullptr);
    CFBehaviour* all[4] = {&dir, &point, &spot, &matrix};
    const struct
    {
        const char* name;
        bool is[4];
    } cases[] = {
        {"tarsktech::lighting::LightBehaviour<BaseClass>", {true, true, true, true}},
        {"tarsktech::lighting::SMLightBehaviour", {true, true, true, false}},
        {"tarsktech::lighting::DirLightBehaviour", {true, false, false, false}},
        {"tarsktech::lighting::PointLightBehaviour", {false, true, false, false}},
        {"tarsktech::lighting::SpotLightBehaviour", {false, false, true, false}},
        {"tarsktech::lighting::MatrixLightBehaviour", {false, false, false, true}},
        {"CFBehaviourLight", {true, true, true, false}},
        {"CFBehaviourLightMatrix", {false, false, false, true}},
        {"CFBehaviour", {true, true, true, true}},
        {"CFBehaviourProp", {false, false, false, false}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(all[i]->IsA(qkNameHash(c.name)), c.is[i]) << c.name << " " << i;
    // A fresh behaviour is unregistered with list class 3; the directional kind is 17 and the
    // matrix kind 18.
    EXPECT_EQ(dir.core.boundsId, -1);
    EXPECT_EQ(dir.core.listClass, 3);
    EXPECT_EQ(dir.kind, 17);
    EXPECT_EQ(matrix.kind, 18);
}

namespace
{
// A light node standing in a room whose tree the test owns.
class LightInRoomTest : public SectorWorld
{
  protected:
    // The light node is linked under root, given the room as its region and marked visible, which
    // is what lets OnCreatePhase register it in the test's tree.
    void SetUp() override
    {
        SectorWorld::SetUp();
        roomNode = MakeNode("room");
        roomNode->LinkAsSibling(root, nullptr);
        room = new CFBehaviourRoom(roomNode);
        room->boundsTree = &tree;
        lightNode = MakeNode("light");
        lightNode->LinkAsSibling(root, nullptr);
        lightNode->Region() = room;
        lightNode->StateFlags() |= NODE_STATE_VISIBLE;
    }
    // The node's region and the room's tree are cleared before the world tears down, and the room
    // is deleted only after that.
    void TearDown() override
    {
        lightNode->Region() = nullptr;
        room->boundsTree = nullptr;
        SectorWorld::TearDown();
        delete room;
    }

    RoomBoundsTreeSettings settings;
    // Declared after settings because members are built in declaration order and the tree is built
    // from settings.
    RoomBoundsTree tree{nullptr, settings};
    CFWorldNode* roomNode = nullptr;
    CFWorldNode* lightNode = nullptr;
    CFBehaviourRoom* room = nullptr;
};
} // namespace

// After create the light sits on layer 3 with its object as the slot's user. A repeated 1 keeps
// the same id and 0 unregisters; 1 registers again although the node's visible flag is clear, so
// the argument decides. Release clears id, object and storage.
TEST_F(LightInRoomTest, HidingUnregistersShowingRegistersBeforeTheFlag)
{
    lit::PointLightBehaviour light(lightNode);
    light.OnCreatePhase();
    ASSERT_NE(light.core.lightObject, nullptr);
    ASSERT_NE(light.core.boundsId, -1);
    // Layer 3 matches the default list class 3 seen in TypeTests.
    EXPECT_EQ(RoomBoundsTree::LayerOf(tree.Objects()[light.core.boundsId].mask), 3u);
    EXPECT_EQ(tree.Objects()[light.core.boundsId].user, light.core.lightObject);
    // Visible to visible: nothing.
    const int32_t id = light.core.boundsId;
    light.OnVisibilityChanged(1);
    EXPECT_EQ(light.core.boundsId, id);
    light.OnVisibilityChanged(0);
    EXPECT_EQ(light.core.boundsId, -1);
    EXPECT_EQ(UsedSlots(tree), 0u);
    lightNode->StateFlags() &= ~NODE_STATE_VISIBLE;
    light.OnVisibilityChanged(1); // the flag is still clear
    EXPECT_NE(light.core.boundsId, -1);
    EXPECT_EQ(UsedSlots(tree), 1u);
    light.OnReleasePhase();
    EXPECT_EQ(light.core.boundsId, -1);
    EXPECT_EQ(light.core.lightObject, nullptr);
    EXPECT_EQ(light.core.storage, nullptr);
    EXPECT_EQ(UsedSlots(tree), 0u);
}

// With LIGHT_KIND_DRAWABLE cleared from kindCode, neither reclassifying, a refresh from the node
// nor a region change puts the light back in the tree.
TEST_F(LightInRoomTest, UndrawableLightsStayOutOfTheTree)
{
    lit::SpotLightBehaviour light(lightNode);
    light.OnCreatePhase();
    ASSERT_NE(light.core.lightObject, nullptr);
    // Unregistered first, so every later attempt starts from an empty tree.
    light.core.Unregister(&tree);
    light.core.lightObject->kindCode &= uint8_t(~lit::LIGHT_KIND_DRAWABLE);
    light.ClassifyAndRegister();
    EXPECT_EQ(light.core.boundsId, -1);
    light.RefreshFromNode();
    EXPECT_EQ(UsedSlots(tree), 0u);
    light.OnRegionChanged(room);
    EXPECT_EQ(light.core.boundsId, -1);
}

// A second create leaves a block and exactly one registration, so the first registration does not
// linger.
TEST_F(LightInRoomTest, SecondCreateReleasesTheFirstBlock)
{
    lit::DirLightBehaviour light(lightNode);
    light.OnCreatePhase();
    void* first = light.core.storage;
    ASSERT_NE(first, nullptr);
    light.OnCreatePhase();
    EXPECT_NE(light.core.storage, nullptr);
    EXPECT_EQ(UsedSlots(tree), 1u) << "registered once";
    // A region change moves the registration; leaving every room drops it.
    light.OnRegionChanged(nullptr);
    EXPECT_EQ(UsedSlots(tree), 0u);
    EXPECT_EQ(light.core.boundsId, -1);
    light.OnRegionChanged(room);
    EXPECT_EQ(UsedSlots(tree), 1u);
    // Stage -1 keeps the registration; only stage -2 removes it and clears the light object.
    light.ShutdownStage(-1);
    EXPECT_EQ(UsedSlots(tree), 1u) << "only stage -2 releases";
    light.ShutdownStage(-2);
    EXPECT_EQ(UsedSlots(tree), 0u);
    EXPECT_EQ(light.core.lightObject, nullptr);
}

// Matrix lights take list class LIGHT_LIST_MATRIX, land on layer 4 of the tree, and their object
// has kindCode LIGHT_KIND_MATRIX.
TEST_F(LightInRoomTest, MatrixLightsUseListFour)
{
    lit::MatrixLightBehaviour light(lightNode);
    light.OnCreatePhase();
    ASSERT_NE(light.core.boundsId, -1);
    EXPECT_EQ(light.core.listClass, lit::LIGHT_LIST_MATRIX);
    EXPECT_EQ(RoomBoundsTree::LayerOf(tree.Objects()[light.core.boundsId].mask), 4u);
    EXPECT_EQ(light.core.lightObject->kindCode, lit::LIGHT_KIND_MATRIX);
    light.OnReleasePhase();
    EXPECT_EQ(UsedSlots(tree), 0u);
}

// Fill puts lights with drawFlags bit 0x80 first and the rest after, each group by descending
// drawFlags, with equal values in reverse input order; first counts the 0x80 group. For 1, 0x81,
// 5, 0x80, 1 the order is inputs 1, 3, 2, 4, 0 and first is 2.
TEST(LightListFill, DecalLightsFirstThenDescendingBytes)
{
    const struct
    {
        std::vector<uint8_t> bytes;
        std::vector<int> order; // input indices in list order
        uint32_t first;
    } cases[] = {
        {{}, {}, 0},
        {{1, 1, 1}, {2, 1, 0}, 0},
        {{1, 0x81, 5, 0x80, 1}, {1, 3, 2, 4, 0}, 2},
        {{0x80, 0x80}, {1, 0}, 2},
        {{2, 9, 2}, {1, 2, 0}, 0},
    };
    for (const auto& c : cases)
    {
        std::vector<lit::PointLightObject> objects(c.bytes.size());
        std::vector<lit::LightRenderObject*> input;
        for (size_t i = 0; i < c.bytes.size(); ++i)
        {
            objects[i].drawFlags = c.bytes[i];
            input.push_back(&objects[i]);
        }
        TFArray<lit::LightRenderObject*> storage;
        // count and first start at 99 so the test sees Fill overwrite both, down to 0 for an empty
        // input.
        lit::LightList list = {nullptr, 99, 99};
        list.Fill(storage, input.data(), uint32_t(input.size()));
        ASSERT_EQ(list.count, uint32_t(c.order.size()));
        EXPECT_EQ(list.first, c.first);
        for (size_t k = 0; k < c.order.size(); ++k)
            EXPECT_EQ(list.lights[k], input[c.order[k]]) << k;
    }
}

// Selector i is 256 times i at the sampled indices 0, 1, 9 and 31.
TEST(LightBehaviours, PassSelectorsStepBy256)
{
    const uint16_t* s = lit::LightPassSelectors();
    for (uint32_t i : {0u, 1u, 9u, 31u})
        EXPECT_EQ(s[i], 256u * i);
}

// Destroying both behaviours at the end of the inner scope removes both registrations without any
// call to OnReleasePhase.
TEST_F(LightInRoomTest, DestroyedLightsLeaveTheirTree)
{
    {
        lit::SpotLightBehaviour spot(lightNode);
        lit::MatrixLightBehaviour matrix(lightNode);
        spot.OnCreatePhase();
        matrix.OnCreatePhase();
        EXPECT_EQ(UsedSlots(tree), 2u);
    }
    EXPECT_EQ(UsedSlots(tree), 0u);
}
