// Light-matrix sampling: the point in the node's space, clamped to the box, and a trilinear blend of the
// eight grid points around it, read from dense, 16-bit or octree storage with every index checked.
#include "behaviours/CFBehaviourLightMatrix.h"

#include <cmath>

#include "behaviours/CFBehaviourRoom.h"
#include "display/qdLightMatrix.h"
#include "kernel/services/qkLog.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkResourceTable.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

namespace
{
// An octree never descends deeper than a 32-bit coordinate has bits.
constexpr int32_t kLmMostLevels = 31;

uint32_t LmWord(const LightMatrixData& d, size_t index, bool* ok)
{
    // Reads a word as four little-endian bytes, whatever the host byte order. An index past the
    // last whole word sets *ok to false and returns 0.
    if (index >= d.size / 4)
    {
        *ok = false;
        return 0;
    }
    const uint8_t* p = d.bytes + index * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The colour of grid point (x, y, z); false when the data cannot hold it.
bool LmPoint(const LightMatrixData& d, int32_t x, int32_t y, int32_t z, float out[3])
{
    if (d.storage & LIGHT_MATRIX_DENSE)
    {
        // Dense points run x fastest, then z, then y. For example, with nx 4 and nz 3, point
        // (1,2,2) is index 1 + (2 + 2*3)*4 = 33.
        const size_t index = size_t(x) + (size_t(z) + size_t(y) * size_t(d.nz)) * size_t(d.nx);
        if (d.storage & LIGHT_MATRIX_16BIT)
        {
            if (index >= d.size / 2)
                return false;
            // A 16-bit point packs red, green and blue in 5, 6 and 5 bits, each widened to a byte
            // with zero low bits. So 0xFFFF gives 248, 252, 248.
            const uint32_t e = uint32_t(d.bytes[index * 2]) | uint32_t(d.bytes[index * 2 + 1]) << 8;
            out[0] = float((e >> 8) & 0xF8);
            out[1] = float((e >> 3) & 0xFC);
            out[2] = float((e & 0x1F) * 8);
            return true;
        }
        if (index >= d.size / 3)
            return false;
        for (int c = 0; c < 3; ++c)
            out[c] = d.bytes[index * 3 + size_t(c)];
        return true;
    }
    if (d.storage & LIGHT_MATRIX_OCTREE)
    {
        int32_t top = 0;
        // The depth comes from the width alone. For nx 8, top stops at 2, so bits 2, 1 and 0 of
        // each coordinate pick a child at three levels.
        while (top < kLmMostLevels && (1 << (top + 1)) < d.nx)
            ++top;
        size_t block = 0;
        bool ok = true;
        for (int32_t bit = top; bit >= 0; --bit)
        {
            // The child index is the x bit plus 2 times the z bit plus 4 times the y bit. A word
            // with its top bit set gives the next level's block; a clear top bit is a leaf colour.
            // Running out of bits without reaching a leaf fails.
            const uint32_t child = uint32_t((x >> bit) & 1) + 2u * uint32_t((z >> bit) & 1) + 4u * uint32_t((y >> bit) & 1);
            const uint32_t word = LmWord(d, block * 8 + child, &ok);
            if (!ok)
                return false;
            if (!(word & 0x80000000u))
            {
                out[0] = float((word >> 16) & 0xFF);
                out[1] = float((word >> 8) & 0xFF);
                out[2] = float(word & 0xFF);
                return true;
            }
            block = word & 0x7FFFFFFFu;
        }
        return false;
    }
    return false;
}
} // namespace

namespace
{
CFBehaviourRoom* LmRoomOf(CFWorldNode* n)
{
    CFBehaviour* r = n && n->data ? n->Region() : nullptr;
    return r && r->IsA(CFBehaviourRoom::ClassNameHash()) ? static_cast<CFBehaviourRoom*>(r) : nullptr;
}
} // namespace

void CFBehaviourLightMatrix::Load(TokenStream* s)
{
    // Every field is read before anything is checked. A damaged record sets load state 2 and
    // changes nothing. The box holds the minimum x, y, z first, then the maximum.
    const int32_t mode = s->ReadInt();
    float read[6];
    for (float& f : read)
        f = s->ReadFloat();
    if (s->Failed() || s->loadState == 2 || !node || !node->data)
    {
        qkLog("CFBehaviourLightMatrix::Load: ERROR - light matrix record damaged\n");
        s->loadState = 2;
        return;
    }
    packageMode = uint32_t(mode);
    for (int i = 0; i < 6; ++i)
        box[i] = read[i];
    // The matrix registers with the node's room if its region is a room, and otherwise with its
    // sector.
    if (CFBehaviourRoom* room = LmRoomOf(node))
        room->lightMatrix = this;
    else if (Sector* sector = node->NodeSector())
        sector->lightMatrix = this;
}

void CFBehaviourLightMatrix::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviour::Activate(world, a, b);
    // Data is bound only after the base activation. Deactivate releases it before the base
    // deactivation.
    BindData();
}

void CFBehaviourLightMatrix::Deactivate()
{
    UnloadData();
    CFBehaviour::Deactivate();
}

void CFBehaviourLightMatrix::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                    const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // Only the mode and box are copied; the copy binds its own data when it is activated.
    if (!target || !target->IsA(ClassNameHash()))
        return;
    auto* m = static_cast<CFBehaviourLightMatrix*>(target);
    m->packageMode = packageMode;
    for (int i = 0; i < 6; ++i)
        m->box[i] = box[i];
}

int32_t CFBehaviourLightMatrix::BindData()
{
    // data is cleared first, so any failed lookup leaves it null.
    data = nullptr;
    if (!node || !node->data)
        return 0;
    const LightMatrix* m = qdLightMatrixOfRecord(qkFindServedResource(node->NameHash(), QD_RES_LIGHT_MATRIX));
    if (!m)
        return 0;
    // The resource's kinds are the storage flags: 1 dense, 5 dense of 16 bits, 2 octree; the texture kinds
    // carry neither grid flag, so no grid is read from them.
    bound.nx = int32_t(m->width);
    bound.ny = int32_t(m->height);
    bound.nz = int32_t(m->depth);
    bound.storage = m->kind;
    bound.bytes = m->data;
    bound.size = m->dataBytes;
    // Negative sizes are refused here. Zero sizes pass, but SampleColour returns 0 for them.
    if (bound.nx < 0 || bound.ny < 0 || bound.nz < 0)
        return 0;
    data = &bound;
    return 1;
}

void CFBehaviourLightMatrix::UnloadData()
{
    data = nullptr;
    bound = LightMatrixData{};
}

int32_t CFBehaviourLightMatrix::SampleColour(const Vec4& point, uint8_t rgb[3])
{
    if (!data)
    {
        // Without data the colour is mid-grey (127) and the result is 0.
        rgb[0] = rgb[1] = rgb[2] = 127;
        return 0;
    }
    const LightMatrixData& d = *data;
    Vec4 local = point;
    if (Transform* t = node && node->data && node->data->transform ? node->CommittedTransform() : nullptr)
    {
        Matrix44 inverse;
        t->GetInverseMatrix(inverse);
        qmMatTransformPoint(local, inverse, point);
    }
    float c[3] = {local.x, local.y, local.z};
    bool clamped = false;
    // The point is clamped to the box on each axis. A clamped point is still sampled, but the
    // result is then 0.
    for (int a = 0; a < 3; ++a)
    {
        if (c[a] < box[a])
            c[a] = box[a], clamped = true;
        else if (c[a] > box[a + 3])
            c[a] = box[a + 3], clamped = true;
    }
    const int32_t n[3] = {d.nx, d.ny, d.nz};
    // This return, and the later failed read, leave rgb as it was.
    if (!(d.storage & (LIGHT_MATRIX_DENSE | LIGHT_MATRIX_OCTREE)) || n[0] < 1 || n[1] < 1 || n[2] < 1)
        return 0;
    int32_t i[3];
    float f[3];
    for (int a = 0; a < 3; ++a)
    {
        const float span = box[a + 3] - box[a];
        // The grid coordinate is (c - min) * (n - 1) / span. A box 0..10 with 6 points and c = 7
        // gives 3.5, so i = 3 and f = 0.5. A zero span gives 0.
        const float g = span > 0.0f ? (c[a] - box[a]) * float(n[a] - 1) / span : 0.0f;
        i[a] = int32_t(g);
        f[a] = std::fmod(g, 1.0f);
    }
    float sum[3] = {0, 0, 0};
    for (int corner = 0; corner < 8; ++corner)
    {
        // Bit 2 of corner steps x, bit 1 steps y and bit 0 steps z. The eight weights sum to 1.
        const int dx = (corner >> 2) & 1, dy = (corner >> 1) & 1, dz = corner & 1;
        const float w = (dx ? f[0] : 1.0f - f[0]) * (dy ? f[1] : 1.0f - f[1]) * (dz ? f[2] : 1.0f - f[2]);
        const int32_t x = i[0] + dx, y = i[1] + dy, z = i[2] + dz;
        // A neighbour beyond the grid carries weight 0 on the upper face: it is never read.
        if (x >= n[0] || y >= n[1] || z >= n[2])
            continue;
        float p[3];
        if (!LmPoint(d, x, y, z, p))
            return 0;
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] += p[ch] * w;
    }
    // Channels are truncated toward zero, so 99.9 becomes 99.
    for (int ch = 0; ch < 3; ++ch)
        rgb[ch] = uint8_t(int32_t(sum[ch]));
    return clamped ? 0 : 1;
}
