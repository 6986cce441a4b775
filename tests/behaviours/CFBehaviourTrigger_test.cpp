// Trigger zones: boundaries of each shape, driven planes that keep their old place, transformed nodes
// and the stock services of kind 47.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/TokenWriter.h"
#include "behaviours/CFBehaviourTrigger.h"
#include "behaviours/CFBehaviourTriggerPlane.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmVector.h"
#include "registry/stock/StockWorld.h"
#include "world/BehaviourBlock.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// Each node from Placed owns a new Transform as its committed transform. TearDown releases each
// one and nulls the node's pointer before the stock world and the sector world are torn down.
class TriggerTest : public SectorWorld
{
  protected:
    void TearDown() override
    {
        for (CFWorldNode* n : placed)
            if (Transform*& t = n->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
        ResetStockWorld();
        SectorWorld::TearDown();
    }
    // The node is linked as a sibling in sector 1 and recorded in placed, so TearDown can release
    // its transform.
    CFWorldNode* Placed(const char* name, Vec4 position, uint32_t state = NODE_STATE_ENABLED | NODE_STATE_VISIBLE)
    {
        CFWorldNode* n = MakeNode(name, 0, false, state);
        auto* t = new Transform();
        t->SetPosition(position);
        n->CommittedTransform() = t;
        n->LinkAsSibling(SectorAt(1), nullptr);
        placed.push_back(n);
        return n;
    }
    std::vector<CFWorldNode*> placed;
};

struct PointCase
{
    Vec4 point;
    bool inside;
};

// On a failure, the message names the point that gave the wrong answer.
void ExpectCases(CFBehaviourTrigger& t, std::initializer_list<PointCase> cases)
{
    for (const PointCase& c : cases)
        EXPECT_EQ(t.Contains(c.point), c.inside) << c.point.x << ", " << c.point.y << ", " << c.point.z;
}
} // namespace

TEST_F(TriggerTest, EachShapeHoldsItsInsideAndNotItsBoundary)
{
    {
        CFBehaviourTriggerSphere s(Placed("Sphere", {10, 0, 0, 1}));
        s.radius = 2;
        // Containment is strict. At radius 2 around x = 10, x = 11 is inside, x = 12 lies on the
        // sphere and is outside, and y = 1.99 is inside.
        ExpectCases(s, {{{11, 0, 0, 1}, true}, {{12, 0, 0, 1}, false}, {{10, 1.99f, 0, 1}, true}});
    }
    {
        CFBehaviourTriggerBox b(Placed("Box", {0, 0, 0, 1}));
        b.boxMin = {-1, -2, -3, 1};
        b.boxMax = {1, 2, 3, 1};
        // Both faces on every axis count as outside, while a point just short of each maximum face
        // is inside.
        ExpectCases(b, {{{0, 0, 0, 1}, true},
                        {{1, 0, 0, 1}, false},
                        {{-1, 0, 0, 1}, false},
                        {{0, 2, 0, 1}, false},
                        {{0, -2, 0, 1}, false},
                        {{0, 0, 3, 1}, false},
                        {{0, 0, -3, 1}, false},
                        {{0.999f, 1.999f, 2.999f, 1}, true}});
    }
    {
        CFBehaviourTriggerPlane p(Placed("Plane", {0, 5, 0, 1}));
        p.axis = 0;
        // Axis 0 measures y from the node at y = 5. The plane itself and the side below it are
        // inside, and y = 6 is not.
        ExpectCases(p, {{{0, 5, 0, 1}, true}, {{0, 3, 0, 1}, true}, {{0, 6, 0, 1}, false}});
    }
    {
        CFBehaviourTriggerBeam m(Placed("Beam", {0, 0, 0, 1}));
        m.end = {0, 0, 10, 1};
        m.radius = 1;
        // Past the end (z = 11) is outside, and so is a point exactly one radius from the segment
        // (y = 1).
        ExpectCases(m, {{{0, 0.5f, 9, 1}, true}, {{0, 0.5f, 11, 1}, false}, {{0, 1, 5, 1}, false}});
    }
}

TEST_F(TriggerTest, PlaneAxesMeasureLocalYZAndX)
{
    const struct
    {
        int32_t axis;
        Vec4 behind, ahead;
    } cases[] = {{0, {9, -1, 9, 1}, {-9, 1, -9, 1}}, {1, {9, 9, -1, 1}, {-9, -9, 1, 1}}, {2, {-1, 9, 9, 1}, {1, -9, -9, 1}}};
    for (const auto& c : cases)
    {
        CFBehaviourTriggerPlane p(Placed("Plane", {0, 0, 0, 1}));
        p.axis = c.axis;
        EXPECT_TRUE(p.Contains(c.behind)) << c.axis;
        EXPECT_FALSE(p.Contains(c.ahead)) << c.axis;
        Vec4 plane;
        EXPECT_EQ(p.GetWorldPlane(&plane), 1);
        // GetWorldPlane gives a normal in xyz and a distance in w. An ahead point must give n·p −
        // w > 0, so the normal points away from the inside.
        EXPECT_GT(plane.x * c.ahead.x + plane.y * c.ahead.y + plane.z * c.ahead.z - plane.w, 0.0f) << c.axis;
    }
}

TEST_F(TriggerTest, DrivenNodesKeepTheLoadedPlaceOthersFollowTheirNode)
{
    for (bool driven : {true, false})
    {
        SCOPED_TRACE(driven ? "driven" : "free");
        CFWorldNode* n = Placed("Plane", {0, 5, 0, 1},
                                NODE_STATE_ENABLED | NODE_STATE_VISIBLE | (driven ? NODE_STATE_DRIVEN : 0u));
        CFBehaviourTriggerPlane p(n);
        TokenWriter w(TokenWriter::Binary);
        // The stream holds width 4, height 2 and axis 0, read by Load in that order.
        w.Float(4);
        w.Float(2);
        w.Int(0);
        TokenStream s(nullptr, w.Bytes().data(), w.Size());
        p.Load(&s);
        EXPECT_FALSE(s.Failed());
        // Only a driven node gets cachedPlanes at load.
        EXPECT_EQ(p.cachedPlanes != nullptr, driven);
        EXPECT_EQ(p.width, 4.0f);
        n->CommittedTransform()->SetPosition({0, 10, 0, 1});
        // After the node moves from y = 5 to y = 10, a driven plane still sits at y = 5, so y = 6
        // is 1 ahead and outside. A free plane follows to y = 10, so y = 6 is 4 behind and inside.
        EXPECT_EQ(p.Contains({0, 6, 0, 1}), !driven);
        EXPECT_EQ(p.SignedDistance({0, 6, 0, 1}, nullptr), driven ? 1.0f : -4.0f);
    }
}

// The beam answers exactly as the segment distance does, right at the radius, and follows a changed end
// or radius at once.
TEST_F(TriggerTest, BeamsAgreeWithTheSegmentDistanceAndFollowTheirEnd)
{
    CFBehaviourTriggerBeam m(Placed("Measured", {0, 0, 0, 1}));
    const Vec4 origin = {0, 0, 0, 1};
    const struct
    {
        Vec4 end;
        float radius;
    } beams[] = {{{0, 0, 10, 1}, 1.0f}, {{3, -4, 0.5f, 1}, 0.75f}, {{0, 0, 0, 1}, 2.0f}, {{-7, 1, 2, 1}, 1.3f}};
    const Vec4 points[] = {{0, 1, 5, 1},     {0, 0.999f, 5, 1}, {0, 0, 11, 1},   {0, 0, -1, 1},
                           {1.5f, -2, 0.9f, 1}, {3.5f, -4, 0.5f, 1}, {-0.5f, 0.3f, 0, 1}, {0, 2, 0, 1},
                           {-7, 2.3f, 2, 1}, {-3.5f, 0.5f, 1, 1}};
    for (const auto& b : beams)
    {
        m.end = b.end;
        m.radius = b.radius;
        for (const Vec4& p : points)
        {
            // Radii exactly at the point's distance: on the boundary, outside.
            const float d = qmPointSegmentDistance(origin, b.end, p, nullptr);
            // Three radii per point: the beam's own; exactly d, where the strict test must say
            // outside; and the next float above d, which must say inside.
            for (float radius : {b.radius, d, std::nextafter(d, 100.0f)})
            {
                m.radius = radius;
                EXPECT_EQ(m.Contains(p), d < radius)
                    << "end " << b.end.x << ", " << b.end.y << ", " << b.end.z << " point " << p.x << ", " << p.y
                    << ", " << p.z << " radius " << radius;
            }
        }
    }
}

// The points are given in local space and mapped through the transform's matrix, so Contains has
// to invert the node's transform to agree. The second pass keeps the rotation and adds a scale to
// the same transform. The ASSERTs check that the rotated and scaled flags read as expected on each
// pass.
TEST_F(TriggerTest, RotatedAndScaledNodesAreInvertedByTheirFlags)
{
    CFWorldNode* n = Placed("Turned", {3, 1, -2, 1});
    Transform* t = n->CommittedTransform();
    t->SetRotationEuler(0.3f, 1.2f, -0.4f);
    CFBehaviourTriggerBox box(n);
    box.boxMin = {0, -1, -1, 1};
    box.boxMax = {2, 1, 1, 1};
    CFBehaviourTriggerBeam beam(n);
    beam.end = {0, 0, 4, 1};
    beam.radius = 0.5f;
    for (bool scaled : {false, true})
    {
        SCOPED_TRACE(scaled ? "scaled" : "rotated");
        if (scaled)
            t->SetScale(2, 0.5f, 3);
        ASSERT_TRUE(t->IsRotated());
        ASSERT_EQ(t->IsScaled(), scaled);
        Matrix44 m;
        t->GetMatrix(m);
        auto world = [&](Vec4 local)
        {
            Vec4 out;
            qmMatTransformPoint(out, m, local);
            return out;
        };
        // The local box spans 0..2 in x and ±1 in y and z. (1,0,0) is inside, and x = 2.1 or z =
        // 1.1 is outside.
        EXPECT_TRUE(box.Contains(world({1, 0, 0, 1})));
        EXPECT_TRUE(box.Contains(world({1.9f, 0.9f, -0.9f, 1})));
        EXPECT_FALSE(box.Contains(world({2.1f, 0, 0, 1})));
        EXPECT_FALSE(box.Contains(world({1, 0, 1.1f, 1})));
        // The local beam runs from the origin to z = 4 with radius 0.5. Offset 0.4 near the end is
        // inside, and offset 0.6 is outside.
        EXPECT_TRUE(beam.Contains(world({0, 0.4f, 3.9f, 1})));
        EXPECT_FALSE(beam.Contains(world({0, 0.6f, 2, 1})));
    }
}

TEST_F(TriggerTest, StockServicesAnswerForTriggersAndNothingForOthers)
{
    BehavioursInstallTriggerServices();
    StockTriggerServices* s = GetStockWorld().triggers;
    ASSERT_NE(s, nullptr);
    CFWorldNode* n = Placed("Zone", {0, 5, 0, 1});
    CFBehaviourTriggerPlane plane(n);
    plane.width = 3;
    plane.height = 4;
    plane.axis = 1;
    CFBehaviourTriggerSphere sphere(n);
    sphere.radius = 1;
    CFBehaviour other(n, BK_USER);
    // The sphere's type word 3 matches its shape field.
    EXPECT_EQ(s->TypeWord(&plane), 2u);
    EXPECT_EQ(s->TypeWord(&sphere), 3u);
    EXPECT_TRUE(s->Contains(&sphere, {0, 5.5f, 0, 1}));
    // Contains answers false, not a crash, for a behaviour that isn't a trigger and for null.
    EXPECT_FALSE(s->Contains(&other, {0, 5, 0, 1}));
    EXPECT_FALSE(s->Contains(nullptr, {0, 5, 0, 1}));
    const StockTriggerPlane shape = s->Plane(&plane);
    EXPECT_EQ(shape.width, 3.0f);
    EXPECT_EQ(shape.height, 4.0f);
    EXPECT_EQ(shape.axis, 1u);
    // Axis 1 measures local z, so a point at z = -2 is 2 behind whatever its y.
    EXPECT_EQ(s->PlaneDistance(&plane, {0, 0, -2, 1}), -2.0f);
    Vec4 box[2];
    float radius = 0;
    // With radius 1 the box runs from -1 to 1, and w is 1 in both corners.
    EXPECT_EQ(sphere.GetBounds(box, &radius), 1);
    EXPECT_EQ(box[0].x, -1.0f);
    EXPECT_EQ(box[1].w, 1.0f);
    EXPECT_EQ(radius, 1.0f);
}

TEST_F(TriggerTest, ClassesAreAnsweredByTheirNames)
{
    CFBehaviourTriggerBeam beam(nullptr);
    EXPECT_EQ(beam.kind, BK_TRIGGER);
    // Each shape class fixes its shape number when it is built: beam 0, box 1, sphere 3.
    EXPECT_EQ(beam.shape, 0);
    EXPECT_TRUE(beam.IsA(qkNameHash("CFBehaviourTriggerBeam")));
    EXPECT_TRUE(beam.IsA(qkNameHash("CFBehaviour")));
    EXPECT_FALSE(beam.IsA(qkNameHash("CFBehaviourTriggerBox")));
    CFBehaviourTriggerBox box(nullptr);
    EXPECT_EQ(box.shape, 1);
    CFBehaviourTriggerSphere sphere(nullptr);
    EXPECT_EQ(sphere.shape, 3);
    // With no node the sphere has no place, so no point is inside.
    EXPECT_FALSE(sphere.Contains({0, 0, 0, 1})) << "no node: nothing is inside";
}
