// The behaviour classes this layer builds: every type name world data uses for them makes a behaviour of
// its kind and class, and the stock seam's spline and prop questions are answered by them.
#include <gtest/gtest.h>

#include "app/ClassFactory.h"
#include "behaviours/BehaviourClasses.h"
#include "world/BehaviourKinds.h"
#include "behaviours/BehaviourShapeServices.h"
#include "world/BehaviourTypeTable.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "kernel/qkNameHash.h"
#include "registry/WorldSystem.h"
#include "registry/stock/StockWorld.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

#include "TwoSegmentSpline.h"

namespace
{
class BuiltBehaviourClasses : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetWorldNodeHooks();
        WorldNodeHooks hooks{};
        hooks.destroyBehaviours = DestroyNodeBehaviours; // a released node takes its behaviours along
        InstallWorldNodeHooks(hooks);
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(96);
        FillBehaviourTypeHashes();
    }
    void TearDown() override
    {
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
    }
};
} // namespace

TEST_F(BuiltBehaviourClasses, EveryBuiltTypeNameMakesItsClass)
{
    ASSERT_TRUE(RegisterBehaviourClasses());
    struct Case
    {
        const char* typeName;
        uint8_t kind;
        bool draws; // the class's nodes draw
    };
    const Case cases[] = {
        {"user", BK_USER, false},
        {"camera", BK_CAMERA, true},
        {"prop", BK_PROP, true},
        {"refpoint", BK_REF_POINT, true},
        {"spline", BK_SPLINE, true},
        {"statemachine", BK_STATE_MACHINE, false},
        {"datatable", 10, false},
        {"sprite_batches", 40, true},
        {"room", BK_ROOM, true},
        {"cellarray", BK_CELL_ARRAY, false},
        {"navmesh", BK_NAV_MESH, false},
        {"portal", BK_PORTAL, true},
        {"condition", BK_CONDITION, false},
        {"group", BK_GROUP, true}, // flag 1, as the class table gives it
        {"skybox", BK_SKY_BOX, true},
        {"tilemesh", BK_TILE_MESH, false}, // its tiles draw, not the holder (flag 0 in the class table)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typeName);
        const BehaviourTypeRow* row = FindBehaviourType(qkNameHash(c.typeName));
        ASSERT_NE(row, nullptr);
        const ClassFactoryEntry* record = FindBehaviourClass(row->classHash);
        ASSERT_NE(record, nullptr) << row->className << " is not registered";
        EXPECT_EQ(record->flags != 0, c.draws);
        CFWorldNode* node = CFWorldNode::CreateWithBehaviour(row->classHash, false, nullptr);
        ASSERT_NE(node, nullptr);
        CFBehaviour* made = node->FirstBehaviourOfKind(c.kind);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->classHash, row->classHash);
        EXPECT_TRUE(made->IsA(row->classHash));
        node->Release();
    }
    // Classes made by name only, not by a type name.
    for (const char* name : {"CFBehaviourNodeRef", "CFBehaviourPostProcessing", "CFBehaviourDynamicEnvironmentMap", "tarsktech::engine::BehaviourObserveNode",
                             "tarsktech::engine::BehaviourPoolInfo"})
        EXPECT_NE(FindBehaviourClass(qkNameHash(name)), nullptr) << name;
}

using ShapeServices = TwoSegmentSpline;

TEST_F(ShapeServices, SplineQuestionsAreAnsweredInTheStockUnits)
{
    BehavioursInstallShapeServices();
    StockSplineServices* splines = GetStockWorld().splines;
    ASSERT_NE(splines, nullptr);
    EXPECT_FLOAT_EQ(splines->Length(&spline), 40.0f);
    EXPECT_FLOAT_EQ(splines->DurationSeconds(&spline), 4.0f);
    struct Case
    {
        float t;
        uint32_t mode; // the spline's own: 0 seconds, 1 segment thousandths, 2 thousandths of the time
        float x, z;
    };
    const Case cases[] = {
        {2.5f, 0, 10.0f, 15.0f}, {1500.0f, 1, 10.0f, 15.0f}, {250.0f, 2, 10.0f, 0.0f},
        {0.5f, 0, 5.0f, 0.0f},   {500.0f, 1, 5.0f, 0.0f},    {1000.0f, 2, 10.0f, 30.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.t << " mode " << c.mode);
        Vec4 position{-1, -1, -1, 1};
        Vec4 tangent{};
        splines->Evaluate(&spline, &position, c.t, c.mode, SPLINE_LOOP_CLAMP, &tangent);
        EXPECT_NEAR(position.x, c.x, 1e-3f);
        EXPECT_NEAR(position.z, c.z, 1e-3f);
    }
    // The tangent points along the travel: +z on the second segment.
    Vec4 position{}, tangent{};
    splines->Evaluate(&spline, &position, 1500.0f, 1, SPLINE_LOOP_CLAMP, &tangent);
    EXPECT_GT(tangent.z, 0.0f);
    EXPECT_FLOAT_EQ(tangent.x, 0.0f);
    // An unknown mode, or a behaviour that is no spline, writes nothing.
    Vec4 untouched{7, 7, 7, 7};
    splines->Evaluate(&spline, &untouched, 1.0f, 3, SPLINE_LOOP_CLAMP, nullptr);
    CFBehaviourProp prop(nullptr);
    splines->Evaluate(&prop, &untouched, 1.0f, 1, SPLINE_LOOP_CLAMP, nullptr);
    EXPECT_EQ(untouched.x, 7.0f);
    EXPECT_EQ(splines->Length(&prop), 0.0f);
    // A prop without an actor is not animating; it has no transition text.
    ASSERT_NE(GetStockWorld().props, nullptr);
    EXPECT_FALSE(GetStockWorld().props->IsAnimating(&prop));
    EXPECT_EQ(GetStockWorld().props->TransitionConditionText(&prop), nullptr);
    ResetStockWorld();
}
