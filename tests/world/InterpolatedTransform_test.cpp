// Following transforms: counted references of the interpolated transform and its clone, the holder's
// facing update, and a matrix set that keeps the scale.
#include "world/InterpolatedTransform.h"

#include <cmath>

TEST(InterpolatedTransform, HoldsAndHandsOverItsFollowedTransforms)
{
    auto* a = new Transform();
    auto* b = new Transform();
    {
        // The constructor adds 0x800 to the given flags and takes one reference and one use on the
        // source, so a goes from 1 to 2 of each.
        InterpolatedTransform t(a, b, 0x2);
        EXPECT_EQ(t.flags & 0x802, 0x802);
        EXPECT_EQ(t.useCount, 1);
        EXPECT_EQ(t.refCount, 1);
        EXPECT_EQ(a->refCount, 2);
        EXPECT_EQ(a->useCount, 2);
        t.blend = 0.25f;
        t.position = {1, 2, 3, 1};
        // The clone copies source, target, blend and position and takes its own reference on the
        // source, which deleting it gives back (3, then 2).
        Transform* copy = t.Clone(nullptr, nullptr);
        auto* ic = dynamic_cast<InterpolatedTransform*>(copy);
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(ic->source, a);
        EXPECT_EQ(ic->target, b);
        EXPECT_EQ(ic->blend, 0.25f);
        EXPECT_EQ(ic->position.y, 2.0f);
        EXPECT_EQ(a->refCount, 3);
        delete copy;
        EXPECT_EQ(a->refCount, 2);
    }
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(b->refCount, 1);
    delete a;
    delete b;
}

TEST(TransformHolder, FacesFromSourceToTarget)
{
    auto* from = new Transform();
    auto* to = new Transform();
    from->SetPosition({0, 0, 0, 1});
    to->SetPosition({0, 0, 10, 1});
    {
        TransformHolder h;
        // Each setter takes a reference, so one transform set as both target and source stands at
        // 3, and replacing the source returns one.
        h.SetTarget(to);
        h.SetSource(to);
        EXPECT_EQ(to->refCount, 3);
        to->SetScale(2, 2, 2);
        h.Update(); // the same transform: its values copied
        EXPECT_EQ(h.position.z, 10.0f);
        EXPECT_EQ(h.scale.x, 2.0f);
        h.SetSource(from); // the old source reference goes back
        EXPECT_EQ(to->refCount, 2);
        h.Update();
        EXPECT_EQ(h.position.z, 0.0f);
        Matrix44 m;
        // With the source at the origin and the target at z = 10, the z row of the no-scale matrix
        // points along +z.
        h.GetMatrixNoScale(m);
        EXPECT_NEAR(m.m[2][2], 1.0f, 1e-5f); // z row toward the target
    }
    EXPECT_EQ(from->refCount, 1);
    EXPECT_EQ(to->refCount, 1);
    delete from;
    delete to;
}

TEST(Transform, SetMatrixKeepScaleLeavesTheScale)
{
    Transform t;
    t.SetScale(3, 3, 3);
    Matrix44 rotation = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    Matrix44 move = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};
    // The rotation carries x to y about z; the move matrix supplies the position (5, 6, 7) while
    // the scale of 3 stays.
    t.SetMatrixKeepScale(rotation, move);
    EXPECT_EQ(t.scale.x, 3.0f);
    EXPECT_EQ(t.position.x, 5.0f);
    EXPECT_EQ(t.position.z, 7.0f);
    EXPECT_TRUE(t.IsRotated());
}
