// Patch meshes: Cox-de Boor tessellation into a grid of stock-format-0 vertices and strip drawing.
#include "display/qdPatchMesh.h"

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdTextureStage.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Default tessellation levels, meaning grid steps per segment in u and v. Each mesh picks them up
// at its next buffer creation or update.
uint8_t g_patchLevelU = 4;
uint8_t g_patchLevelV = 4;
// While nonzero, every qdUpdatePatchMesh tessellates again even when nothing has changed.
int g_patchForce = 0;
AllocDesc g_patchDesc = {nullptr, "Patch Mesh", QK_ALLOC_LOCK, 0, 0, nullptr};

// Spans hold order + 1 weights, so orders above 7 are refused by qdBSplineBasis and
// qdUpdatePatchMesh.
constexpr int32_t kMaxOrder = 7;

// Knots are uniform at i - order. Clamping repeats 0 at the start and count - order at the end.
// Example: order 3 and count 6, fully clamped, give 0,0,0,0,1,2,3,3,3,3.
float Knot(int32_t i, int32_t order, int32_t count, int clampStart, int clampEnd)
{
    int32_t t = i - order;
    if (clampStart && t < 0)
        return 0.0f;
    if (clampEnd && t > count - order)
        return float(count - order);
    return float(t);
}

// Span weights of one parameter: the first control index and order + 1 weights from it.
struct Span
{
    // w[j] is the weight of control first + j.
    int32_t first;
    float w[kMaxOrder + 1];
};

// All basis values of degree `order` at x in one triangular pass (the Cox-de Boor recursion with
// zero denominators dropped).
void Weights(Span* span, int32_t order, float x, int32_t count, int clampStart, int clampEnd)
{
    // Intervals are half-open, so x at or beyond the last knot is pulled just inside. Example:
    // order 3 and count 6 give end 3, so x = 3 becomes 2.99999.
    float end = float(count - order);
    if (x >= end)
        x = end - 0.00001f;
    // Find the knot interval holding x.
    int32_t k = -1;
    // Repeated clamped knots make empty intervals, which this test skips. If x lies in no
    // interval, all weights stay zero and first is 0.
    for (int32_t i = 0; i < count + order; ++i)
        if (Knot(i, order, count, clampStart, clampEnd) <= x && x < Knot(i + 1, order, count, clampStart, clampEnd)) {
            k = i;
            break;
        }
    for (float& w : span->w)
        w = 0.0f;
    span->first = 0;
    if (k < 0)
        return;
    float n[kMaxOrder + 2] = {};
    n[order] = 1.0f; // degree 0: only interval k; n[j] holds N(k - order + j)
    // Each degree updates n[order - d] through n[order] in ascending j. n[j + 1] is read before it
    // is overwritten, so it still holds the lower degree's value, and the entry just below the
    // range starts at zero.
    for (int32_t d = 1; d <= order; ++d) {
        for (int32_t j = order - d; j <= order; ++j) {
            int32_t i = k - order + j;
            float value = 0.0f;
            float ti = Knot(i, order, count, clampStart, clampEnd);
            float tid = Knot(i + d, order, count, clampStart, clampEnd);
            float ti1 = Knot(i + 1, order, count, clampStart, clampEnd);
            float tid1 = Knot(i + d + 1, order, count, clampStart, clampEnd);
            // Terms over zero-width knot spans are dropped, which treats 0/0 as 0.
            if (tid != ti)
                value += (x - ti) / (tid - ti) * n[j];
            if (tid1 != ti1 && j + 1 <= order)
                value += (tid1 - x) / (tid1 - ti1) * n[j + 1];
            n[j] = value;
        }
    }
    span->first = k - order;
    for (int32_t j = 0; j <= order; ++j)
        span->w[j] = n[j];
}

uint32_t ControlStride(const PatchMesh* p)
{
    // A custom format takes its stride from the display's current vertex format, or 0 when none is
    // set. A stride below 12 later stops tessellation.
    if (p->formatId == uint32_t(QD_CUSTOM_FORMAT_ID))
        return qdDisplay.currentFormat ? qdDisplay.currentFormat->vertexSize : 0;
    return qdGetVertexFormatStride(p->formatId);
}

struct Accum
{
    float px, py, pz, nx, ny, nz, c[4], u, v;
};

// Control layout: position at byte 0; when full, also normal at 12, packed colour at 24 and uv at
// 28. memcpy allows unaligned control data. Colour is summed per byte, lowest byte first.
void AddControl(Accum* a, const uint8_t* cp, float w, bool full)
{
    float f[3];
    memcpy(f, cp, 12);
    a->px += w * f[0];
    a->py += w * f[1];
    a->pz += w * f[2];
    if (!full)
        return;
    memcpy(f, cp + 12, 12);
    a->nx += w * f[0];
    a->ny += w * f[1];
    a->nz += w * f[2];
    uint32_t colour;
    memcpy(&colour, cp + 24, 4);
    for (int b = 0; b < 4; ++b)
        a->c[b] += w * float((colour >> (b * 8)) & 0xFF);
    memcpy(f, cp + 28, 8);
    a->u += w * f[0];
    a->v += w * f[1];
}

uint32_t PackColour(const float* c)
{
    uint32_t out = 0;
    for (int b = 0; b < 4; ++b) {
        // Each channel is rounded and clamped to 0..255 and stored in byte b. Example: 127.6
        // becomes 128.
        float v = c[b] + 0.5f;
        uint32_t byte = v <= 0.0f ? 0 : (v >= 255.0f ? 255 : uint32_t(v));
        out |= byte << (b * 8);
    }
    return out;
}

// Evaluates grid rows [row0, row0 + rows) and columns [col0, col0 + cols) from the given spans.
void EvaluateBlock(PatchMesh* p, const Span* uSpans, const Span* vSpans, uint32_t cols, uint32_t rows,
                   uint32_t col0, uint32_t row0, uint32_t gridWidth, int32_t order, uint32_t stride, bool full,
                   float uScale, float vScale)
{
    const uint8_t* controls = static_cast<const uint8_t*>(p->controls);
    for (uint32_t r = 0; r < rows; ++r) {
        const Span& vs = vSpans[r];
        for (uint32_t c = 0; c < cols; ++c) {
            const Span& us = uSpans[c];
            Accum a = {};
            // Each grid vertex is the sum of controls weighted by the product of its v and u
            // weights. Zero weights skip the read, so only the (order + 1)² controls of the span
            // are touched.
            for (int32_t j = 0; j <= order; ++j) {
                float wv = vs.w[j];
                if (wv == 0.0f)
                    continue;
                int32_t row = vs.first + j;
                for (int32_t i = 0; i <= order; ++i) {
                    float w = wv * us.w[i];
                    if (w == 0.0f)
                        continue;
                    int32_t col = us.first + i;
                    AddControl(&a, controls + (size_t(row) * p->uCount + size_t(col)) * stride, w, full);
                }
            }
            // Neighbouring blocks both write the vertices on their shared edge.
            PatchVertex& out = p->grid[size_t(row0 + r) * gridWidth + col0 + c];
            out.x = a.px;
            out.y = a.py;
            out.z = a.pz;
            if (full) {
                out.nx = a.nx;
                out.ny = a.ny;
                out.nz = a.nz;
                out.colour = PackColour(a.c);
                out.u = a.u;
                out.v = a.v;
            } else {
                // Without full controls, the normal is left at zero for GridNormals, the colour is
                // white, and uv runs 0..1 across the whole grid. Example: in a 9-wide grid, column
                // 4 gets u 0.5.
                out.nx = out.ny = out.nz = 0.0f;
                out.colour = 0xFFFFFFFFu;
                out.u = float(col0 + c) * uScale;
                out.v = float(row0 + r) * vScale;
            }
        }
    }
}

// Control formats without a normal of their own get one from the grid's neighbours.
void GridNormals(PatchMesh* p, uint32_t w, uint32_t h)
{
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            // Neighbours are clamped at the edges, so border vertices use one-sided differences.
            const PatchVertex& l = p->grid[size_t(r) * w + (c > 0 ? c - 1 : c)];
            const PatchVertex& rr = p->grid[size_t(r) * w + (c + 1 < w ? c + 1 : c)];
            const PatchVertex& u = p->grid[size_t(r > 0 ? r - 1 : r) * w + c];
            const PatchVertex& d = p->grid[size_t(r + 1 < h ? r + 1 : r) * w + c];
            float ax = rr.x - l.x, ay = rr.y - l.y, az = rr.z - l.z;
            float bx = d.x - u.x, by = d.y - u.y, bz = d.z - u.z;
            // The normal is the cross product of the vertical difference with the horizontal one.
            // A degenerate neighbourhood leaves the zero normal written by EvaluateBlock.
            float nx = by * az - bz * ay, ny = bz * ax - bx * az, nz = bx * ay - by * ax;
            float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            PatchVertex& out = p->grid[size_t(r) * w + c];
            if (len > 1e-20f) {
                out.nx = nx / len;
                out.ny = ny / len;
                out.nz = nz / len;
            }
        }
}

// Copies one segment's grid block into strip order: two vertices per column (this row, next row),
// the direction alternating from row to row, a degenerate pair at each row end.
void CopyStrips(PatchMesh* p, PatchVertex* out, uint32_t col0, uint32_t row0, uint32_t gridWidth)
{
    // Each row writes 2(uLevel + 1) vertices plus the degenerate pair, (uLevel + 2) × 2 in all,
    // which fills exactly outputCount over vLevel rows. Example: levels 4 and 4 give 12 per row
    // and 48 per segment.
    uint32_t n = 0;
    for (uint32_t r = 0; r < p->vLevel; ++r) {
        bool forward = (r & 1) == 0;
        const PatchVertex* top = p->grid + size_t(row0 + r) * gridWidth + col0;
        const PatchVertex* bottom = top + gridWidth;
        for (uint32_t i = 0; i <= p->uLevel; ++i) {
            // A backward row starts at the column where the previous row ended, so the repeated
            // vertices link rows with zero-area triangles.
            uint32_t c = forward ? i : p->uLevel - i;
            out[n++] = top[c];
            out[n++] = bottom[c];
        }
        out[n] = out[n - 1];
        out[n + 1] = out[n - 1];
        n += 2;
    }
}

} // namespace

// The new levels take effect on each mesh at its next qdUpdatePatchMesh, which compares them with
// the mesh's own levels.
void qdSetPatchLevels(uint8_t uLevel, uint8_t vLevel)
{
    g_patchLevelU = uLevel;
    g_patchLevelV = vLevel;
}

void qdGetPatchLevels(uint8_t* uLevel, uint8_t* vLevel)
{
    if (uLevel)
        *uLevel = g_patchLevelU;
    if (vLevel)
        *vLevel = g_patchLevelV;
}

void qdSetPatchForceRetessellate(int on)
{
    g_patchForce = on;
}

// Returns one basis value N_i at x. It is 0 for an order outside 0..7, for count ≤ order, or for
// an i outside the span that contains x.
float qdBSplineBasis(int32_t i, int32_t order, float x, int32_t count, int clampStart, int clampEnd)
{
    if (order < 0 || order > kMaxOrder || count <= order)
        return 0.0f;
    Span s;
    Weights(&s, order, x, count, clampStart, clampEnd);
    int32_t j = i - s.first;
    return j >= 0 && j <= order ? s.w[j] : 0.0f;
}

// Piecewise pieces share their end controls, giving (count - 1) / order segments; for example 7
// controls of order 3 give 2. A B-spline gives count - order; for example 6 controls of order 3
// give 3. Any other kind gives 0.
static uint32_t Segments(const PatchMesh* p, uint32_t count)
{
    if (!p || p->order == 0 || count == 0)
        return 0;
    if (p->kind == QD_PATCH_PIECEWISE)
        return (count - 1) / p->order;
    if (p->kind == QD_PATCH_BSPLINE)
        return count > p->order ? count - p->order : 0;
    return 0;
}

uint32_t qdPatchSegmentsU(const PatchMesh* p)
{
    return Segments(p, p ? p->uCount : 0);
}

uint32_t qdPatchSegmentsV(const PatchMesh* p)
{
    return Segments(p, p ? p->vCount : 0);
}

void qdCreatePatchMeshBuffers(PatchMesh* p)
{
    if (!p)
        return;
    p->uLevel = g_patchLevelU;
    p->vLevel = g_patchLevelV;
    qkFree(p->grid);
    qkFree(p->strips);
    p->grid = nullptr;
    p->strips = nullptr;
    uint32_t su = qdPatchSegmentsU(p), sv = qdPatchSegmentsV(p);
    // Example: 2 by 2 segments at levels 4 give a 9 by 9 grid of 81 vertices and 4 × 6 × 2 × 4 =
    // 192 strip vertices. With no segments, the grid still holds one vertex and strips stay null.
    size_t gridCount = size_t(sv * p->vLevel + 1) * size_t(su * p->uLevel + 1);
    size_t stripCount = size_t(p->vLevel) * (p->uLevel + 2u) * 2u * su * sv;
    p->grid = static_cast<PatchVertex*>(
        qkAllocate(gridCount * sizeof(PatchVertex), &g_patchDesc, QK_KIND_RAW, 4, __FILE__, __LINE__));
    if (stripCount)
        p->strips = static_cast<PatchVertex*>(
            qkAllocate(stripCount * sizeof(PatchVertex), &g_patchDesc, QK_KIND_RAW, 4, __FILE__, __LINE__));
    // The mesh is marked dirty so the next update fills the new buffers.
    p->flags |= QD_PATCH_DIRTY;
}

void qdDestroyPatchMesh(PatchMesh* p)
{
    if (!p)
        return;
    qkFree(p->grid);
    qkFree(p->strips);
    p->grid = nullptr;
    p->strips = nullptr;
    // The mesh record itself is freed unless it is flagged as not owned. Its buffers are always
    // freed.
    if (!(p->flags & QD_PATCH_NOT_OWNED))
        qkFree(p);
}

// Returns 0 when nothing needed redoing. Otherwise it returns 1, including when the checks below
// stop before tessellating.
int qdUpdatePatchMesh(PatchMesh* p)
{
    if (!p)
        return 0;
    if (!(p->flags & QD_PATCH_DIRTY) && p->uLevel == g_patchLevelU && p->vLevel == g_patchLevelV && !g_patchForce)
        return 0;
    // qdCreatePatchMeshBuffers adopts the global levels and sizes the grid and strips for them.
    if (p->uLevel != g_patchLevelU || p->vLevel != g_patchLevelV)
        qdCreatePatchMeshBuffers(p); // the grid's size follows the levels
    p->uLevel = g_patchLevelU;
    p->vLevel = g_patchLevelV;
    // outputCount is the number of strip vertices per segment; CopyStrips and qdDrawPatchMesh both
    // rely on it.
    p->outputCount = uint32_t(p->vLevel) * (p->uLevel + 2u) * 2u;
    p->flags &= ~QD_PATCH_DIRTY;

    uint32_t su = qdPatchSegmentsU(p), sv = qdPatchSegmentsV(p);
    int32_t order = p->order;
    uint32_t stride = ControlStride(p);
    // The dirty flag is already cleared, so a refused mesh keeps its old grid until it is marked
    // dirty again or the levels change.
    if (!su || !sv || !p->grid || !p->controls || order > kMaxOrder || stride < 12 || p->uLevel == 0 ||
        p->vLevel == 0)
        return 1;
    // Only format 0 carries a normal, colour and uv; other formats supply position alone.
    bool full = p->formatId == 0;
    uint32_t gridW = su * p->uLevel + 1, gridH = sv * p->vLevel + 1;
    float uScale = 1.0f / float(gridW - 1), vScale = 1.0f / float(gridH - 1);

    // Column c sits at parameter c / uLevel, so each segment covers one knot unit and the last
    // column reaches the end knot. Example: count 6, order 3, level 4 give 13 columns, and the
    // last one is at 3, which Weights pulls just inside.
    if (p->kind == QD_PATCH_BSPLINE) {
        // One surface: the spans of every grid column and row, then the whole grid at once.
        std::vector<Span> uSpans(gridW), vSpans(gridH);
        int cus = (p->flags & QD_PATCH_CLAMP_U_START) != 0, cue = (p->flags & QD_PATCH_CLAMP_U_END) != 0;
        int cvs = (p->flags & QD_PATCH_CLAMP_V_START) != 0, cve = (p->flags & QD_PATCH_CLAMP_V_END) != 0;
        for (uint32_t c = 0; c < gridW; ++c)
            Weights(&uSpans[c], order, float(c) / float(p->uLevel), p->uCount, cus, cue);
        for (uint32_t r = 0; r < gridH; ++r)
            Weights(&vSpans[r], order, float(r) / float(p->vLevel), p->vCount, cvs, cve);
        EvaluateBlock(p, uSpans.data(), vSpans.data(), gridW, gridH, 0, 0, gridW, order, stride, full, uScale,
                      vScale);
    } else {
        // Pieces of order + 1 control points sharing edges, each a fully clamped cubic (Bezier) span.
        uint32_t cu = p->uLevel + 1, cv = p->vLevel + 1;
        // Every piece uses the same weights, fully clamped over order + 1 controls; only first is
        // shifted to the piece's controls.
        std::vector<Span> uSpans(cu), vSpans(cv);
        for (uint32_t b = 0; b < sv; ++b)
            for (uint32_t a = 0; a < su; ++a) {
                for (uint32_t c = 0; c < cu; ++c) {
                    Weights(&uSpans[c], order, float(c) / float(p->uLevel), order + 1, 1, 1);
                    // Piece a starts at control a × order, so it shares its edge control with the
                    // previous piece. Example: for order 3, piece 1 starts at control 3.
                    uSpans[c].first += int32_t(a * p->order);
                }
                for (uint32_t r = 0; r < cv; ++r) {
                    Weights(&vSpans[r], order, float(r) / float(p->vLevel), order + 1, 1, 1);
                    vSpans[r].first += int32_t(b * p->order);
                }
                // Each block of cu × cv vertices starts at a × uLevel and b × vLevel, overlapping
                // its neighbours by one row or column.
                EvaluateBlock(p, uSpans.data(), vSpans.data(), cu, cv, a * p->uLevel, b * p->vLevel, gridW, order,
                              stride, full, uScale, vScale);
            }
    }
    // Normals are computed only once the whole grid is filled, because vertices on piece edges
    // need neighbours from adjacent pieces.
    if (!full)
        GridNormals(p, gridW, gridH);
    if (p->strips)
        for (uint32_t b = 0; b < sv; ++b)
            for (uint32_t a = 0; a < su; ++a)
                CopyStrips(p, p->strips + size_t(b * su + a) * p->outputCount, a * p->uLevel, b * p->vLevel, gridW);
    return 1;
}

void qdDrawPatchMesh(PatchMesh* p)
{
    if (!p)
        return;
    // The texture is bound before the update so the stage is set even when there is nothing to
    // draw.
    qdSetTexture(0, p->texture);
    qdUpdatePatchMesh(p);
    uint32_t segments = qdPatchSegmentsU(p) * qdPatchSegmentsV(p);
    if (!segments || !p->strips || !p->outputCount)
        return;
    if (segments == 1) {
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, p->strips, p->outputCount, 0);
        return;
    }
    // Segments are not joined to each other by degenerate vertices, so each segment is drawn as a
    // strip of its own.
    for (uint32_t s = 0; s < segments; ++s)
        qdDrawVerticesOfFormat(QD_PRIM_TRIANGLE_STRIP, p->strips + size_t(s) * p->outputCount, p->outputCount, 0);
}
