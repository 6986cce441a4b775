// The generic collide entry and the element decompositions of triangle lists and sphere sets.
#include "physics/collision/qCollideShapes.h"

#include "physics/collision/qCollidePairTable.h"
#include "physics/collision/qShapeBounds.h"

#include <cmath>

namespace
{
// Separation needs a strict gap on at least one axis, so a true result lets a caller skip the
// pair; a.min.x = 2 with b.max.x = 2 still returns false.
bool DecomposeApart(const ShapeBoxData& a, const ShapeBoxData& b) // boxes that only touch are not apart
{
    return a.min.x > b.max.x || b.min.x > a.max.x || a.min.y > b.max.y || b.min.y > a.max.y ||
           a.min.z > b.max.z || b.min.z > a.max.z;
}

// index selects a cell in the per-type tables (swept bounds and element tests), so it is bounded
// by ShapeSlotCount rather than ShapeTypeCount.
bool DecomposeIndexOk(int index)
{
    return index >= 0 && index < ShapeSlotCount;
}

// The other shape's swept box and the list's sphere check; false when nothing can touch.
bool DecomposeCull(int index, const void* other, const ShapeTriangleListData* list, const Vec4* motion,
                   ShapeBoxData& swept, bool& haveBox)
{
    // Culling needs triangle boxes or a nonzero bounding radius. Without either, the function
    // returns true and leaves swept unwritten; callers read swept only when triangleBoxes is set,
    // which implies haveBox.
    haveBox = list->triangleBoxes || list->boundingRadius != 0.0f;
    if (!haveBox)
        return true;
    const ShapeSweptBoundsFn bounds = ShapeSweptBoundsTable[index];
    // A type with no swept-bounds entry makes the whole list report no contacts whenever the list
    // has boxes or a sphere.
    if (!bounds)
        return false;
    swept = ShapeBoxData{{0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    bounds(other, &swept, motion);
    // A radius of 0 is read as "no bounding sphere", which is what qTriangleListComputeBounds
    // leaves for an empty list.
    if (list->boundingRadius != 0.0f)
    {
        const Vec4& c = list->boundingCentre;
        const float r = list->boundingRadius;
        const ShapeBoxData sphere = {{c.x - r, c.y - r, c.z - r, 1.0f}, {c.x + r, c.y + r, c.z + r, 1.0f}};
        // One failed sphere-versus-box test rejects every triangle before the loop runs.
        if (DecomposeApart(sphere, swept))
            return false;
    }
    return true;
}
} // namespace

int qCollideShapes(int typeA, const void* a, int typeB, const void* b, const Vec4* motion, uint32_t flags,
                   ContactRecord* contacts, int capacity, uintptr_t context)
{
    // typeA is bounded by ShapeTypeCount but typeB by ShapeSlotCount, matching the two dimensions
    // of ShapePairTable.
    if (typeA < 0 || typeA >= ShapeTypeCount || typeB < 0 || typeB >= ShapeSlotCount || !contacts ||
        capacity <= 0)
        return 0;
    const PairTest test = ShapePairTable[typeA][typeB];
    if (!test)
        return 0;
    // Statuses are zeroed before the test so that any record the test leaves untouched reads as
    // status 0.
    for (int i = 0; i < capacity; ++i)
        contacts[i].status = 0;
    int n = test(a, b, motion, flags, contacts, capacity, context);
    if (n > capacity)
        n = capacity;
    for (int i = 0; i < n; ++i)
    {
        ContactRecord& c = contacts[i];
        if (flags & CollideTime)
        {
            if (c.time > 1.0f)
                c.time = 1.0f;
            else if (c.time < 0.0f)
                c.time = 0.0f;
        }
        // Only a mesh side keeps its part, user, index and attribute fields. This also clears any
        // indexA or indexB a decomposition wrote, unless that side is ShapeMesh.
        if (typeA != ShapeMesh)
        {
            c.partA = nullptr;
            c.userA = 0;
            c.indexA = 0;
            c.attributeA = nullptr;
        }
        if (typeB != ShapeMesh)
        {
            c.partB = nullptr;
            c.userB = 0;
            c.indexB = 0;
            c.attributeB = nullptr;
        }
    }
    return n;
}

int qCollideAnyTriangleList(int index, const void* a, const void* listData, const Vec4* motion,
                            uint32_t flags, ContactRecord* contacts, int capacity, uintptr_t)
{
    if (!DecomposeIndexOk(index) || capacity <= 0)
        return 0;
    const PairTest test = ShapeVsTriangleTable[index];
    if (!test)
        return 0;
    const auto* list = static_cast<const ShapeTriangleListData*>(listData);
    ShapeBoxData swept;
    bool haveBox = false;
    if (!DecomposeCull(index, a, list, motion, swept, haveBox))
        return 0;
    // Only the low 24 bits of the caller's flags pass through; the list's own flags are ORed on
    // top, so the list can add bits but the caller's top eight bits never reach the element tests.
    const uint32_t elementFlags = (flags & 0x00FFFFFFu) | list->flags;
    int total = 0;
    for (int i = 0; i < list->count; ++i)
    {
        if (list->triangleBoxes && DecomposeApart(list->triangleBoxes[i], swept))
            continue;
        // Each triangle writes into the unused tail of the buffer, so its capacity shrinks as
        // records accumulate.
        const int n =
            test(a, &list->triangles[i], motion, elementFlags, contacts + total, capacity - total, 0);
        for (int k = total; k < total + n; ++k)
        {
            contacts[k].partB = nullptr;
            // The triangle index is truncated to 16 bits, so triangle 70000 is recorded as 4464.
            contacts[k].indexB = uint16_t(i);
        }
        total += n;
        if (total >= capacity)
            return capacity;
    }
    return total;
}

int qCollideTriangleListAny(int index, const void* listData, const void* b, const Vec4* motion,
                            uint32_t flags, ContactRecord* contacts, int capacity, uintptr_t)
{
    if (!DecomposeIndexOk(index) || capacity <= 0)
        return 0;
    const PairTest test = TriangleVsShapeTable[index];
    if (!test)
        return 0;
    const auto* list = static_cast<const ShapeTriangleListData*>(listData);
    // The triangles move with the first shape: the other shape sweeps the other way.
    Vec4 reversed;
    const Vec4* back = nullptr;
    if (motion)
    {
        // Only the culling box uses the reversed motion. The element test below still receives the
        // original motion, and w is kept unchanged.
        reversed = {-motion->x, -motion->y, -motion->z, motion->w};
        back = &reversed;
    }
    ShapeBoxData swept;
    bool haveBox = false;
    if (!DecomposeCull(index, b, list, back, swept, haveBox))
        return 0;
    int total = 0;
    for (int i = 0; i < list->count; ++i)
    {
        if (list->triangleBoxes && DecomposeApart(list->triangleBoxes[i], swept))
            continue;
        // Unlike the other list order, flags pass unchanged and the list's own flags are not
        // added.
        const int n = test(&list->triangles[i], b, motion, flags, contacts + total, capacity - total, 0);
        for (int k = total; k < total + n; ++k)
        {
            contacts[k].partA = nullptr;
            contacts[k].indexA = uint16_t(i);
        }
        total += n;
        if (total >= capacity)
            return capacity;
    }
    return total;
}

int qCollideAnySphereSet(int index, const void* a, const void* setData, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t)
{
    if (!DecomposeIndexOk(index) || capacity <= 0)
        return 0;
    const PairTest test = ShapeVsSphereTable[index];
    if (!test)
        return 0;
    const auto* set = static_cast<const ShapeSphereSetData*>(setData);
    // Sphere sets have no culling stage and do not tag records with the sphere's index; every
    // sphere is tested until the buffer fills.
    int total = 0;
    for (int i = 0; i < set->count; ++i)
    {
        total += test(a, &set->spheres[i], motion, flags, contacts + total, capacity - total, 0);
        if (total >= capacity)
            return capacity;
    }
    return total;
}

int qCollideSphereSetAny(int index, const void* setData, const void* b, const Vec4* motion, uint32_t flags,
                         ContactRecord* contacts, int capacity, uintptr_t)
{
    if (!DecomposeIndexOk(index) || capacity <= 0)
        return 0;
    const PairTest test = SphereVsShapeTable[index];
    if (!test)
        return 0;
    const auto* set = static_cast<const ShapeSphereSetData*>(setData);
    int total = 0;
    for (int i = 0; i < set->count; ++i)
    {
        total += test(&set->spheres[i], b, motion, flags, contacts + total, capacity - total, 0);
        if (total >= capacity)
            return capacity;
    }
    return total;
}

void qTriangleListComputeBounds(ShapeTriangleListData* list)
{
    const int n = list->count;
    // The centre is left as it was here, so only the radius marks the list as having no sphere.
    if (n <= 0 || !list->triangles)
    {
        list->boundingRadius = 0.0f;
        return;
    }
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (int i = 0; i < n; ++i)
        for (const Vec4& v : list->triangles[i].vertex)
        {
            sx += v.x;
            sy += v.y;
            sz += v.z;
        }
    // Each triangle contributes three vertices, so for n = 2 the sums are divided by 6.
    const float k = 1.0f / float(3 * n);
    // The w of the previous centre is kept.
    const Vec4 c = {sx * k, sy * k, sz * k, list->boundingCentre.w};
    float best = 0.0f;
    for (int i = 0; i < n; ++i)
        for (const Vec4& v : list->triangles[i].vertex)
        {
            const float dx = v.x - c.x, dy = v.y - c.y, dz = v.z - c.z;
            const float d2 = dx * dx + dy * dy + dz * dz;
            // Squared distances are compared so only one sqrt is needed. The result contains every
            // vertex but is not the smallest enclosing sphere.
            best = d2 > best ? d2 : best;
        }
    list->boundingCentre = c;
    list->boundingRadius = std::sqrt(best);
}
