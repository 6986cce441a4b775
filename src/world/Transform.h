// Transforms: a position, a rotation quaternion and a per-axis scale with two reference counts and
// flags saying which parts are non-trivial; matrices are built on demand. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/qmTypes.h"

struct AllocDesc;

// Transform flags.
enum : uint16_t
{
    TRANSFORM_SCALED = 0x1,
    TRANSFORM_ROTATED = 0x2,
    MOVING_OFFSET_SPIN = 0x4, // MovingTransform: offset-and-spin mode
    TRANSFORM_MOVING = 0x8,   // the record is a MovingTransform
    TRANSFORM_SET_DIRECTLY = 0x10, // changed directly this frame: the next commit leaves it
    MOVING_VELOCITY_HELD = 0x200,
    TRANSFORM_CHANGED = 0x800,
    MOVING_NO_OFFSET = 0x1000,
    MOVING_NO_SPIN = 0x2000,
};

// Local-space box {min, max}.
struct TransformBox
{
    Vec4 min, max;
};

struct OrientedBox
{
    Vec4 centre;
    Quaternion rotation;
    Vec4 halfExtents;
};

// Rotations: the matrix of a quaternion is R below (GetMatrix), which qmMatToQuat and qmMatDecompose
// invert. The kernel's qmQuatRotateVector and qmQuatFromEuler* use its transpose, so here points are
// turned with qmQuatInverseRotate and Euler quaternions are conjugated: every rotation agrees with
// GetMatrix.
class Transform
{
  public:
    Transform() { Init(0, nullptr, nullptr); }
    virtual ~Transform() = default;
    // Without a target, a record of the same kind from desc (null: the heap), identity with counts 1;
    // then flags, position, rotation and scale are copied into it.
    virtual Transform* Clone(Transform* target, const AllocDesc* desc);
    // Gives the record back to the pool of its kind: non-zero when a pool page owned it.
    virtual int ReturnToPool();

    static void* operator new(size_t size);
    static void* operator new(size_t size, const AllocDesc* desc);
    static void* operator new(size_t, void* where) { return where; }
    static void operator delete(void* memory);
    static void operator delete(void* memory, const AllocDesc*);
    static void operator delete(void*, void*) {}

    // flags | 0x800; with a matrix its decomposition (the scaled bit stays as given), else position or
    // the origin, no rotation, unit scale. Both counts 1.
    void Init(uint16_t flags, const Matrix44* matrix, const Vec4* position);
    uint16_t AddRef(int notAUse);
    // At reference count 1 the record goes back to its pool or is deleted, and 0 is answered with the
    // counts untouched; otherwise the new reference count.
    uint16_t Release(int notAUse);

    uint16_t SetPosition(const Vec4& p);
    uint16_t SetRotation(const Quaternion& q);
    uint16_t SetRotationComponents(float x, float y, float z, float w);
    // Rz Ry Rx, Ry Rx Rz and Rx Ry Rz of angles in radians; rotated when any angle is non-zero.
    uint16_t SetRotationEuler(float x, float y, float z);
    uint16_t SetRotationEulerYXZ(float x, float y, float z);
    uint16_t SetRotationEulerXYZ(float x, float y, float z);
    uint16_t SetRotationFromMatrix(const Matrix44& m);
    uint16_t SetScale(float x, float y, float z);
    uint16_t SetScaleVector(const Vec4& s);
    // A transform once scaled keeps decomposing: the scaled bit is never cleared here.
    uint16_t SetMatrix(const Matrix44& m);
    // Set from rotation x matrix (affine; the rotation acts first) with the scale left as it is.
    uint16_t SetMatrixKeepScale(const Matrix44& rotation, const Matrix44& matrix);
    uint16_t CopyFrom(const Transform& other);
    // Rotation by d (rotation x d); the position turns with it about the origin when aboutOrigin.
    uint16_t Move(const Vec4* offset, const Quaternion* d, int aboutOrigin);
    uint16_t SetFacing(const Vec4& target, float roll);
    uint16_t SetPositionFacing(const Vec4& position, const Vec4& target, float roll);
    // Z row of the matrix towards the target.
    uint16_t LookAt(const Vec4& target, const Vec4* up);

    void GetMatrix(Matrix44& out) const;
    void GetMatrixNoScale(Matrix44& out) const;
    void GetInverseMatrix(Matrix44& out) const;
    void GetInverseMatrixScaledRotated(Matrix44& out) const;
    void GetInverseMatrixRotated(Matrix44& out) const;
    void GetInverseMatrixScaled(Matrix44& out) const;
    void GetInverseMatrixTranslated(Matrix44& out) const;
    void GetInverseMatrixNoScale(Matrix44& out) const;
    void GetMatrixAndInverse(Matrix44& matrix, Matrix44& inverse) const;
    // R of a quaternion as the transforms use it.
    static void RotationMatrix(Matrix44& out, const Quaternion& q);

    OrientedBox GetOrientedBox(const TransformBox& box) const;
    bool BoxContainsPoint(const Vec4& point, const TransformBox& box) const;
    bool IsPointWithin(const Vec4& point, float radius) const;
    float SquaredDistanceToBox(const Vec4& point, const TransformBox& box) const;
    // The same with the inverse matrix already taken (GetInverseMatrix), for many points against one box.
    float SquaredDistanceToBox(const Vec4& point, const TransformBox& box, const Matrix44& inverse) const;

    bool IsScaled() const { return flags & TRANSFORM_SCALED; }
    bool IsRotated() const { return flags & TRANSFORM_ROTATED; }

    uint16_t useCount;
    uint16_t refCount;
    uint16_t flags;
    Vec4 position;
    Quaternion rotation;
    Vec4 scale;

  protected:
    void CopyPartsTo(Transform& target) const;
};

class MovingTransform : public Transform
{
  public:
    explicit MovingTransform(uint16_t extraFlags = 0);
    Transform* Clone(Transform* target, const AllocDesc* desc) override;
    int ReturnToPool() override;

    // Moves the target (itself when null) by one frame of dt seconds.
    void Update(float dt, Transform* target);

    Vec4 velocity;
    Vec4 acceleration;
    Vec4 offset;
    Quaternion spin;
};

// A transform of a behaviour that follows another object's frame: it holds the followed object and a
// counted reference (a use) to that object's transform.
class FollowTransform : public Transform
{
  public:
    FollowTransform();
    ~FollowTransform() override;
    // Follows another object: the transform held before is released, the new one taken as a use.
    void Attach(void* object, Transform* transform, uint32_t word);

    void* followed = nullptr;
    Transform* followedTransform = nullptr;
    uint32_t serial; // from a global counter at construction
    uint32_t attachWord = 0;
};

// A fresh record from the "Transform" / "MovingTransform" pool, or null when the pool has no room.
Transform* TakePooledTransform();
MovingTransform* TakePooledMovingTransform();
