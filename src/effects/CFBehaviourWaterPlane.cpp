// The water plane's springs, integration and strips.
#include "effects/CFBehaviourWaterPlane.h"

#include <cmath>
#include <cstddef>

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdTransform.h"
#include "effects/EffectDraw.h"
#include "world/CFWorldNode.h"

// Where the grid's first point rests.
static const float kWaterRestOffset = 5.0f;

// The global ambient alpha the strips' colours take.
static uint32_t AmbientAlpha()
{
    // This is entry 127 of the display's alpha table. SlopeColour ORs it over a colour whose top
    // byte is cleared.
    return qdDisplay.alpha[127];
}

CFBehaviourWaterPlane::CFBehaviourWaterPlane(CFWorldNode* nodeIn) : CFBehaviourEffect(nodeIn)
{
    // Update, render variant 2 and the node's view bit.
    SetPhaseFlags(0x51, 0x51, nodeIn && nodeIn->data);
}

CFBehaviourWaterPlane::~CFBehaviourWaterPlane()
{
    // This frees the grid made by MakeGrid; a null grid is fine to delete.
    delete[] grid;
}

bool CFBehaviourWaterPlane::MakeGrid()
{
    // The grid is allocated once. The size_t product keeps columns x rows from overflowing int,
    // and Reset, not this function, sets the points.
    if (!grid)
        grid = new WaterPoint[size_t(columns) * size_t(rows)];
    return grid != nullptr;
}

void CFBehaviourWaterPlane::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourEffect::InitialiseStage(world, stage);
    // Only stage 0 builds the grid, puts it at rest and sets the bounds.
    if (stage != 0)
        return;
    MakeGrid();
    Reset();
    // The bounds are x 0..w, y -lift..lift and z 0..d, with the diagonal as the radius. A 50 x 50
    // grid at spacing 100 gives w = d = 5000 and a radius of about 7071.
    const float w = float(columns) * spacing, d = float(rows) * spacing;
    const float radius = std::sqrt(w * w + d * d);
    EffectSetNodeBounds(node, Vec4{0.0f, -lift, 0.0f, 1.0f}, Vec4{w, lift, d, 1.0f}, &radius);
}

void CFBehaviourWaterPlane::Reset()
{
    CFBehaviourEffect::Reset();
    if (!grid)
        return;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j)
        {
            WaterPoint& p = At(j, i);
            // Point (j 2, i 0) rests at x 205, z 5, flat and still.
            p.position = Vec4{float(j) * spacing + kWaterRestOffset, 0.0f,
                              float(i) * spacing + kWaterRestOffset, 1.0f};
            p.velocity = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
            p.force = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        }
}

void CFBehaviourWaterPlane::Update()
{
    if (!grid)
    {
        EffectUpdate();
        return;
    }
    static const struct
    {
        int32_t dx, dz;
        float factor;
    } kNeighbours[8] = {{-1, 0, 1.0f},        {1, 0, 1.0f},        {0, -1, 1.0f},       {0, 1, 1.0f},
                        {-1, -1, 1.4142135f}, {1, -1, 1.4142135f}, {-1, 1, 1.4142135f}, {1, 1, 1.4142135f}};
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j)
        {
            WaterPoint& p = At(j, i);
            p.force = Vec4{0.0f, 0.0f, 0.0f, 1.0f};
            float height = 0.0f;
            for (const auto& n : kNeighbours)
            {
                const int32_t qj = j + n.dx, qi = i + n.dz;
                if (qj < 0 || qj >= columns || qi < 0 || qi >= rows)
                    continue;
                const WaterPoint& q = At(qj, qi);
                const float dx = p.position.x - q.position.x, dz = p.position.z - q.position.z;
                const float rest = spacing * n.factor;
                // s is positive when the spring is compressed. Each neighbour adds lift x s to the
                // height, so a squeezed point rises.
                const float s = rest - std::sqrt(dx * dx + dz * dz);
                height += lift * s;
                // The force scales with s x |s| along (dx, dz), so compression pushes p away from
                // q. With spacing 100, stiffness 0.02 and s = 10, k = 0.0002.
                const float k = stiffness / (rest * rest) * (s < 0.0f ? -(s * s) : s * s);
                p.force.x += k * dx;
                p.force.z += k * dz;
            }
            // Height is set rather than integrated. The ±128 limit matches the 128 shift
            // SlopeColour uses to reach 0..255.
            p.position.y = height < -128.0f ? -128.0f : (height > 128.0f ? 128.0f : height);
        }
    // Order keeping: a point never passes the next one in its row or column.
    for (int32_t i = 1; i <= rows - 3; ++i)
        for (int32_t j = 1; j <= columns - 3; ++j)
        {
            WaterPoint& p = At(j, i);
            WaterPoint& right = At(j + 1, i);
            if (p.position.x >= right.position.x)
            {
                // An out-of-order pair is set 2 apart about its midpoint: x 300 and 290 become 294
                // and 296.
                const float m = (p.position.x + right.position.x) * 0.5f;
                p.position.x = m - 1.0f;
                right.position.x = m + 1.0f;
            }
            WaterPoint& below = At(j, i + 1);
            if (p.position.z >= below.position.z)
            {
                const float m = (p.position.z + below.position.z) * 0.5f;
                p.position.z = m - 1.0f;
                below.position.z = m + 1.0f;
            }
        }
    // Each update is one step with unit mass. The force adds to the velocity, the velocity to the
    // position, and the velocity then keeps 1 - damping (0.995 by default).
    const float keep = 1.0f - damping;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j)
        {
            WaterPoint& p = At(j, i);
            p.velocity.x += p.force.x, p.velocity.y += p.force.y, p.velocity.z += p.force.z;
            p.position.x += p.velocity.x, p.position.y += p.velocity.y, p.position.z += p.velocity.z;
            p.velocity.x *= keep, p.velocity.y *= keep, p.velocity.z *= keep;
            // The pinned edges hold their rest coordinates: pinned at 0 and spacing x (rows - 1), 5
            // short of where Reset puts them, a grid left alone would start to move by itself.
            if (j == 0)
                p.position.x = kWaterRestOffset;
            if (i == 0)
                p.position.z = kWaterRestOffset;
            if (i == rows - 1)
                p.position.z = spacing * float(rows - 1) + kWaterRestOffset;
        }
    EffectUpdate();
}

uint32_t CFBehaviourWaterPlane::SlopeColour(int32_t column, int32_t row)
{
    const WaterPoint& p = At(column, row);
    float slope = p.position.y;
    // The slope is the height less the heights of the point above and the point to the left, where
    // they exist. For example 10 - 4 - 2 = 4 gives index 132, a mid grey.
    if (row > 0)
        slope -= At(column, row - 1).position.y;
    if (column > 0)
        slope -= At(column - 1, row).position.y;
    int32_t index = int32_t(slope + 128.0f);
    index = index < 0 ? 0 : (index > 255 ? 255 : index);
    // The device colour's top byte is cleared and replaced by the ambient alpha.
    const uint32_t c = EffectDeviceColour(uint32_t(index), uint32_t(index), uint32_t(index), 0);
    return (c & 0x00FFFFFFu) | AmbientAlpha();
}

void CFBehaviourWaterPlane::Render2(CFDisplayContext*)
{
    WaterRender();
}

void CFBehaviourWaterPlane::WaterRender()
{
    if (!grid)
        return;
    qdSetProjectionMode(QD_PROJ_CAMERA_3D, 0);
    qdSetWorldIdentity();
    EffectApplyStates(node, 1, 4);
    // There is one triangle strip per pair of adjacent columns, with two vertices per row, so
    // columns - 1 strips in all.
    const uint32_t count = uint32_t(rows) * 2;
    for (int32_t i = 0; i + 1 < columns; ++i)
    {
        EffectVertexRun run;
        // If any strip cannot get its full room, that strip and all the later ones are skipped.
        if (!run.Reserve(node, count) || run.room < count)
            return;
        EffectVertex* v = run.at;
        for (int32_t e = 0; e < rows; ++e)
        {
            const Vec4& a = At(i, e).position;
            // The uv advances 0.2 per grid cell in both directions.
            const Vec4& b = At(i + 1, e).position;
            *v++ = EffectVertex{
                a.x, a.y, a.z, 0.0f, 0.0f, 0.0f, SlopeColour(i, e), float(i) * 0.2f, float(e) * 0.2f};
            *v++ = EffectVertex{
                b.x, b.y, b.z, 0.0f, 0.0f, 0.0f, SlopeColour(i + 1, e), float(i + 1) * 0.2f, float(e) * 0.2f};
        }
        run.Commit(count, QD_PRIM_TRIANGLE_STRIP, "Water");
    }
}
