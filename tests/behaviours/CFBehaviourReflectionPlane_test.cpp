// Reflection planes: grouping by sector through the initialisation stages, the catch-up plane that
// finds no record, the intensity byte, the blur buffer choice and the cross-generation state.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "behaviours/CFBehaviourReflectionPlane.h"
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
