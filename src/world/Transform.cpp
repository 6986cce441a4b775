// Transforms: counting, setters that keep the scaled and rotated bits, matrices, spatial queries and
// the moving transform's frame step.
#include "world/Transform.h"

#include <cmath>

#include "kernel/qkMemory.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmQuaternion.h"
#include "kernel/qmVector.h"
#include "world/WorldNodePools.h"

namespace
{

// The rotated bit follows only x, y and z; w is never looked at, so {0, 0, 0, -1} counts as not
// rotated just as identity does.
bool HasAxis(const Quaternion& q)
{
    return q.x != 0.0f || q.y != 0.0f || q.z != 0.0f;
}

// Negates the vector part. For a unit quaternion this gives the opposite rotation, which the Euler
// setters use to bring the kernel's order into line with GetMatrix.
Quaternion Conjugate(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}

// p x R(q).
Vec4 Rotate(const Quaternion& q, const Vec4& p)
{
    Vec4 out;
    qmQuatInverseRotate(out, q, p);
    return out;
}

void Identity(Matrix44& m)
{
    m = qmIdentityMatrix;
}

} // namespace

// ---- memory and counting ----

void* Transform::operator new(size_t size)
{
    // Records are 16-byte aligned and tagged "Transform" for the allocator; without a descriptor,
    // qkAllocate chooses the source.
    return qkAllocate(size, nullptr, QK_KIND_OBJECT, 16, "Transform", __LINE__);
}

void* Transform::operator new(size_t size, const AllocDesc* desc)
{
    // Clone passes its descriptor here, so a copy comes from the same source the caller chose.
    return qkAllocate(size, desc, QK_KIND_OBJECT, 16, "Transform", __LINE__);
}

void Transform::operator delete(void* memory)
{
    qkFree(memory);
}

void Transform::operator delete(void* memory, const AllocDesc*)
{
    qkFree(memory);
}

// The changed bit is always set. The scaled bit comes only from initFlags, even when a decomposed
// matrix carries a non-unit scale, while the rotated bit is set from the decomposed rotation.
// Without a matrix the rotation stays identity, so rotated is set only if initFlags had it.
void Transform::Init(uint16_t initFlags, const Matrix44* matrix, const Vec4* p)
{
    flags = uint16_t(initFlags | TRANSFORM_CHANGED);
    rotation = qmIdentityQuat;
    scale = {1.0f, 1.0f, 1.0f, 1.0f};
    if (matrix)
    {
        qmMatDecompose(*matrix, &position, &scale, &rotation);
        if (HasAxis(rotation))
            flags |= TRANSFORM_ROTATED;
    }
    else
        position = p ? *p : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
    // A fresh record counts one use and one reference, which the first Release hands back to the
    // pool or the heap.
    useCount = 1;
    refCount = 1;
}

// notAUse non-zero raises only the reference count. Example: a fresh record at 1/1 becomes use 2
// and ref 2 after AddRef(0), which answers 2.
uint16_t Transform::AddRef(int notAUse)
{
    if (!notAUse)
        ++useCount;
    return ++refCount;
}

uint16_t Transform::Release(int notAUse)
{
    // At reference count 1 neither count is lowered before the record leaves. Example: ref 2 and
    // use 2, then Release(1), gives ref 1 and use 2 and answers 1.
    if (refCount == 1)
    {
        // ReturnToPool is virtual, so a MovingTransform goes to its own pool. A record no pool
        // page owned is deleted through the class operator delete, which is qkFree.
        if (!ReturnToPool())
            delete this;
        return 0;
    }
    if (!notAUse)
        --useCount;
    return --refCount;
}

// Only the geometry and flags are copied; the target keeps its own use and reference counts.
void Transform::CopyPartsTo(Transform& target) const
{
    target.flags = flags;
    target.position = position;
    target.rotation = rotation;
    target.scale = scale;
}

// A new record is built by the constructor, which runs Init, so it starts at counts 1/1 before the
// parts are copied. A failed allocation answers null.
Transform* Transform::Clone(Transform* target, const AllocDesc* desc)
{
    if (!target)
        target = new (desc) Transform();
    if (target)
        CopyPartsTo(*target);
    return target;
}

int Transform::ReturnToPool()
{
    // Only the pool's answer 2 counts as owned; any other answer makes Release delete the record.
    return TransformPoolGive(this) == 2 ? 1 : 0;
}

// ---- setters ----

uint16_t Transform::SetPosition(const Vec4& p)
{
    // position.w and every flag but changed are kept. Each setter answers the bit it set, so
    // callers can OR the results together.
    position.x = p.x, position.y = p.y, position.z = p.z;
    flags |= TRANSFORM_CHANGED;
    return TRANSFORM_CHANGED;
}

uint16_t Transform::SetRotation(const Quaternion& q)
{
    rotation = q;
    // The rotated bit is recomputed from the new quaternion, so setting identity clears it.
    flags = uint16_t(HasAxis(q) ? flags | TRANSFORM_ROTATED : flags & ~TRANSFORM_ROTATED);
    flags |= TRANSFORM_CHANGED;
    return TRANSFORM_CHANGED;
}

uint16_t Transform::SetRotationComponents(float x, float y, float z, float w)
{
    return SetRotation({x, y, z, w});
}

namespace
{
// The rotated bit is decided from the angles, not from the resulting quaternion. A single angle of
// 2*pi still sets it.
uint16_t EulerFlags(uint16_t flags, float x, float y, float z)
{
    const bool any = x != 0.0f || y != 0.0f || z != 0.0f;
    return uint16_t((any ? flags | TRANSFORM_ROTATED : flags & ~TRANSFORM_ROTATED) | TRANSFORM_CHANGED);
}
} // namespace

uint16_t Transform::SetRotationEuler(float x, float y, float z)
{
    Quaternion q;
    qmQuatFromEulerZYX(q, x, y, z);
    rotation = Conjugate(q);
    flags = EulerFlags(flags, x, y, z);
    return TRANSFORM_CHANGED;
}

uint16_t Transform::SetRotationEulerYXZ(float x, float y, float z)
{
    Quaternion q;
    qmQuatFromEulerYXZ(q, x, y, z);
    rotation = Conjugate(q);
    flags = EulerFlags(flags, x, y, z);
    return TRANSFORM_CHANGED;
}

uint16_t Transform::SetRotationEulerXYZ(float x, float y, float z)
{
    Quaternion q;
    qmQuatFromEulerXYZ(q, x, y, z);
    rotation = Conjugate(q);
    flags = EulerFlags(flags, x, y, z);
    return TRANSFORM_CHANGED;
}

uint16_t Transform::SetRotationFromMatrix(const Matrix44& m)
{
    Quaternion q;
    // Only the rotation is taken from the matrix; position, scale and the scaled bit stay as they
    // were.
    qmMatToQuat(q, m);
    return SetRotation(q);
}

uint16_t Transform::SetScale(float x, float y, float z)
{
    return SetScaleVector({x, y, z, 1.0f});
}

uint16_t Transform::SetScaleVector(const Vec4& s)
{
    scale = s;
    // w is ignored, and the test is exact, so 1.0001 on any axis marks the transform scaled.
    const bool scaled = s.x != 1.0f || s.y != 1.0f || s.z != 1.0f;
    flags = uint16_t((scaled ? flags | TRANSFORM_SCALED : flags & ~TRANSFORM_SCALED) | TRANSFORM_CHANGED);
    return TRANSFORM_CHANGED;
}

uint16_t Transform::SetMatrix(const Matrix44& m)
{
    // For an unscaled transform, the squared lengths of the first three rows are checked against
    // 1. Example: a uniform scale of 1.01 gives 1.0201 per row, an error of 0.0603, so it
    // decomposes. A scale of 1.0004 gives about 0.0024, so it is read as a pure rotation and the
    // scale field is left untouched.
    bool decompose = IsScaled();
    if (!decompose)
    {
        float error = 0.0f;
        for (int r = 0; r < 3; ++r)
        {
            const float len2 = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
            error += std::fabs(len2 - 1.0f);
        }
        if (error < 0.003f)
        {
            qmMatToQuat(rotation, m);
            // position.w is taken from m[3][3] in this path, unlike the decomposition path.
            position = {m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3]};
        }
        else
        {
            flags |= TRANSFORM_SCALED;
            decompose = true;
        }
    }
    if (decompose)
        qmMatDecompose(m, &position, &scale, &rotation);
    // Both paths recompute the rotated bit from whatever rotation resulted.
    if (HasAxis(rotation))
        flags |= TRANSFORM_ROTATED;
    else
        flags &= uint16_t(~TRANSFORM_ROTATED);
    flags |= TRANSFORM_CHANGED;
    return TRANSFORM_CHANGED;
}

uint16_t Transform::CopyFrom(const Transform& other)
{
    position = other.position;
    rotation = other.rotation;
    scale = other.scale;
    // Counts and all other flags of this record, such as the moving mode bits, are kept; only the
    // scaled and rotated bits are taken from other.
    flags = uint16_t((flags & ~(TRANSFORM_SCALED | TRANSFORM_ROTATED)) |
                     (other.flags & (TRANSFORM_SCALED | TRANSFORM_ROTATED)) | TRANSFORM_CHANGED);
    return TRANSFORM_CHANGED;
}

// A null offset means no translation, and a null d leaves the rotation alone. The rotation is
// composed first, through SetRotation so the rotated bit stays right, and the offset is added
// last.
uint16_t Transform::Move(const Vec4* offset, const Quaternion* d, int aboutOrigin)
{
    const Vec4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    const Vec4& o = offset ? *offset : zero;
    Vec4 p = position;
    if (d)
    {
        Quaternion r;
        qmQuatMultiply(r, rotation, *d);
        SetRotation(r);
        if (aboutOrigin)
            p = Rotate(*d, position);
    }
    position.x = p.x + o.x;
    position.y = p.y + o.y;
    position.z = p.z + o.z;
    flags |= TRANSFORM_CHANGED;
    return TRANSFORM_CHANGED;
}

uint16_t Transform::SetFacing(const Vec4& target, float roll)
{
    // The direction runs from the target to this transform, the reverse of the line of sight, with
    // w 1 and no normalising.
    const Vec4 dir = {position.x - target.x, position.y - target.y, position.z - target.z, 1.0f};
    Quaternion q;
    qmQuatFromDirection(q, dir, roll);
    return SetRotation(q);
}

uint16_t Transform::SetPositionFacing(const Vec4& p, const Vec4& target, float roll)
{
    position = p;
    return SetFacing(target, roll);
}

uint16_t Transform::LookAt(const Vec4& target, const Vec4* up)
{
    // Here the same reversed direction is normalised before it is handed, with the optional up
    // vector, to qmQuatFromYAxisTo.
    Vec4 dir = {position.x - target.x, position.y - target.y, position.z - target.z, 1.0f};
    qmVectorNormalise(dir, dir);
    Quaternion q;
    qmQuatFromYAxisTo(q, dir, up);
    return SetRotation(q);
}

// ---- matrices ----

void Transform::RotationMatrix(Matrix44& out, const Quaternion& q)
{
    qmQuatToMatrixTransposed(out, q);
}

void Transform::GetMatrix(Matrix44& out) const
{
    // The flags choose what is built: a rotation or scale whose bit is clear is ignored even if
    // the fields hold one.
    if (IsRotated())
    {
        RotationMatrix(out, rotation);
        if (IsScaled())
        {
            // Row r is scaled by scale component r, so with translation in row 3 a point is scaled
            // before it is rotated.
            const float s[3] = {scale.x, scale.y, scale.z};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    out.m[r][c] *= s[r];
        }
    }
    else
    {
        Identity(out);
        if (IsScaled())
        {
            out.m[0][0] = scale.x;
            out.m[1][1] = scale.y;
            out.m[2][2] = scale.z;
        }
    }
    out.m[3][0] = position.x;
    out.m[3][1] = position.y;
    out.m[3][2] = position.z;
    // The bottom-right entry is forced to 1 whatever position.w holds.
    out.m[3][3] = 1.0f;
}

void Transform::GetMatrixNoScale(Matrix44& out) const
{
    // The scale is ignored even when the scaled bit is set.
    if (IsRotated())
        RotationMatrix(out, rotation);
    else
        Identity(out);
    out.m[3][0] = position.x;
    out.m[3][1] = position.y;
    out.m[3][2] = position.z;
    out.m[3][3] = 1.0f;
}

void Transform::GetInverseMatrixRotated(Matrix44& out) const
{
    Matrix44 r;
    // The rotation is used whatever the rotated bit says; GetInverseMatrix calls this only when
    // the bit is set.
    RotationMatrix(r, rotation);
    Identity(out);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = r.m[j][i];
    // (-p) x R^T: component j is -(p . row j of R).
    for (int j = 0; j < 3; ++j)
        out.m[3][j] = -(position.x * r.m[j][0] + position.y * r.m[j][1] + position.z * r.m[j][2]);
}

void Transform::GetInverseMatrixScaledRotated(Matrix44& out) const
{
    GetInverseMatrixRotated(out);
    // Dividing column j of every row by scale j prepends the inverse scale, undoing the
    // scale-then-rotate order of GetMatrix.
    const float inv[3] = {1.0f / scale.x, 1.0f / scale.y, 1.0f / scale.z};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] *= inv[j];
}

void Transform::GetInverseMatrixScaled(Matrix44& out) const
{
    Identity(out);
    out.m[0][0] = 1.0f / scale.x;
    out.m[1][1] = 1.0f / scale.y;
    out.m[2][2] = 1.0f / scale.z;
    // Example: scale 2 and position 4 give m[0][0] 0.5 and m[3][0] -2, so the point 4 maps to 0.
    out.m[3][0] = -position.x / scale.x;
    out.m[3][1] = -position.y / scale.y;
    out.m[3][2] = -position.z / scale.z;
}

void Transform::GetInverseMatrixTranslated(Matrix44& out) const
{
    Identity(out);
    out.m[3][0] = -position.x;
    out.m[3][1] = -position.y;
    out.m[3][2] = -position.z;
}

void Transform::GetInverseMatrix(Matrix44& out) const
{
    // The four cases mirror GetMatrix's choices, so the result inverts exactly the matrix
    // GetMatrix builds.
    if (IsScaled())
        IsRotated() ? GetInverseMatrixScaledRotated(out) : GetInverseMatrixScaled(out);
    else
        IsRotated() ? GetInverseMatrixRotated(out) : GetInverseMatrixTranslated(out);
}

void Transform::GetInverseMatrixNoScale(Matrix44& out) const
{
    if (IsRotated())
        GetInverseMatrixRotated(out);
    else
        GetInverseMatrixTranslated(out);
}

void Transform::GetMatrixAndInverse(Matrix44& matrix, Matrix44& inverse) const
{
    GetMatrix(matrix);
    if (IsScaled())
    {
        qmMatInverseAffine(inverse, matrix);
        return;
    }
    // An unscaled matrix is rigid: its inverse is the transposed 3x3 block with translation -(t .
    // row j), read from the matrix just built. The unrotated case needs no separate path.
    Identity(inverse);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inverse.m[i][j] = matrix.m[j][i];
    for (int j = 0; j < 3; ++j)
        inverse.m[3][j] = -(matrix.m[3][0] * matrix.m[j][0] + matrix.m[3][1] * matrix.m[j][1] +
                            matrix.m[3][2] * matrix.m[j][2]);
}

// ---- spatial queries ----

OrientedBox Transform::GetOrientedBox(const TransformBox& box) const
{
    OrientedBox out;
    // Example: min (-1, 0, 0) and max (3, 2, 2) give centre (1, 1, 1) and half extents (2, 1, 1).
    Vec4 c = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f,
              1.0f};
    Vec4 h = {box.max.x - c.x, box.max.y - c.y, box.max.z - c.z, 1.0f};
    if (IsScaled())
    {
        c.x *= scale.x, c.y *= scale.y, c.z *= scale.z;
        // Scaling is signed, so a negative scale component yields a negative half extent.
        h.x *= scale.x, h.y *= scale.y, h.z *= scale.z;
    }
    out.rotation = IsRotated() ? rotation : qmIdentityQuat;
    if (IsRotated())
        c = Rotate(rotation, c);
    out.centre = {c.x + position.x, c.y + position.y, c.z + position.z, 1.0f};
    out.halfExtents = h;
    return out;
}

namespace
{
Vec4 ToLocal(const Transform& t, const Vec4& point)
{
    Matrix44 inv;
    // The full inverse is used, scale included, and the point's w is forced to 1.
    t.GetInverseMatrix(inv);
    Vec4 p = {point.x, point.y, point.z, 1.0f};
    Vec4 out;
    qmMatTransformPoint(out, inv, p);
    return out;
}
} // namespace

bool Transform::BoxContainsPoint(const Vec4& point, const TransformBox& box) const
{
    const Vec4 p = ToLocal(*this, point);
    // The comparisons are strict, so a point lying on a face counts as outside.
    return p.x > box.min.x && p.x < box.max.x && p.y > box.min.y && p.y < box.max.y && p.z > box.min.z &&
           p.z < box.max.z;
}

bool Transform::IsPointWithin(const Vec4& point, float radius) const
{
    Vec4 d;
    // When scaled, the point is measured in local units around the origin. Example: scale 2, a
    // point 3 along the local x axis and radius 2 give 1.5 squared, 2.25, which is below 4, so
    // true. A distance of exactly radius, and any radius 0, give false.
    if (IsScaled())
        d = ToLocal(*this, point);
    else
        d = {point.x - position.x, point.y - position.y, point.z - position.z, 0.0f};
    return d.x * d.x + d.y * d.y + d.z * d.z < radius * radius;
}

float Transform::SquaredDistanceToBox(const Vec4& point, const TransformBox& box) const
{
    Matrix44 inv;
    GetInverseMatrix(inv);
    return SquaredDistanceToBox(point, box, inv);
}

float Transform::SquaredDistanceToBox(const Vec4& point, const TransformBox& box, const Matrix44& inverse) const
{
    Vec4 p;
    qmMatTransformPoint(p, inverse, Vec4{point.x, point.y, point.z, 1.0f});
    // Clamped as fmax then fmin would, without the library calls.
    auto clamp = [](float v, float lo, float hi)
    {
        const float c = v > lo ? v : lo;
        return c < hi ? c : hi;
    };
    // Each term is how far the local point lies outside the box on that axis, zero inside, so any
    // point inside answers 0.
    float d[3] = {p.x - clamp(p.x, box.min.x, box.max.x), p.y - clamp(p.y, box.min.y, box.max.y),
                  p.z - clamp(p.z, box.min.z, box.max.z)};
    if (IsScaled())
        d[0] *= scale.x, d[1] *= scale.y, d[2] *= scale.z;
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// ---- moving transforms ----

MovingTransform::MovingTransform(uint16_t extraFlags)
{
    // The base constructor's Init has already run, so its flags are kept and the extra and moving
    // bits are added.
    flags = uint16_t(flags | extraFlags | TRANSFORM_MOVING | TRANSFORM_CHANGED);
    // w is set to 1, but Update reads only x, y and z.
    velocity = acceleration = offset = {0.0f, 0.0f, 0.0f, 1.0f};
    spin = qmIdentityQuat;
}

Transform* MovingTransform::Clone(Transform* target, const AllocDesc* desc)
{
    if (!target)
        target = new (desc) MovingTransform();
    if (!target)
        return nullptr;
    CopyPartsTo(*target);
    // A plain Transform given as the target receives only the base parts.
    if (auto* m = dynamic_cast<MovingTransform*>(target))
    {
        m->velocity = velocity;
        m->acceleration = acceleration;
        m->offset = offset;
        m->spin = spin;
    }
    return target;
}

int MovingTransform::ReturnToPool()
{
    return MovingTransformPoolGive(this) == 2 ? 1 : 0;
}

void MovingTransform::Update(float dt, Transform* target)
{
    // The mode bits are read from this record's flags, not the target's.
    Transform& t = target ? *target : *this;
    auto motionStep = [&]
    {
        // Constant-acceleration step: the position uses the old velocity, which is updated
        // afterwards. Example: v 2, a 4 and dt 0.5 add 1 + 0.5 = 1.5, and v becomes 4.
        const float half = dt * dt * 0.5f;
        t.position.x += velocity.x * dt + acceleration.x * half;
        t.position.y += velocity.y * dt + acceleration.y * half;
        t.position.z += velocity.z * dt + acceleration.z * half;
        velocity.x += acceleration.x * dt;
        velocity.y += acceleration.y * dt;
        velocity.z += acceleration.z * dt;
    };
    if (flags & MOVING_OFFSET_SPIN)
    {
        bool moved = false;
        if (!(flags & MOVING_VELOCITY_HELD))
        {
            motionStep();
            moved = true;
        }
        if (!(flags & MOVING_NO_OFFSET))
        {
            // Offset and spin are not scaled by dt; each is applied once per call.
            t.position.x += offset.x;
            t.position.y += offset.y;
            t.position.z += offset.z;
            moved = true;
        }
        if (moved)
            t.flags |= TRANSFORM_CHANGED;
        if (!(flags & MOVING_NO_SPIN))
        {
            Quaternion r;
            // The spin is applied on the left each frame and renormalised, so rounding does not
            // build up in the rotation; SetRotation then sets the changed bit itself.
            qmQuatMultiply(r, spin, t.rotation);
            qmQuatNormalise(r, r);
            t.SetRotation(r);
        }
    }
    else if (!(flags & MOVING_VELOCITY_HELD))
    {
        motionStep();
        t.flags |= TRANSFORM_CHANGED;
    }
}

// ---- following transforms ----

namespace
{
// The first FollowTransform gets serial 1; the counter wraps to 0 after 2^32 constructions.
uint32_t sFollowSerial = 0;
} // namespace

FollowTransform::FollowTransform() : serial(++sFollowSerial) {}

FollowTransform::~FollowTransform()
{
    // Hands back the use that Attach took.
    if (followedTransform)
        followedTransform->Release(0);
}

void FollowTransform::Attach(void* object, Transform* transform, uint32_t word)
{
    // The new transform is taken before the old one is released. Re-attaching the same transform
    // while this is its only reference would otherwise free it at count 1 first. A null transform
    // detaches.
    if (transform)
        transform->AddRef(0);
    if (followedTransform)
        followedTransform->Release(0);
    followed = object;
    followedTransform = transform;
    attachWord = word;
}

Transform* TakePooledTransform()
{
    return TransformPoolTake();
}

MovingTransform* TakePooledMovingTransform()
{
    return MovingTransformPoolTake();
}
