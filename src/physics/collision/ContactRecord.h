// The contact record every pair test fills, the pair-test flags and the pair-test signature.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

// One contact or hit. Fields ending in A belong to the first shape of a test, B to the second.
struct alignas(16) ContactRecord
{
    float time; // fraction of the motion at the first touch, 0 at rest
    uint32_t reserved0[2];
    uint32_t status; // cleared by the generic entry; bit 0x4 set by the mesh walk on shared features
    Vec4 point;      // w = 1
    Vec4 normal;     // from the second shape towards the first
    float depth;     // 0 for a swept contact
    uint32_t reserved1;
    const void* partA; // mesh sides: the hit mesh's shape data
    const void* partB;
    uint32_t userA, userB;
    uint16_t indexA, indexB;     // triangle index within a mesh or list
    uint16_t featureA, featureB; // triangle feature 1..8
    uint16_t childA, childB;     // compound child, written by the simulation only
    const void* attributeA;      // mesh sides: the hit triangle's attribute record
    const void* attributeB;
    uint32_t reserved2;
};

// Pair-test flags: which results are wanted, and how.
enum : uint32_t
{
    CollideTime = 0x1,
    CollidePoint = 0x2,
    CollideNormal = 0x4,
    CollideDepth = 0x10,
    CollideInverted = 0x200,     // the second shape is inside out (a container)
    CollideUnnormalised = 0x400, // the normal need not be of unit length
    CollideManifold = 0x1000,    // every contact point up to the capacity
    CollideInPlane = 0x2000,     // the point-triangle test takes the point as lying in the plane
    CollideSideOnly = 0x4000,
    ContactNoOneSidedFix = 0x20000,
    CollideCallerBit = 0x800000, // the simulation's; passed on unread
    CollideEdge0 = 0x10000000,
    CollideEdge1 = 0x20000000,
    CollideEdge2 = 0x40000000,
    CollideOneSided = 0x80000000,
};

// Triangle features of a contact.
enum : uint16_t
{
    TriangleFeatureNone = 8,
};

// test(A data, B data, motion of A relative to B or null, flags, contacts, capacity >= 1, extra) -> count.
// Writes only the fields whose flag is set and never more than capacity records.
using PairTest = int (*)(const void* a, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t extra);

// Swapped-order wrapper options.
enum : unsigned
{
    SwapSides = 0x1,           // exchange the per-side pairs
    SwapTriangleFeature = 0x2, // the first shape is a triangle: featureA = featureB, featureB = 8
    SwapNormalAlways = 0x4,    // negate the normal whatever the flags (the mesh row)
};

// The test of (B, A) built from the test of (A, B): the motion negated, each point moved by
// time x motion (it was found with A at rest), the normal turned round.
template <PairTest Forward, unsigned Options = 0>
int qCollideSwapped(const void* a, const void* b, const Vec4* motion, uint32_t flags, ContactRecord* contacts,
                    int capacity, uintptr_t extra)
{
    Vec4 negated;
    const Vec4* reverse = nullptr;
    if (motion)
    {
        negated = {-motion->x, -motion->y, -motion->z, motion->w};
        reverse = &negated;
    }
    int n = Forward(b, a, reverse, flags, contacts, capacity, 0);
    for (int i = 0; i < n; ++i)
    {
        ContactRecord& c = contacts[i];
        if (motion && (flags & CollidePoint))
        {
            c.point.x += c.time * motion->x;
            c.point.y += c.time * motion->y;
            c.point.z += c.time * motion->z;
        }
        if ((Options & SwapNormalAlways) || (flags & CollideNormal))
        {
            c.normal.x = -c.normal.x;
            c.normal.y = -c.normal.y;
            c.normal.z = -c.normal.z;
        }
        if (Options & SwapSides)
        {
            auto swap = [](auto& x, auto& y)
            {
                auto t = x;
                x = y;
                y = t;
            };
            swap(c.partA, c.partB);
            swap(c.userA, c.userB);
            swap(c.indexA, c.indexB);
            swap(c.featureA, c.featureB);
            swap(c.childA, c.childB);
            swap(c.attributeA, c.attributeB);
        }
        if (Options & SwapTriangleFeature)
        {
            c.featureA = c.featureB;
            c.featureB = TriangleFeatureNone;
        }
    }
    return n;
}
