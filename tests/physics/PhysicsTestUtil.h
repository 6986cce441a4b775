// Shared helpers of the physics tests: poisoned contact records, bit-exact float comparisons and shape
// buffers that hold the data of any shape type.
#pragma once

#include "physics/collision/ContactRecord.h"
#include "physics/collision/ShapeData.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

constexpr unsigned char kPoisonByte = 0xCD;
// Every field a contact record may be asked for.
constexpr uint32_t kAll = CollideTime | CollidePoint | CollideNormal | CollideDepth;

inline uint32_t Bits(float f)
{
    return std::bit_cast<uint32_t>(f);
}

inline float PoisonFloat()
{
    float f;
    std::memset(&f, kPoisonByte, sizeof f);
    return f;
}

// Exact comparisons (the two zeros are equal), reported with the values.
#define EXPECT_BITS(a, b) EXPECT_TRUE((a) == (b) || Bits(a) == Bits(b)) << (a) << " vs " << (b) << " "

inline void ExpectVecBits(const Vec4& a, const Vec4& b, const char* what = "")
{
    EXPECT_BITS(a.x, b.x) << what << ".x";
    EXPECT_BITS(a.y, b.y) << what << ".y";
    EXPECT_BITS(a.z, b.z) << what << ".z";
    EXPECT_BITS(a.w, b.w) << what << ".w";
}

inline void ExpectVecNear(const Vec4& a, const Vec4& b, float tolerance, const char* what = "")
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what << ".x";
    EXPECT_NEAR(a.y, b.y, tolerance) << what << ".y";
    EXPECT_NEAR(a.z, b.z, tolerance) << what << ".z";
    EXPECT_NEAR(a.w, b.w, tolerance) << what << ".w";
}

// Bit for bit when tolerance is 0, else within it.
inline void ExpectFloatMatch(float a, float b, float tolerance, const char* what = "")
{
    if (tolerance == 0.0f)
    {
        EXPECT_BITS(a, b) << what;
    }
    else
    {
        EXPECT_NEAR(a, b, tolerance) << what;
    }
}

inline void ExpectVecMatch(const Vec4& a, const Vec4& b, float tolerance, const char* what = "")
{
    if (tolerance == 0.0f)
        ExpectVecBits(a, b, what);
    else
        ExpectVecNear(a, b, tolerance, what);
}

// A contact's point, normal and depth against the expected ones.
inline void ExpectContactMatch(const ContactRecord& c, const Vec4& point, const Vec4& normal, float depth,
                               float tolerance)
{
    ExpectVecMatch(c.point, point, tolerance, "point");
    ExpectVecMatch(c.normal, normal, tolerance, "normal");
    ExpectFloatMatch(c.depth, depth, tolerance, "depth");
}

template <int N> struct PoisonedContacts
{
    ContactRecord c[N];
    PoisonedContacts() { std::memset(static_cast<void*>(c), kPoisonByte, sizeof c); }
    bool Untouched(int i) const
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&c[i]);
        for (size_t k = 0; k < sizeof(ContactRecord); ++k)
            if (p[k] != kPoisonByte)
                return false;
        return true;
    }
};

inline bool IsPoison(const void* p, size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t k = 0; k < n; ++k)
        if (b[k] != kPoisonByte)
            return false;
    return true;
}

// The data of any shape, built by the helpers below.
struct alignas(16) ShapeBuf
{
    unsigned char bytes[64] = {};
    template <typename T> static ShapeBuf Of(const T& data)
    {
        static_assert(sizeof(T) <= sizeof(bytes));
        ShapeBuf b;
        std::memcpy(b.bytes, &data, sizeof data);
        return b;
    }
    const void* data() const { return bytes; }
};

// A point or direction written out (w = 0 for a direction).
inline Vec4 V(float x, float y, float z, float w = 1.0f)
{
    return {x, y, z, w};
}

inline ShapeBuf Pt(float x, float y, float z)
{
    return ShapeBuf::Of(ShapePointData{{x, y, z, 1.0f}});
}

inline ShapeBuf Seg(Vec4 a, Vec4 b)
{
    return ShapeBuf::Of(ShapeSegmentData{a, b});
}

inline ShapeBuf Tri(Vec4 a, Vec4 b, Vec4 c, Vec4 n)
{
    return ShapeBuf::Of(ShapeTriangleData{{a, b, c}, n});
}

inline ShapeBuf Box(Vec4 lo, Vec4 hi)
{
    return ShapeBuf::Of(ShapeBoxData{lo, hi});
}

inline ShapeBuf Sph(Vec4 c, float r)
{
    return ShapeBuf::Of(ShapeSphereData{c, r});
}

// An upright cylinder, cone or capsule.
inline ShapeBuf Up(Vec4 base, float r, float h)
{
    return ShapeBuf::Of(ShapeCylinderData{base, r, h});
}

// The shapes several tests share.
inline const ShapeBuf kCube = Box(V(-1, -1, -1), V(1, 1, 1));
inline const ShapeBuf kCapsule = Up(V(0, 0, 0), 1, 2);

// A turned cylinder, cone or capsule.
inline ShapeBuf Turned(Vec4 position, Quaternion q, float r, float h)
{
    return ShapeBuf::Of(ShapeOrientedCylinderData{position, q, r, h});
}
