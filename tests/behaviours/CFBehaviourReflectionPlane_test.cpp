// Reflection planes: grouping by sector through the initialisation stages, the catch-up plane that
// finds no record, the intensity byte, the blur buffer choice and the cross-generation state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/ConfigStore.h"
#include "behaviours/CFBehaviourReflectionPlane.h"
#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "world/NodeReferences.h"
#include "world/ReflectionViews.h"
#include "world/Transform.h"
#include "display/qdBuffers.h"
#include "display/qdRenderState.h"
#include "display/qdTestDisplay.h"
#include "world/SectorTestWorld.h"

namespace
{
class ReflectionGrouping : public SectorWorld
{
  protected:
    void TearDown() override
    {
        planes.clear(); // before the sectors and their records go
        for (CFWorldNode* n : nodes)
        {
            n->Unlink();
            n->Release();
        }
        SectorWorld::TearDown();
    }

    CFBehaviourReflectionPlane* Plane(Sector* sector, float width, float height)
    {
        CFWorldNode* n = MakeNode("plane");
        n->LinkAsSibling(sector, nullptr);
        nodes.push_back(n);
        planes.push_back(std::make_unique<CFBehaviourReflectionPlane>(n));
        CFBehaviourReflectionPlane* p = planes.back().get();
        p->width = width;
        p->height = height;
        return p;
    }

    // Every plane passes a stage before any passes the next.
    void RunStages(const std::vector<CFBehaviourReflectionPlane*>& list)
    {
        for (int32_t stage : {0, 2, 4, 5})
            for (CFBehaviourReflectionPlane* p : list)
                p->InitialiseStage(world, stage);
    }

    std::vector<CFWorldNode*> nodes;
    std::vector<std::unique_ptr<CFBehaviourReflectionPlane>> planes;
};
} // namespace

TEST_F(ReflectionGrouping, OnePlaneLeadsItsOwnGroup)
{
    CFBehaviourReflectionPlane* p = Plane(SectorAt(1), 4.0f, 2.0f);
    RunStages({p});
    ASSERT_TRUE(p->planeFlags & REFLECTION_LEADER);
    ReflectionRecord* r = p->Record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->leader, p);
    ASSERT_EQ(r->memberCount, 1);
    EXPECT_EQ(r->members[0], p);
    EXPECT_FLOAT_EQ(r->extents[0], 2.0f);
    EXPECT_FLOAT_EQ(r->extents[1], 2.0f);
    EXPECT_FLOAT_EQ(r->extents[2], 1.0f);
    EXPECT_FLOAT_EQ(r->extents[3], 1.0f);
    EXPECT_FLOAT_EQ(r->largestDistanceSq, 5.0f);
    EXPECT_EQ(SectorAt(1)->reflectionCount, 1);
    EXPECT_TRUE(world->worldFlags & WORLD_REFLECTION_PLANES);
}

TEST_F(ReflectionGrouping, CoplanarPlanesGroupPerSector)
{
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 2.0f, 2.0f);
    CFBehaviourReflectionPlane* b = Plane(SectorAt(1), 2.0f, 2.0f);
    CFBehaviourReflectionPlane* c = Plane(SectorAt(2), 2.0f, 2.0f);
    RunStages({a, b, c});
    EXPECT_TRUE(a->planeFlags & REFLECTION_LEADER);
    EXPECT_FALSE(b->planeFlags & REFLECTION_LEADER);
    EXPECT_EQ(b->leader, a);
    ASSERT_NE(a->Record(), nullptr);
    EXPECT_EQ(a->Record()->memberCount, 2);
    EXPECT_EQ(b->Record(), a->Record());
    // The same plane in another sector is a group of its own, with its sector's record.
    EXPECT_TRUE(c->planeFlags & REFLECTION_LEADER);
    ASSERT_NE(c->Record(), nullptr);
    EXPECT_NE(c->Record(), a->Record());
    EXPECT_EQ(SectorAt(1)->reflectionCount, 1);
    EXPECT_EQ(SectorAt(2)->reflectionCount, 1);

    // A member that goes leaves the record's member list.
    planes.erase(planes.begin() + 1);
    EXPECT_EQ(a->Record()->memberCount, 1);
    EXPECT_EQ(a->Record()->members[0], a);
}

TEST_F(ReflectionGrouping, ACatchUpPlaneWithoutAFreeRecordStaysUngrouped)
{
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 2.0f, 2.0f);
    RunStages({a});
    // Added later and not coplanar: it would lead a second group, but the sector's records are taken.
    CFBehaviourReflectionPlane* late = Plane(SectorAt(1), 2.0f, 2.0f);
    late->InitialiseStage(world, 0);
    late->normal = {1.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t stage : {2, 4, 5})
        late->InitialiseStage(world, stage);
    EXPECT_FALSE(late->planeFlags & REFLECTION_LEADER);
    EXPECT_EQ(late->Record(), nullptr);
    EXPECT_EQ(a->Record()->memberCount, 1);
}

TEST(ReflectionIntensity, PercentageToByte)
{
    const struct
    {
        uint32_t percent;
        uint8_t byte;
    } cases[] = {{100, 0}, {0, 127}, {50, 64}, {1, 126}, {250, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ReflectionIntensityByte(c.percent), c.byte) << c.percent;
}

using ReflectionDisplay = NullDisplayTest;

TEST_F(ReflectionDisplay, BlurQuadsFourToNineRemakeTheBuffer)
{
    ReflectionRecord r = {};
    r.blurQuads = 4;
    r.groupFlags = REFLECTION_GROUP_BLURRED;
    ReflectionChooseBlur(r);
    ASSERT_NE(r.blurBuffer, nullptr);
    EXPECT_STREQ(r.blurBuffer->name, "_reflectionBlur");
    EXPECT_EQ(r.blurBuffer->count, 16u);
    EXPECT_TRUE(r.blurRefill);
    r.blurRefill = false;
    ReflectionChooseBlur(r); // unchanged: kept
    EXPECT_FALSE(r.blurRefill);
    r.groupFlags |= REFLECTION_GROUP_NINE_TAP;
    ReflectionChooseBlur(r);
    ASSERT_NE(r.blurBuffer, nullptr);
    EXPECT_EQ(r.blurQuads, 9u);
    EXPECT_EQ(r.blurBuffer->count, 36u);
    EXPECT_TRUE(r.blurRefill);
    qdDestroyVertexBuffer(r.blurBuffer);
}

TEST_F(ReflectionDisplay, LastCrossGenerationPlaneSetsStateThirtyBack)
{
    auto a = std::make_unique<CFBehaviourCrossGenReflectionPlane>(nullptr);
    auto b = std::make_unique<CFBehaviourCrossGenReflectionPlane>(nullptr);
    EXPECT_EQ(CFBehaviourCrossGenReflectionPlane::LiveCount(), 2);
    qdSetRenderState(QD_RS_COLOUR_WRITE, 14, 0);
    a.reset();
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 14u);
    b.reset();
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 1u);
    EXPECT_EQ(CFBehaviourCrossGenReflectionPlane::LiveCount(), 0);
}

namespace
{
// Planes apart along their shared normal: 40 share a group, 41 lead two.
TEST_F(ReflectionGrouping, DistanceAlongTheNormalDecidesTheGroup)
{
    for (const auto& c : {std::pair<float, bool>{40.0f, true}, {41.0f, false}, {-40.0f, true}})
    {
        CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 2.0f, 2.0f);
        CFBehaviourReflectionPlane* b = Plane(SectorAt(1), 2.0f, 2.0f);
        for (CFBehaviourReflectionPlane* p : {a, b})
            p->InitialiseStage(world, 0);
        b->origin.y += c.first; // the normal is +y
        for (int32_t stage : {2, 4, 5})
            for (CFBehaviourReflectionPlane* p : {a, b})
                p->InitialiseStage(world, stage);
        EXPECT_EQ(b->Record() == a->Record(), c.second) << c.first;
        EXPECT_EQ(bool(b->planeFlags & REFLECTION_LEADER), !c.second) << c.first;
        planes.clear();
        qkFree(SectorAt(1)->reflectionRecords);
        SectorAt(1)->reflectionRecords = nullptr;
        SectorAt(1)->reflectionCount = 0;
    }
}

TEST_F(ReflectionGrouping, SizeZeroIsFiveHundredAndNormalsMustAgree)
{
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 0.0f, 0.0f);
    a->InitialiseStage(world, 0);
    EXPECT_FLOAT_EQ(a->corners[0].x - a->corners[2].x, 500.0f);
    EXPECT_FLOAT_EQ(std::fabs(a->corners[0].z - a->corners[1].z), 500.0f);

    CFBehaviourReflectionPlane* b = Plane(SectorAt(1), 2.0f, 2.0f);
    b->InitialiseStage(world, 0);
    b->normal.x = 0.0011f; // beyond 0.001 in one component
    EXPECT_FALSE(a->CoplanarWith(*b));
    b->normal.x = 0.0009f;
    EXPECT_TRUE(a->CoplanarWith(*b));
}

TEST_F(ReflectionGrouping, GroupsCountAndTheSlotsFollowTheRecords)
{
    ConfigStore::SetInt("reflectionplanerts", 4, true);
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 2.0f, 2.0f);
    CFBehaviourReflectionPlane* b = Plane(SectorAt(2), 2.0f, 2.0f);
    RunStages({a, b});
    EXPECT_EQ(ReflectionGroupCount(), 2);
    a->Record()->groupFlags |= REFLECTION_GROUP_BLURRED;
    b->Record()->groupFlags |= REFLECTION_GROUP_OWN_SOURCE;

    // Sized without a display: the slots are there, their targets fail to be made.
    AllocateReflectionSlots(world);
    EXPECT_EQ(ReflectionSourcePool().count, 2);
    EXPECT_EQ(ReflectionBlurredPool().count, 1);
    ConfigStore::SetInt("reflectionplanerts", 1, true); // one record examined: one source slot
    AllocateReflectionSlots(world);
    EXPECT_EQ(ReflectionSourcePool().count, 1);
    planes.clear();
    EXPECT_EQ(ReflectionGroupCount(), 0);
    EXPECT_EQ(ReflectionSourcePool().count, 0); // the last group released the pools
}

TEST(ReflectionVisibility, AnswersAndSeenMarks)
{
    struct Case
    {
        const char* what;
        Vec4 eye;
        uint32_t flags;
        bool offscreen;
        int32_t sphere;
        int32_t answer;
        bool seen;
    } cases[] = {
        {"above, in front, inside", {0, 10, -5, 1}, 0, false, 1, REFLECTION_VISIBLE, true},
        {"partly inside", {0, 10, -5, 1}, 0, false, 2, REFLECTION_PARTLY, true},
        {"outside the volume", {0, 10, -5, 1}, 0, false, 3, REFLECTION_CULLED, true},
        {"behind the camera", {0, 10, 50, 1}, 0, false, 1, REFLECTION_CULLED, false},
        {"below, one-sided", {0, -10, -5, 1}, 0, false, 1, REFLECTION_CULLED, true},
        {"below, two-sided", {0, -10, -5, 1}, REFLECTION_GROUP_TWO_SIDED, false, 1, REFLECTION_VISIBLE, true},
        {"offscreen: not marked seen", {0, 10, -5, 1}, 0, true, 1, REFLECTION_VISIBLE, false},
        {"far: fraction below 1/8", {0, 10, -500, 1}, 0, false, 1, REFLECTION_CULLED, true},
    };
    for (const Case& c : cases)
    {
        ReflectionRecord r = {};
        r.centre = {0, 0, 0, 1};
        r.radius = 10.0f;
        r.groupFlags = c.flags;
        ReflectionViewTest v = {};
        v.eye = c.eye;
        v.forward = {0, 0, 1, 0};
        v.projection = 1.0f;
        v.offscreen = c.offscreen;
        v.distanceOk = true;
        v.sphereTest = c.sphere;
        EXPECT_EQ(ReflectionTestVisibility(r, {0, 1, 0, 0}, v), c.answer) << c.what;
        EXPECT_EQ(bool(r.groupFlags & REFLECTION_GROUP_SEEN), c.seen) << c.what;
        EXPECT_EQ(bool(r.groupFlags & REFLECTION_GROUP_FRONT), c.eye.y > 0 && c.eye.z < 50) << c.what;
    }
}

TEST(ReflectionPassMask, Table)
{
    const uint32_t textured2 = REFLECTION_GROUP_TWO_SIDED | REFLECTION_GROUP_TEXTURED;
    struct Case
    {
        uint32_t flags;
        bool offscreen, source, blurred;
        uint32_t mask;
    } cases[] = {
        {0, false, true, true, 0x2},
        {0, true, true, true, 0x3},
        {REFLECTION_GROUP_OWN_SOURCE, false, false, true, 0x3},
        {REFLECTION_GROUP_BLURRED, false, true, false, 0x3},
        {textured2, false, true, true, 0x1},
        {textured2 | REFLECTION_GROUP_SURFACES, false, true, true, 0x0},
        {textured2 | REFLECTION_GROUP_FRONT, false, true, true, 0x2},
        {textured2, true, true, true, 0x3},
    };
    for (const Case& c : cases)
    {
        ReflectionRecord r = {};
        r.groupFlags = c.flags;
        EXPECT_EQ(ReflectionPassMask(r, c.offscreen, c.source, c.blurred), c.mask) << std::hex << c.flags;
    }
}

TEST(ReflectionTint, FactorColourAndFade)
{
    // v 0.5: x = (1 - 0.25) x 40 / 100 = 0.3.
    EXPECT_FLOAT_EQ(ReflectionTintFactor(0.5f, 40), 0.3f);
    EXPECT_FLOAT_EQ(ReflectionTintFactor(1.0f, 100), 1.0f);
    EXPECT_FLOAT_EQ(ReflectionTintFactor(0.0f, 100), 0.0f);
    // Channel by channel, each product truncated: 201 x 0.25 = 50, 101 x 0.75 = 75.
    EXPECT_EQ(ReflectionTintColour(0xC9C9C9C9u, 0x65656565u, 0.25f), 0x7D7D7D7Du);
    // k = trunc(n (trunc(q 128 / 100) + 256) (1 - f)) / 100 - trunc(n 256 / 100) + 256.
    EXPECT_EQ(ReflectionFadeFactor(0, 0.3f, 50), 256);
    EXPECT_EQ(ReflectionFadeFactor(100, 0.0f, 50), 320);  // 32000 / 100 - 256 + 256
    EXPECT_EQ(ReflectionFadeFactor(50, 0.5f, 0), 64 - 128 + 256);
    // Opaque white at k 256: 255 x 255 x 256 x 127 / 16646400 = 127.
    EXPECT_EQ(ReflectionFadedColour(0xFFFFFFFFu, 0, 0.0f, 0) & 0xFF, 127u);
}

TEST_F(ReflectionDisplay, FirstCrossGenerationPlaneLocksStateThirty)
{
    qdSetRenderState(QD_RS_COLOUR_WRITE, 1, 0);
    auto a = std::make_unique<CFBehaviourCrossGenReflectionPlane>(nullptr);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 14u);
    EXPECT_NE(qdIsRenderStateLocked(QD_RS_COLOUR_WRITE), 0u);
    qdSetRenderState(QD_RS_COLOUR_WRITE, 3, 0); // held while locked
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 14u);
    a.reset();
    EXPECT_EQ(qdIsRenderStateLocked(QD_RS_COLOUR_WRITE), 0u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 1u);
}

TEST_F(ReflectionDisplay, FinishingTheGroupsClearsDepthUnlessTheOptionIsZero)
{
    const bool ownStore = ConfigStore::Instance() == nullptr;
    if (ownStore)
        ConfigStore::Create();
    for (int32_t mode : {16, 0})
    {
        ConfigStore::SetInt("reflectionplaneclearmode", mode, true);
        qdLockRenderState(QD_RS_COLOUR_WRITE);
        device->ClearCalls();
        ReflectionFinishGroupRendering();
        EXPECT_EQ(DeviceCalls(plGfxCallKind::Clear).size(), mode ? 1u : 0u) << mode;
        EXPECT_NE(qdIsRenderStateLocked(QD_RS_COLOUR_WRITE), 0u);
        EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 14u);
        EXPECT_EQ(qdGetRenderStateValue(4, nullptr), 7u);
        qdUnlockRenderState(QD_RS_COLOUR_WRITE);
    }
    ConfigStore::SetInt("reflectionplaneclearmode", 16, true);
    if (ownStore)
        ConfigStore::Destroy();
}

TEST_F(ReflectionDisplay, FinishingTheGroupsLeavesStateThirtyWithoutCrossGenerationPlanes)
{
    qdSetRenderState(QD_RS_COLOUR_WRITE, 1, 0);
    ReflectionFinishGroupRendering();
    EXPECT_EQ(qdIsRenderStateLocked(QD_RS_COLOUR_WRITE), 0u);
    EXPECT_EQ(qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr), 1u);
    EXPECT_EQ(qdGetRenderStateValue(4, nullptr), 7u);
}
} // namespace

TEST(ReflectionNodeFilter, SkyBoxesAlwaysAndDistanceCullingBySide)
{
    ReflectionRecord r = {};
    r.reference = {0, 0, 0, 1};
    r.groupNormal = {0, 1, 0, 0};
    const struct
    {
        bool sky, culling, front;
        Vec4 centre;
        float radius;
        bool accepted;
    } cases[] = {
        {true, true, false, {0, 50, 0, 1}, 1.0f, true},    // sky box
        {false, false, false, {0, 50, 0, 1}, 1.0f, true},  // no culling asked
        {false, true, false, {0, 50, 0, 1}, 1.0f, false},  // in front, camera behind
        {false, true, true, {0, 50, 0, 1}, 1.0f, true},    // in front, camera in front
        {false, true, true, {0, -50, 0, 1}, 1.0f, false},  // behind, camera in front
        {false, true, false, {0, 50, 0, 1}, 60.0f, true},  // the sphere reaches the reference point
        {false, true, false, {0, 9, 0, 1}, 1.0f, true},    // within 10
    };
    for (const auto& c : cases)
    {
        r.groupFlags = c.front ? REFLECTION_GROUP_FRONT : 0u;
        EXPECT_EQ(ReflectionAcceptsNode(r, c.sky, c.culling, c.centre, c.radius), c.accepted)
            << c.centre.y << " " << c.radius;
    }
}

TEST_F(ReflectionGrouping, ViewKeysOnlyForTintedCrossGenerationMembers)
{
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 2.0f, 2.0f);
    CFBehaviourReflectionPlane* b = Plane(SectorAt(1), 2.0f, 2.0f);
    RunStages({a, b});
    ASSERT_EQ(a->Record()->memberCount, 2);
    a->planeFlags |= REFLECTION_CROSS_GEN_CLASS | REFLECTION_TINTED;
    b->planeFlags |= REFLECTION_CROSS_GEN_CLASS; // not tinted
    const Vec4 eye = {a->origin.x + 3.0f, a->origin.y + 4.0f, a->origin.z, 1.0f};
    ReflectionSetMemberViewKeys(*a->Record(), eye);
    EXPECT_FLOAT_EQ(a->viewKey, 0.8f); // 4 / 5 along the +y normal
    EXPECT_EQ(b->viewKey, 0.0f);
    a->tintColours[0] = 0xC9C9C9C9u;
    a->tintColours[1] = 0x65656565u;
    a->tintPercentage = 100;
    a->viewKey = 0.5f; // x = 0.75
    a->RecomputeTint();
    EXPECT_EQ(a->pass2Colour & 0xFF, uint32_t(uint8_t(201 * 0.75f)) + uint32_t(uint8_t(101 * 0.25f)));
}

TEST_F(ReflectionGrouping, PlanesInTwoRoomsLeadTwoGroups)
{
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 2.0f, 2.0f);
    CFBehaviourReflectionPlane* b = Plane(SectorAt(1), 2.0f, 2.0f);
    CFBehaviour room(nullptr, BK_ROOM);
    b->node->Region() = &room;
    RunStages({a, b});
    EXPECT_TRUE(b->planeFlags & REFLECTION_LEADER);
    EXPECT_NE(a->Record(), b->Record());
    b->node->Region() = nullptr;
}

TEST_F(ReflectionGrouping, OnlyPlanesWithBothGroupKeysEqualShareAGroup)
{
    struct Case
    {
        const char* what;
        uint32_t keyA, keyB;
        bool shared;
    };
    const Case cases[] = {
        {"equal keys", 7, 9, true}, {"another first key", 8, 9, false}, {"another second key", 7, 3, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A sector's records are sized once: each case has a sector of its own.
        Sector* sector = SectorAt(int(&c - cases));
        CFBehaviourReflectionPlane* a = Plane(sector, 2.0f, 2.0f);
        CFBehaviourReflectionPlane* b = Plane(sector, 2.0f, 2.0f);
        a->classValues.groupKeyA = 7;
        a->classValues.groupKeyB = 9;
        b->classValues.groupKeyA = c.keyA;
        b->classValues.groupKeyB = c.keyB;
        RunStages({a, b});
        EXPECT_EQ((b->planeFlags & REFLECTION_LEADER) == 0, c.shared);
        EXPECT_EQ(a->Record() == b->Record(), c.shared);
    }
}

TEST(ReflectionSlots, HandedOutInOrderWithSharingAndRunningOut)
{
    CreateReflectionPools(2, 1); // no display: the slots exist without targets
    ReflectionRecord plain = {}, blurred = {}, own = {}, late = {};
    blurred.groupFlags = REFLECTION_GROUP_BLURRED;
    own.groupFlags = REFLECTION_GROUP_OWN_SOURCE | REFLECTION_GROUP_BLURRED;
    ReflectionRecord* order[] = {&plain, &blurred, &own, &late};
    EXPECT_EQ(ReflectionHandOutSlots(order, 4), &own);
    ReflectionTargetPool& src = ReflectionSourcePool();
    EXPECT_EQ(plain.sourceSlot, &src.slots[0]);
    EXPECT_EQ(plain.blurredSlot, nullptr);
    EXPECT_EQ(blurred.sourceSlot, &src.slots[0]); // shares the first once one is handed out
    EXPECT_EQ(blurred.blurredSlot, &ReflectionBlurredPool().slots[0]);
    EXPECT_EQ(own.sourceSlot, &src.slots[1]);
    EXPECT_EQ(own.blurredSlot, nullptr); // the only blurred slot is taken
    EXPECT_EQ(late.sourceSlot, nullptr);  // none left
    // A blurred group first takes a slot of its own.
    ReflectionRecord* first[] = {&blurred};
    EXPECT_EQ(ReflectionHandOutSlots(first, 1), nullptr);
    EXPECT_EQ(blurred.sourceSlot, &src.slots[0]);
    ReleaseReflectionPools();
}

// Prepare: each member adds its class's bits to the group flags; the largest intensity percentage gives
// the intensity byte.
TEST_F(ReflectionGrouping, PrepareTakesTheGroupFlagsFromTheMembers)
{
    const struct
    {
        uint32_t memberFlags[2];
        uint32_t groupFlags;
    } cases[] = {
        {{0x0, 0x0}, 0x405},  // own source; surfaces 0x1 and 0x5
        {{0x80, 0x0}, 0x447}, // two-sided adds 0x40 and 0x3
        {{0x2, 0x0}, 0x42D},  // fitted: 0x28
        {{0x82, 0x0}, 0x45D}, // fitted and two-sided: 0x18 with 0x40
        {{0x82, 0x2}, 0x478},
    };
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 10.0f, 10.0f);
    CFBehaviourReflectionPlane* b = Plane(SectorAt(1), 10.0f, 10.0f);
    RunStages({a, b});
    ReflectionRecord* r = a->Record();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->memberCount, 2);
    for (const auto& c : cases)
    {
        a->memberFlags = c.memberFlags[0];
        b->memberFlags = c.memberFlags[1];
        ReflectionGroupPrepare(*r);
        // No target node is named: 0x8000 joins every case.
        EXPECT_EQ(r->groupFlags, c.groupFlags | REFLECTION_GROUP_NO_TARGET)
            << std::hex << c.memberFlags[0] << " " << c.memberFlags[1];
    }
    a->intensityPercentage = 20;
    b->intensityPercentage = 100;
    ReflectionGroupPrepare(*r);
    EXPECT_EQ(r->intensity, 0);
    EXPECT_TRUE(a->phaseFlags & PHASE_RENDER1);
    EXPECT_FALSE(a->phaseFlags & PHASE_RENDER2);
    // A member whose class draws later moves the leader's draw to Render2.
    b->memberFlags = 0x8;
    ReflectionGroupPrepare(*r);
    EXPECT_TRUE(a->phaseFlags & PHASE_RENDER2);
}

// Prepare sorts the members (fitted ones first, then the larger sort value, ties in place) and gathers
// their layer bits and the largest percentages; a member gone takes its bit with it at the next Prepare.
TEST_F(ReflectionGrouping, PrepareSortsTheMembersAndGathersLayersAndMaxima)
{
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 10.0f, 10.0f);
    CFBehaviourReflectionPlane* b = Plane(SectorAt(1), 10.0f, 10.0f);
    CFBehaviourReflectionPlane* c = Plane(SectorAt(1), 10.0f, 10.0f);
    CFBehaviourReflectionPlane* d = Plane(SectorAt(1), 10.0f, 10.0f);
    RunStages({a, b, c, d});
    ReflectionRecord* r = a->Record();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->memberCount, 4);
    const struct
    {
        CFBehaviourReflectionPlane* plane;
        uint32_t memberFlags;
        int32_t sortValue;
        uint32_t layer, intensity, second;
    } members[] = {
        {a, 0x0, 1, 0, 20, 7},
        {b, 0x0, 5, 3, 100, 3},
        {c, 0x2, 0, 40, 0, 300}, // fitted: first whatever its value; layer 40 sets no bit
        {d, 0x0, 1, 3, 10, 0},   // ties with a: stays after it
    };
    for (const auto& m : members)
    {
        m.plane->memberFlags = m.memberFlags;
        m.plane->sortValue = m.sortValue;
        m.plane->layerNumber = m.layer;
        m.plane->intensityPercentage = m.intensity;
        m.plane->secondPercentage = m.second;
    }
    ReflectionGroupPrepare(*r);
    const std::vector<CFBehaviourReflectionPlane*> order(r->members, r->members + r->memberCount);
    EXPECT_EQ(order, (std::vector<CFBehaviourReflectionPlane*>{c, b, a, d}));
    EXPECT_EQ(r->layerMask, 0x9u);
    EXPECT_EQ(r->maxima[0], 100);
    EXPECT_EQ(r->maxima[1], 255);
    EXPECT_EQ(r->intensity, 0);

    b->layerNumber = 5;
    planes.erase(planes.begin() + 2); // c goes
    ReflectionGroupPrepare(*r);
    EXPECT_EQ(r->layerMask, 0x29u);
    EXPECT_EQ(r->maxima[1], 7);
}

// The leader's target node gives the group its culling values and target transform; a target carrying
// a trigger plane turns its axes; a target that went leaves a cleared handle and the leader's values.
TEST_F(ReflectionGrouping, TargetNodeGivesCullingValuesAndTransform)
{
    CFBehaviourReflectionPlane* p = Plane(SectorAt(1), 4.0f, 4.0f);
    RunStages({p});
    ReflectionRecord* r = p->Record();
    ASSERT_NE(r, nullptr);

    CFWorldNode* target = MakeNode("mirrorTarget");
    target->LinkAsSibling(SectorAt(1), nullptr);
    auto* t = new Transform();
    t->SetPosition({1.0f, 2.0f, 3.0f, 1.0f});
    t->SetScale(1.0f, 3.0f, 2.0f);
    target->CommittedTransform() = t;
    target->data->radius[target->slot] = 4.0f;
    NodeReferenceSet(&p->target, target);
    CFBehaviourTriggerPlane trigger(nullptr); // found through the node's block only
    const struct
    {
        const char* name;
        bool triggerPlane;
        Vec4 normal;
        float rows[3][3];
    } cases[] = {
        {"plain target", false, {0, 1, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"trigger plane", true, {0, 0, 1, 0}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
    };
    for (const auto& c : cases)
    {
        if (c.triggerPlane)
        {
            ASSERT_TRUE(target->Behaviours().AddBehaviour(&trigger));
        }
        ReflectionGroupBuild(*r);
        EXPECT_FALSE(r->groupFlags & REFLECTION_GROUP_NO_TARGET) << c.name;
        EXPECT_FLOAT_EQ(r->reference.x, 1.0f) << c.name;
        EXPECT_FLOAT_EQ(r->reference.y, 2.0f) << c.name;
        EXPECT_FLOAT_EQ(r->reference.z, 3.0f) << c.name;
        EXPECT_FLOAT_EQ(r->radiusOffset, 12.0f) << c.name; // radius 4 x largest scale 3
        EXPECT_FLOAT_EQ(r->groupNormal.x, c.normal.x) << c.name;
        EXPECT_FLOAT_EQ(r->groupNormal.y, c.normal.y) << c.name;
        EXPECT_FLOAT_EQ(r->groupNormal.z, c.normal.z) << c.name;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_FLOAT_EQ(r->targetTransform.m[i][j], c.rows[i][j]) << c.name << " " << i << j;
        EXPECT_FLOAT_EQ(r->targetTransform.m[3][1], 2.0f) << c.name;
    }
    target->Behaviours().RemoveBehaviour(&trigger);

    // The target goes: its handle is cleared and the group falls back on its leader.
    target->CommittedTransform() = nullptr;
    t->Release(0);
    target->Unlink();
    target->Release();
    ReflectionGroupBuild(*r);
    EXPECT_TRUE(r->groupFlags & REFLECTION_GROUP_NO_TARGET);
    EXPECT_EQ(p->target.handle, kNoNodeHandle);
    EXPECT_FLOAT_EQ(r->reference.y, p->origin.y);
    EXPECT_FLOAT_EQ(r->groupNormal.y, p->normal.y);
    EXPECT_FLOAT_EQ(r->radiusOffset, 0.0f);
    EXPECT_FLOAT_EQ(r->targetTransform.m[3][1], 0.0f);
}

// A fitted member's class gives the node filter's radius offset: a sphere that reached the reference point
// no longer does once 5 comes off its radius.
TEST_F(ReflectionGrouping, TheFittedMembersRadiusOffsetMovesTheNodeFiltersCut)
{
    struct Case
    {
        const char* what;
        uint32_t memberFlags;
        float offset;
        bool accepted;
    };
    const Case cases[] = {{"not fitted", 0x0, 0.0f, true}, {"fitted", 0x2, 5.0f, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFBehaviourReflectionPlane* p = Plane(SectorAt(int(&c - cases)), 10.0f, 10.0f);
        p->memberFlags = c.memberFlags;
        p->classValues.propRadiusOffset = 5.0f;
        RunStages({p});
        ReflectionRecord* r = p->Record();
        ASSERT_NE(r, nullptr);
        ReflectionGroupBuild(*r);
        EXPECT_FLOAT_EQ(r->radiusOffset, c.offset);
        EXPECT_EQ(ReflectionAcceptsNode(*r, false, true, {0, 11, 0, 1}, 13.0f), c.accepted);
    }
}

// Build: the group's rectangle around the leader in strip order, its centre and reach.
TEST_F(ReflectionGrouping, BuildMakesTheGroupRectangleInStripOrder)
{
    CFBehaviourReflectionPlane* p = Plane(SectorAt(1), 400.0f, 200.0f);
    RunStages({p});
    p->InitialiseStage(world, 6);
    ReflectionRecord* r = p->Record();
    ASSERT_NE(r, nullptr);
    const float expected[4][3] = {{200, 0, 100}, {-200, 0, 100}, {200, 0, -100}, {-200, 0, -100}};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(r->bounds[k][i], expected[k][i]) << k << " " << i;
    EXPECT_FLOAT_EQ(r->radius, std::sqrt(200.0f * 200.0f + 100.0f * 100.0f));
    EXPECT_TRUE(p->phaseFlags & PHASE_RENDER1);
    EXPECT_TRUE(p->phaseFlags & PHASE_PREPARE_RENDER);
    EXPECT_TRUE(world->worldFlags & WORLD_OFFSCREEN_VIEWS);
    // Build ran Prepare.
    EXPECT_EQ(r->groupFlags, 0x405u | REFLECTION_GROUP_NO_TARGET);
    // The mirror matrix of an unturned leader: its second and third axes exchanged, one of them negated.
    const float mirror[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r->mirror.m[i][j], mirror[i][j], 1e-6f) << i << " " << j;
}

// Build leaves the leader's node bounding the group rectangle (placed nodes: its box is in node space).
TEST_F(ReflectionGrouping, TheLeadersNodeBoundsCoverTheGroupRectangleAfterBuild)
{
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 400.0f, 200.0f);
    CFBehaviourReflectionPlane* b = Plane(SectorAt(1), 100.0f, 100.0f);
    const Vec4 at[2] = {{10.0f, 5.0f, -3.0f, 1.0f}, {210.0f, 5.0f, -3.0f, 1.0f}};
    CFBehaviourReflectionPlane* both[2] = {a, b};
    for (int i = 0; i < 2; ++i)
    {
        Transform* t = new Transform();
        t->position = at[i];
        both[i]->node->CommittedTransform() = t;
        ASSERT_TRUE(both[i]->node->Behaviours().AddBehaviour(both[i]));
    }
    RunStages({a, b});
    ASSERT_EQ(b->leader, a);
    a->InitialiseStage(world, 6);
    ReflectionRecord* r = a->Record();
    ASSERT_NE(r, nullptr);
    float bounds[6];
    a->node->GetWorldBounds(bounds);
    // x from the leader's left edge to the member's right one, z the leader's height, y the plane itself.
    const float expected[6] = {-190.0f, 5.0f - 0.001f, -103.0f, 260.0f, 5.0f + 0.001f, 97.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(bounds[i], expected[i], 1e-3f) << i;
    const DrawRecord* d = a->node->GetDrawRecord(false);
    if (d)
        EXPECT_FLOAT_EQ(d->size, 225.0f) << "half the largest extent";
    for (CFBehaviourReflectionPlane* p : both)
    {
        p->node->Behaviours().RemoveBehaviour(p);
        p->node->CommittedTransform()->Release(0);
        p->node->CommittedTransform() = nullptr;
    }
}

// Prepare: the cross-generation members give the record the largest tint and the first one's second
// colour word, and are marked prepared; the others are left alone.
TEST_F(ReflectionGrouping, PrepareCopiesFromCrossGenerationMembers)
{
    CFBehaviourReflectionPlane* a = Plane(SectorAt(1), 10.0f, 10.0f);
    CFBehaviourReflectionPlane* b = Plane(SectorAt(1), 10.0f, 10.0f);
    CFBehaviourReflectionPlane* c = Plane(SectorAt(1), 10.0f, 10.0f);
    RunStages({a, b, c});
    ReflectionRecord* r = a->Record();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->memberCount, 3);
    const struct
    {
        CFBehaviourReflectionPlane* plane;
        bool crossGen;
        uint32_t tint, colour;
    } members[] = {{a, false, 90, 0x11111111u}, {b, true, 30, 0x22222222u}, {c, true, 70, 0x33333333u}};
    for (const auto& m : members)
    {
        m.plane->planeFlags |= m.crossGen ? REFLECTION_CROSS_GEN_CLASS : 0u;
        m.plane->tintPercentage = m.tint;
        m.plane->colourWords[1] = m.colour;
    }
    ReflectionGroupPrepare(*r);
    EXPECT_EQ(r->tint, 70);            // a's 90 is not a cross-generation member's
    EXPECT_EQ(r->colour, 0x22222222u); // b comes before c
    for (const auto& m : members)
        EXPECT_EQ(bool(m.plane->planeFlags & REFLECTION_PREPARED), m.crossGen) << m.tint;
    // None left: the record's values go back to 0 at the next Prepare.
    b->planeFlags &= ~REFLECTION_CROSS_GEN_CLASS;
    c->planeFlags &= ~REFLECTION_CROSS_GEN_CLASS;
    ReflectionGroupPrepare(*r);
    EXPECT_EQ(r->tint, 0);
    EXPECT_EQ(r->colour, 0u);
}

// Two cross-generation members in a row over the same target lose their prepared mark when their classes
// ask for the same blend mode.
TEST_F(ReflectionGrouping, CrossGenerationPairsOverOneTargetInOneModeAreNotPrepared)
{
    struct Case
    {
        const char* what;
        const char* targetB;
        uint8_t modeB;
        bool prepared;
    };
    const Case cases[] = {{"same target and mode", "mirror", 1, false},
                          {"another mode", "mirror", 2, true},
                          {"another target", "window", 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sector* sector = SectorAt(int(&c - cases));
        CFBehaviourReflectionPlane* a = Plane(sector, 10.0f, 10.0f);
        CFBehaviourReflectionPlane* b = Plane(sector, 10.0f, 10.0f);
        RunStages({a, b});
        ReflectionRecord* r = a->Record();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->memberCount, 2);
        a->planeFlags |= REFLECTION_CROSS_GEN_CLASS;
        b->planeFlags |= REFLECTION_CROSS_GEN_CLASS;
        a->classValues.target.nameHash = qkNameHash("mirror");
        a->classValues.blendMode = 1;
        b->classValues.target.nameHash = qkNameHash(c.targetB);
        b->classValues.blendMode = c.modeB;
        ReflectionGroupPrepare(*r);
        EXPECT_EQ(bool(a->planeFlags & REFLECTION_PREPARED), c.prepared);
        EXPECT_EQ(bool(b->planeFlags & REFLECTION_PREPARED), c.prepared);
    }
}

// Drawing needs the world's camera and a target: without either nothing is drawn and no request opens.
TEST_F(ReflectionGrouping, DrawWithoutCameraOrTargetDrawsNothing)
{
    CFBehaviourReflectionPlane* p = Plane(SectorAt(1), 10.0f, 10.0f);
    RunStages({p});
    ReflectionRecord* r = p->Record();
    ASSERT_NE(r, nullptr);
    r->groupFlags |= REFLECTION_GROUP_SEEN;
    EXPECT_FALSE(ReflectionGroupDraw(*r, world)) << "no target";
    ReflectionTargetSlot slot = {};
    slot.target = reinterpret_cast<RenderTarget*>(&slot); // never used: no camera
    r->sourceSlot = &slot;
    world->viewCamera = nullptr;
    EXPECT_FALSE(ReflectionGroupDraw(*r, world)) << "no camera";
    EXPECT_EQ(CFMode_World::OpenOffscreenRequest(), nullptr);
    r->sourceSlot = nullptr;
}
