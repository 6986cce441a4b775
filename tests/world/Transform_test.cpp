// Transforms: counting, setter flags, matrices and their inverses, spatial queries, moving transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"

namespace
{

// Tolerance for matching a setter's matrix against the matching builder's; the looser checks
// further down use 1e-5 or 1e-4.
constexpr float kTol = 2e-5f;

// Compares all sixteen entries and names the failing row and column with the caller's label; a tol
// of 0 asks for equal floats.
void ExpectMatrixNear(const Matrix44& a, const Matrix44& b, float tol, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << what << " [" << r << "][" << c << "]";
}

// Sets w to 1 whatever p.w holds, so the point always picks up the matrix's translation row.
Vec4 Apply(const Matrix44& m, const Vec4& p)
{
    Vec4 out;
    qmMatTransformPoint(out, m, Vec4{p.x, p.y, p.z, 1.0f});
    return out;
}

// A transform whose pool keeps it, so the counts can be read after its last release.
class KeptTransform : public Transform
{
  public:
    // Counts the hand-back and frees nothing, so a transform on the stack can still be read after
    // its last release.
    int ReturnToPool() override
    {
        ++returned;
        return 1;
    }
    int returned = 0;
};

TEST(Transform, CountingAndTheLastRelease)
{
    KeptTransform t;
    EXPECT_EQ(t.flags, TRANSFORM_CHANGED);
    // Both counts start at one. An argument of 0 raises the use count as well as the reference
    // count, while 1 adds only a reference, as the use count of 2 below shows.
    EXPECT_EQ(t.AddRef(0), 2);
    EXPECT_EQ(t.AddRef(1), 3);
    EXPECT_EQ(t.useCount, 2);
    EXPECT_EQ(t.Release(1), 2); // not a use: the use count stays
    EXPECT_EQ(t.useCount, 2);
    EXPECT_EQ(t.Release(0), 1);
    EXPECT_EQ(t.useCount, 1);
    // The release that reaches zero calls ReturnToPool exactly once, and afterwards both counts
    // read 1, not 0.
    EXPECT_EQ(t.Release(0), 0);
    EXPECT_EQ(t.returned, 1);
    EXPECT_EQ(t.useCount, 1);
    EXPECT_EQ(t.refCount, 1);
}

TEST(Transform, PooledAndHeapRecordsGoBack)
{
    // The pools live only for this test, so the used counts below start from zero.
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    Transform* t = TakePooledTransform();
    MovingTransform* m = TakePooledMovingTransform();
    ASSERT_NE(t, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, TRANSFORM_CHANGED | TRANSFORM_MOVING);
    // The moving transform comes from its own pool, so this pool holds only t.
    EXPECT_EQ(GetTransformPool().CountUsed(), 1u);
    Transform* heap = t->Clone(nullptr, nullptr); // not from a pool: deleted at its last release
    Transform* movingCopy = m->Clone(nullptr, nullptr);
    ASSERT_NE(dynamic_cast<MovingTransform*>(movingCopy), nullptr);
    // Every release returns 0: the pooled records go back, leaving both pools empty, and the two
    // heap clones are deleted.
    EXPECT_EQ(t->Release(0), 0);
    EXPECT_EQ(m->Release(0), 0);
    EXPECT_EQ(heap->Release(0), 0);
    EXPECT_EQ(movingCopy->Release(0), 0);
    EXPECT_EQ(GetTransformPool().CountUsed(), 0u);
    EXPECT_EQ(GetMovingTransformPool().CountUsed(), 0u);
    WorldNodePoolsShutdown();
}

TEST(Transform, SettersKeepTheScaledAndRotatedBits)
{
    struct Case
    {
        const char* what;
        std::function<void(Transform&)> op;
        uint16_t bits; // scaled | rotated after the op, starting from both set
    };
    Matrix44 unit;
    qmMatFromEulerZYX(unit, 0.3f, 0.2f, 0.1f);
    Matrix44 longRows = qmIdentityMatrix;
    longRows.m[0][0] = longRows.m[1][1] = longRows.m[2][2] = 1.001f;
    // Seen together, these cases show that SetMatrix never clears a scaled bit that is already
    // set. The identity matrix clears only the rotated bit, and the rotation matrix keeps both. A
    // zero vector part clears rotated whatever w is, as (0,0,0,-1) and (0,0,0,0.5) show.
    const Case cases[] = {
        {"rotation (0,0,0,-1)",
         [](Transform& t) {
             t.SetRotation({0, 0, 0, -1});
         },
         TRANSFORM_SCALED},
        {"rotation (0,0,0,0.5)", [](Transform& t) { t.SetRotationComponents(0, 0, 0, 0.5f); },
         TRANSFORM_SCALED},
        {"rotation about y",
         [](Transform& t) {
             t.SetRotation({0, 0.6f, 0, 0.8f});
         },
         3},
        {"euler 0", [](Transform& t) { t.SetRotationEuler(0, 0, 0); }, TRANSFORM_SCALED},
        {"euler 2 pi", [](Transform& t) { t.SetRotationEuler(6.2831855f, 0, 0); }, 3},
        {"euler yxz", [](Transform& t) { t.SetRotationEulerYXZ(0, 0, 0.1f); }, 3},
        {"euler xyz 0", [](Transform& t) { t.SetRotationEulerXYZ(0, 0, 0); }, TRANSFORM_SCALED},
        {"scale 1", [](Transform& t) { t.SetScale(1, 1, 1); }, TRANSFORM_ROTATED},
        {"scale 1 1 2", [](Transform& t) { t.SetScale(1, 1, 2); }, 3},
        {"scale vector 1",
         [](Transform& t) {
             t.SetScaleVector({1, 1, 1, 5});
         },
         TRANSFORM_ROTATED},
        {"matrix, scaled stays", [&](Transform& t) { t.SetMatrix(unit); }, 3},
        {"matrix identity", [&](Transform& t) { t.SetMatrix(qmIdentityMatrix); }, TRANSFORM_SCALED},
    };
    // Every case starts with scale 2 and a rotation about x, so both bits are set. The changed
    // flag is cleared first, so the op itself must set it again.
    for (const Case& c : cases)
    {
        Transform t;
        t.SetScale(2, 2, 2);
        t.SetRotation({0.6f, 0, 0, 0.8f});
        t.flags &= uint16_t(~TRANSFORM_CHANGED);
        c.op(t);
        // The low two bits are the scaled and rotated bits, which is why some cases write both as
        // 3.
        EXPECT_EQ(t.flags & 3, c.bits) << c.what;
        EXPECT_TRUE(t.flags & TRANSFORM_CHANGED) << c.what;
    }
    // Unscaled: a rotation matrix stays unscaled; rows of length 1.001 (error about 0.006) do not.
    Transform r;
    // A fresh transform given only a rotation reports rotated and not scaled, unlike the case
    // above that started out scaled.
    r.SetMatrix(unit);
    EXPECT_EQ(r.flags & 3, TRANSFORM_ROTATED);
    Transform s;
    s.SetMatrix(longRows);
    EXPECT_EQ(s.flags & 3, TRANSFORM_SCALED);
    EXPECT_NEAR(s.scale.x, 1.001f, 1e-6f);
    // SetPosition returns the changed bit and stores w as 1, not the 9 passed in.
    EXPECT_EQ(s.SetPosition({1, 2, 3, 9}), TRANSFORM_CHANGED);
    EXPECT_EQ(s.position.w, 1.0f);
}

TEST(Transform, EulerSettersMatchTheMatrixBuilders)
{
    const float angles[][3] = {{0.3f, -0.7f, 1.1f}, {2.0f, 0.4f, -2.5f}, {-1.2f, 3.0f, 0.05f}};
    for (const auto& a : angles)
    {
        struct
        {
            // Each row pairs a setter, called through a member pointer, with the builder that must
            // give the same matrix for the same three angles.
            uint16_t (Transform::*set)(float, float, float);
            void (*build)(Matrix44&, float, float, float);
        } orders[] = {{&Transform::SetRotationEuler, qmMatFromEulerZYX},
                      {&Transform::SetRotationEulerYXZ, qmMatFromEulerYXZ},
                      {&Transform::SetRotationEulerXYZ, qmMatFromEulerXYZ}};
        for (const auto& o : orders)
        {
            Transform t;
            (t.*o.set)(a[0], a[1], a[2]);
            Matrix44 got, want;
            t.GetMatrix(got);
            o.build(want, a[0], a[1], a[2]);
            ExpectMatrixNear(got, want, kTol, "euler");
        }
    }
}

TEST(Transform, MatricesAgreeAcrossOperations)
{
    const float angles[][3] = {{0.3f, -0.7f, 1.1f}, {2.0f, 0.4f, -2.5f}, {0, 0, 0}};
    const Vec4 scales[] = {{1, 1, 1, 1}, {2, 0.5f, 3, 1}};
    const Vec4 p = {0.25f, -1.5f, 2.0f, 1.0f};
    for (const auto& a : angles)
        for (const Vec4& s : scales)
        {
            Transform t;
            t.SetPosition({1, 2, 3, 1});
            t.SetRotationEulerYXZ(a[0], a[1], a[2]);
            t.SetScaleVector(s);
            Matrix44 m, inv, product;
            t.GetMatrix(m);

            // inverse x matrix = identity, both ways of building the inverse
            t.GetInverseMatrix(inv);
            qmMatMultiply(product, m, inv);
            ExpectMatrixNear(product, qmIdentityMatrix, 1e-5f, "inverse");
            Matrix44 m2, inv2;
            t.GetMatrixAndInverse(m2, inv2);
            // Tolerance 0: the combined call's matrix is bit-identical to GetMatrix's.
            ExpectMatrixNear(m2, m, 0, "matrix and inverse");
            qmMatMultiply(product, m, inv2);
            ExpectMatrixNear(product, qmIdentityMatrix, 1e-5f, "matrix and inverse");

            // SetMatrix(GetMatrix) keeps the matrix
            Transform u;
            // u gets the scale first, so it starts from the same scaled bit as t when SetMatrix
            // reads m back.
            u.SetScaleVector(s);
            u.SetMatrix(m);
            Matrix44 back;
            u.GetMatrix(back);
            ExpectMatrixNear(back, m, 1e-5f, "set matrix");

            // The oriented box of a point box sits where the matrix puts the point.
            const OrientedBox box = t.GetOrientedBox({p, p});
            const Vec4 q = Apply(m, p);
            EXPECT_NEAR(box.centre.x, q.x, 1e-5f);
            EXPECT_NEAR(box.centre.y, q.y, 1e-5f);
            EXPECT_NEAR(box.centre.z, q.z, 1e-5f);

            // Move about the origin turns the whole frame: new matrix = matrix x R(d).
            Quaternion d;
            qmQuatFromEulerZXY(d, 0.4f, -0.2f, 0.9f);
            Transform moved;
            moved.CopyFrom(t);
            // Turns the whole frame about the origin by d. The position is turned too, which is
            // why the whole matrix is compared.
            moved.Move(nullptr, &d, 1);
            Matrix44 rd, want, got;
            Transform::RotationMatrix(rd, d);
            qmMatMultiply(want, rd, m); // m first, then R(d)
            moved.GetMatrix(got);
            ExpectMatrixNear(got, want, 1e-5f, "move");
            const Vec4 offset = {1, -1, 0.5f, 0};
            // An offset with w 0 and no rotation. Only x is checked, and it must move by exactly
            // the offset's 1 from the turned translation row.
            moved.Move(&offset, nullptr, 0);
            // Translation sits in row 3, as the flag-word test's expected matrices also show.
            EXPECT_NEAR(moved.position.x, want.m[3][0] + 1, 1e-5f);
        }
}

TEST(Transform, LookAtAndFacing)
{
    // The list includes targets straight above and below. Even for these, row 2 must come out as
    // the unit direction to the target.
    const Vec4 targets[] = {{5, 1, -2, 1}, {0, 10, 0, 1}, {0, -10, 0, 1}, {-3, 0, 4, 1}};
    for (const Vec4& target : targets)
    {
        Transform t;
        t.SetPosition({0, 0, 0, 1});
        t.LookAt(target, nullptr);
        Matrix44 m;
        t.GetMatrix(m);
        const float len = std::sqrt(target.x * target.x + target.y * target.y + target.z * target.z);
        // Row 2 is the forward axis. For example, (0,10,0) has length 10, so the row must be
        // (0,1,0).
        EXPECT_NEAR(m.m[2][0], target.x / len, 1e-4f);
        EXPECT_NEAR(m.m[2][1], target.y / len, 1e-4f);
        EXPECT_NEAR(m.m[2][2], target.z / len, 1e-4f);
    }
    // Facing builds the same Z row as LookAt without a roll.
    for (const Vec4& target : {Vec4{1, 0, 5, 1}, Vec4{7, 0, 0, 1}, Vec4{-2, 3, -4, 1}})
    {
        Transform f, l;
        // The transform stands at (1,0,0), so the expected direction comes from the LookAt twin
        // placed at the same point, not from the origin.
        f.SetPositionFacing({1, 0, 0, 1}, target, 0);
        l.SetPosition({1, 0, 0, 1});
        l.LookAt(target, nullptr);
        // SetPositionFacing stores the position as well as the facing.
        EXPECT_EQ(f.position.x, 1.0f);
        Matrix44 mf, ml;
        f.GetMatrix(mf);
        l.GetMatrix(ml);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(mf.m[2][c], ml.m[2][c], 1e-4f) << target.x << " " << c;
    }
}

TEST(Transform, InversesAndSpatialQueries)
{
    Transform t;
    t.SetPosition({1, 2, 3, 1});
    Matrix44 inv, want;
    t.GetInverseMatrix(inv);
    // With no rotation or scale, the inverse is exactly the negated translation.
    qmMatTranslation(want, -1, -2, -3);
    ExpectMatrixNear(inv, want, 0, "translated");

    Transform s;
    // Scale 2 makes the local box from -1 to 1 cover -2 to 2 in the world.
    s.SetScale(2, 2, 2);
    const TransformBox box = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
    EXPECT_EQ(s.SquaredDistanceToBox({0.5f, 0, 0, 1}, box), 0.0f);
    // The point at 4 is 2 in local units, one unit past the face at 1. That unit is 2 world units,
    // and its square is 4.
    EXPECT_FLOAT_EQ(s.SquaredDistanceToBox({4, 0, 0, 1}, box), 4.0f); // one local unit outside
    EXPECT_TRUE(s.BoxContainsPoint({1.9f, 0, 0, 1}, box));
    // 2.0 lands exactly on the face, and a point on the face counts as outside.
    EXPECT_FALSE(s.BoxContainsPoint({2.0f, 0, 0, 1}, box)); // strictly inside only
    // This holds though 1.9 is past the radius of 1 in world units, because the scale of 2
    // applies: 1.9 / 2 = 0.95.
    EXPECT_TRUE(s.IsPointWithin({1.9f, 0, 0, 1}, 1.0f));
    // t is unscaled and sits at z 3. A point at 4.5 is exactly 1.5 away and is rejected; 4.4 is
    // 1.4 away and passes.
    EXPECT_FALSE(t.IsPointWithin({1, 2, 4.5f, 1}, 1.5f));
    EXPECT_TRUE(t.IsPointWithin({1, 2, 4.4f, 1}, 1.5f));
}

TEST(FollowTransform, HoldsTheFollowedTransformAsAUse)
{
    KeptTransform a, b;
    uint32_t firstSerial;
    {
        FollowTransform f;
        FollowTransform g;
        firstSerial = f.serial;
        // Serials rise by one with each construction.
        EXPECT_EQ(g.serial, firstSerial + 1);
        // Attaching takes both a reference and a use on the target, and stores the word 7.
        f.Attach(&f, &a, 7);
        EXPECT_EQ(a.refCount, 2);
        EXPECT_EQ(a.useCount, 2);
        EXPECT_EQ(f.attachWord, 7u);
        // Attaching another target gives back a's reference and use.
        f.Attach(nullptr, &b, 0);
        EXPECT_EQ(a.refCount, 1);
        EXPECT_EQ(a.useCount, 1);
        EXPECT_EQ(b.refCount, 2);
        // Attaching the current target again takes no second reference.
        f.Attach(nullptr, &b, 0); // the same one again keeps one reference
        EXPECT_EQ(b.refCount, 2);
    }
    // When f is destroyed it releases b, bringing b back to one without a hand-back. g never held
    // anything.
    EXPECT_EQ(b.refCount, 1);
    EXPECT_EQ(b.returned, 0);
}

TEST(MovingTransform, UpdateModes)
{
    struct Case
    {
        uint16_t flags;
        Vec4 position;
        bool spun;
    };
    // velocity (1,0,0), acceleration (0,2,0), offset (0,0,10), spin about z; dt 0.5
    const Case cases[] = {
        {0, {0.5f, 0.25f, 0, 1}, false},
        {MOVING_VELOCITY_HELD, {0, 0, 0, 1}, false},
        {MOVING_OFFSET_SPIN, {0.5f, 0.25f, 10, 1}, true},
        {MOVING_OFFSET_SPIN | MOVING_VELOCITY_HELD, {0, 0, 10, 1}, true},
        {MOVING_OFFSET_SPIN | MOVING_NO_OFFSET, {0.5f, 0.25f, 0, 1}, true},
        {MOVING_OFFSET_SPIN | MOVING_NO_SPIN, {0.5f, 0.25f, 10, 1}, false},
        {MOVING_OFFSET_SPIN | MOVING_VELOCITY_HELD | MOVING_NO_OFFSET | MOVING_NO_SPIN, {0, 0, 0, 1}, false},
    };
    for (const Case& c : cases)
    {
        MovingTransform m(c.flags);
        EXPECT_EQ(m.flags & 0x808, 0x808);
        m.velocity = {1, 0, 0, 1};
        m.acceleration = {0, 2, 0, 1};
        m.offset = {0, 0, 10, 1};
        m.spin = {0, 0, 0.6f, 0.8f};
        Transform target;
        // The target's flags are cleared, so IsRotated shows only what Update writes.
        target.flags = 0;
        // With dt 0.5, the target moves by velocity·dt plus half acceleration·dt²: x = 1·0.5 = 0.5
        // and y = ½·2·0.25 = 0.25. The offset's z of 10 is added only in spin mode without
        // MOVING_NO_OFFSET.
        m.Update(0.5f, &target);
        EXPECT_FLOAT_EQ(target.position.x, c.position.x) << c.flags;
        EXPECT_FLOAT_EQ(target.position.y, c.position.y) << c.flags;
        EXPECT_FLOAT_EQ(target.position.z, c.position.z) << c.flags;
        EXPECT_EQ(target.IsRotated(), c.spun) << c.flags;
        const bool held = c.flags & MOVING_VELOCITY_HELD;
        // Unless held, the velocity gains acceleration·dt: y = 0 + 2·0.5 = 1. A held velocity
        // neither changes nor moves the target.
        EXPECT_FLOAT_EQ(m.velocity.y, held ? 0.0f : 1.0f) << c.flags;
        if (c.spun)
        {
            // The target takes the spin quaternion, whose z is 0.6.
            EXPECT_NEAR(target.rotation.z, 0.6f, 1e-6f);
        }
    }
    // Without a target the mover moves itself.
    MovingTransform self;
    self.velocity = {2, 0, 0, 1};
    // With a null target, the mover's own position takes the step: 2·1 = 2.
    self.Update(1.0f, nullptr);
    EXPECT_FLOAT_EQ(self.position.x, 2.0f);
}

} // namespace

TEST(Transform, MatrixByFlagWord)
{
    // The flag word alone picks the form: a part whose bit is clear is not read.
    struct Case
    {
        const char* what;
        uint16_t flags;
        Vec4 position;
        Quaternion rotation;
        Vec4 scale;
        Matrix44 want;
    } cases[] = {
        {"neither", 0, {1, 2, 3, 1}, {0.6f, 0, 0, 0.8f}, {5, 5, 5, 1},
         {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}}},
        {"scale only", TRANSFORM_SCALED, {0, 0, 0, 1}, {0.6f, 0, 0, 0.8f}, {2, 2, 2, 1},
         {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}}},
        {"rotation only", TRANSFORM_ROTATED, {0, 5, 0, 1}, {0, 0, 0, 1}, {3, 3, 3, 1},
         {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 5, 0, 1}}}},
    };
    for (const Case& c : cases)
    {
        Transform t;
        // The flags are written directly rather than through the setters, so the matrix is built
        // from the flag bits alone.
        t.flags = c.flags;
        t.position = c.position;
        t.rotation = c.rotation;
        t.scale = c.scale;
        Matrix44 got;
        t.GetMatrix(got);
        ExpectMatrixNear(got, c.want, 0.0f, c.what);
    }
    // Both parts: the same matrix as the separate-values form.
    Transform t;
    t.flags = TRANSFORM_SCALED | TRANSFORM_ROTATED;
    t.position = {1, 2, 3, 1};
    t.rotation = {0.6f, 0, 0, 0.8f};
    t.scale = {2, 3, 4, 1};
    Matrix44 got, want;
    t.GetMatrix(got);
    // With both bits set, GetMatrix must match the general builder exactly, with tolerance 0.
    qmMatFromPositionRotationScale(want, t.position, t.rotation, t.scale);
    ExpectMatrixNear(got, want, 0.0f, "both");
}
