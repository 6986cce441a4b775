// Node bounds in the world: the placed box centre, the world-axis box around it and the point test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "SectorTestWorld.h"
#include "kernel/qmMatrix.h"
#include "world/Transform.h"

namespace
{

class NodeBounds : public SectorWorld
{
  protected:
    // A node with the box and radius, placed by a fresh committed transform.
    CFWorldNode* Boxed(Vec4 min, Vec4 max, float radius)
    {
        // The box and radius go into the node's slot of its data arrays, and the committed
        // transform is replaced by one taken from the pool.
        CFWorldNode* n = MakeNode("boxed");
        n->data->box[n->slot] = {min, max};
        n->data->radius[n->slot] = radius;
        n->CommittedTransform() = TakePooledTransform();
        return n;
    }
};

struct Placement
{
    const char* label;
    Vec4 position;
    Quaternion rotation; // w = 0: none
    Vec4 scale;          // w = 0: none
};

// Unit quaternions that turn about more than one axis, so that a box built from a transposed rotation
// comes out visibly wrong.
const Placement kPlacements[] = {
    {"identity", {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"moved", {10, -4, 2, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"scaled", {1, 2, 3, 1}, {0, 0, 0, 0}, {2, 0.5f, 3, 1}},
    {"turned", {0, 5, 0, 1}, {0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f}, {0, 0, 0, 0}},
    {"turned and scaled", {-3, 1, 7, 1}, {0.5f, -0.5f, 0.5f, 0.5f}, {1, 2, 4, 1}},
};

void Apply(Transform* t, const Placement& p)
{
    t->position = p.position;
    // A zero w leaves that part of the fresh transform unset.
    if (p.rotation.w != 0.0f)
        t->SetRotation(p.rotation);
    if (p.scale.w != 0.0f)
        t->SetScaleVector(p.scale);
}

// The eight corners of the box placed by the transform's matrix.
void PlacedCorners(const Transform* t, const NodeBox& box, Vec4 out[8])
{
    Matrix44 m;
    t->GetMatrix(m);
    for (int i = 0; i < 8; ++i)
    {
        // Bits 0, 1 and 2 of i choose max or min for x, y and z, so i = 5 is (max.x, min.y,
        // max.z).
        const Vec4 c = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                        (i & 4) ? box.max.z : box.min.z, 1.0f};
        qmMatTransformPoint(out[i], m, c);
    }
}

TEST_F(NodeBounds, WorldBoxAndCentreMatchThePlacedCorners)
{
    const NodeBox box = {{-1, -2, -3, 1}, {4, 0, 1, 1}};
    for (const Placement& p : kPlacements)
    {
        // Each placement gets a fresh node, so none carries over from the last.
        CFWorldNode* n = Boxed(box.min, box.max, 1.0f);
        Apply(n->CommittedTransform(), p);
        Vec4 corners[8];
        PlacedCorners(n->CommittedTransform(), box, corners);
        // Minima and maxima are seeded from corner 0, the first three entries minima and the last
        // three maxima, the layout GetWorldBounds must match; the mean of the corners gives the
        // expected centre.
        float expected[6] = {corners[0].x, corners[0].y, corners[0].z, corners[0].x, corners[0].y, corners[0].z};
        Vec4 mean = {0, 0, 0, 0};
        for (const Vec4& c : corners)
        {
            const float v[3] = {c.x, c.y, c.z};
            for (int k = 0; k < 3; ++k)
            {
                expected[k] = std::min(expected[k], v[k]);
                expected[k + 3] = std::max(expected[k + 3], v[k]);
            }
            mean = {mean.x + c.x / 8, mean.y + c.y / 8, mean.z + c.z / 8, 0};
        }
        float bounds[6];
        n->GetWorldBounds(bounds);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(bounds[k], expected[k], 1e-4f) << p.label << " component " << k;
        Vec4 centre;
        n->GetBoundsCentre(&centre);
        EXPECT_NEAR(centre.x, mean.x, 1e-4f) << p.label;
        EXPECT_NEAR(centre.y, mean.y, 1e-4f) << p.label;
        EXPECT_NEAR(centre.z, mean.z, 1e-4f) << p.label;
        EXPECT_EQ(centre.w, 1.0f) << p.label;
    }
}

TEST_F(NodeBounds, WithoutATransformEverythingIsEmpty)
{
    CFWorldNode* n = Boxed({-1, -1, -1, 1}, {1, 1, 1, 1}, 5.0f);
    Transform* t = n->CommittedTransform();
    // With no transform the bounds are all zero, the centre is (0, 0, 0, 1) and every point is
    // outside; the transform is put back afterwards.
    n->CommittedTransform() = nullptr;
    float bounds[6] = {9, 9, 9, 9, 9, 9};
    n->GetWorldBounds(bounds);
    for (float v : bounds)
        EXPECT_EQ(v, 0.0f);
    Vec4 centre = {9, 9, 9, 9};
    n->GetBoundsCentre(&centre);
    EXPECT_EQ(centre.x, 0.0f);
    EXPECT_EQ(centre.y, 0.0f);
    EXPECT_EQ(centre.z, 0.0f);
    EXPECT_EQ(centre.w, 1.0f);
    EXPECT_FALSE(n->ContainsPoint({0, 0, 0, 1}));
    n->CommittedTransform() = t;
}

TEST_F(NodeBounds, ContainsPointNeedsTheRadiusAndTheBoxInteriorInNodeSpace)
{
    // The box is ±1 with radius 1.5 at x = 10. A point needs its node-space offset strictly inside
    // the box and within the radius: (0.9, 0.9, 0) has length ≈ 1.27, (0.9, 0.9, 0.9) ≈ 1.56
    // exceeds 1.5, and x = 11 on the face fails. Scale 2 maps 11.5 to 0.75; scale 0.5 maps (10.45,
    // 0.45, 0.45) to (0.9, 0.9, 0.9), again ≈ 1.56.
    struct Case
    {
        const char* label;
        float scale; // 0: none
        Vec4 point;
        bool inside;
    } cases[] = {
        {"the origin", 0, {10, 0, 0, 1}, true},
        {"inside both", 0, {10.9f, 0.9f, 0, 1}, true},
        {"in the box, beyond the radius", 0, {10.9f, 0.9f, 0.9f, 1}, false},
        {"on a face of the box", 0, {11, 0, 0, 1}, false},
        {"within the radius, outside the box", 0, {10, 1.2f, 0, 1}, false},
        {"scaled: inside in node space", 2, {11.5f, 0, 0, 1}, true},
        {"shrunk: beyond the radius in node space", 0.5f, {10.45f, 0.45f, 0.45f, 1}, false},
    };
    for (const Case& c : cases)
    {
        CFWorldNode* n = Boxed({-1, -1, -1, 1}, {1, 1, 1, 1}, 1.5f);
        n->CommittedTransform()->position = {10, 0, 0, 1};
        if (c.scale != 0.0f)
            n->CommittedTransform()->SetScaleVector({c.scale, c.scale, c.scale, 1});
        EXPECT_EQ(n->ContainsPoint(c.point), c.inside) << c.label;
    }
}

} // namespace
