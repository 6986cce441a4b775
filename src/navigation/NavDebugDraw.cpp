// Debug layers of a build: counting and writing captures, the main-thread upload and draw, deferred release.
#include "navigation/NavDebugDraw.h"

#include <DetourDebugDraw.h>
#include <Recast.h>
#include <RecastDebugDraw.h>

#include <cstring>

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdRenderState.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "kernel/qkDeferredCall.h"
#include "navigation/RecastBuildContext.h"

namespace tarsktech::gameai
{

namespace
{
// Display primitives of the library's points, lines, triangles and quads.
constexpr uint32_t kDisplayPrimitive[4] = {QD_PRIM_POINTS, QD_PRIM_LINES, QD_PRIM_TRIANGLES,
                                           QD_PRIM_QUAD_FANS};
// Byte offset of the converted colour inside each 36-byte vertex. Add puts the position at bytes 0
// to 11, zeroes the rest and writes the colour here.
constexpr uint32_t kColourOffset = 24;

// The library's packed colour (red in the low byte) in the display's vertex colour, 7 bits a channel.
uint32_t NdConvertColour(uint32_t c)
{
    // Each channel is halved by a right shift, so opaque red 0xFF0000FF becomes red 127, green 0,
    // blue 0 and alpha 127.
    return qdEngineColour((c & 0xFF) >> 1, ((c >> 8) & 0xFF) >> 1, ((c >> 16) & 0xFF) >> 1, (c >> 24) >> 1);
}

// Callback handed to qkDeferCall by ReleaseLocked. It destroys the vertex buffer passed as the
// call's pointer; the second argument is unused.
int NdReleaseBuffer(void* pointer, void*)
{
    qdDestroyVertexBuffer(static_cast<VertexBuffer*>(pointer));
    return 0;
}

// Draw pushes these entries as one list and later pops them one id at a time in reverse order (5,
// 25, 3, 2, 1), matching the first field of each entry.
const RenderStateEntry kDrawStates[] = {{1, 3, 0}, {2, 1, 0}, {3, 0, 0}, {25, 0, 0}, {5, 1, 0}};
} // namespace

// ---- layer ----

NavDebugLayer::NavDebugLayer()
{
    // Spin lock taken from BeginCapture to EndCapture, by ReleaseBuffers and by Draw, so a capture
    // and a draw of one layer never run at once.
    qkConstructLock(&lock, QK_LOCK_SPIN);
}

NavDebugLayer::~NavDebugLayer()
{
    // Buffers are released through the lock while the lock still exists; it is deleted only
    // afterwards.
    ReleaseBuffers();
    qkDeleteLock(&lock);
}

void NavDebugLayer::depthMask(bool state)
{
    // With depth on, vertices go to the odd slot of their primitive's pair; with depth off, to the
    // even slot.
    depthOn = state ? 1 : 0;
}

void NavDebugLayer::begin(duDebugDrawPrimitives prim, float)
{
    // Values outside 0 to 3 leave primitive unchanged. Both passes start it at 4, so Add ignores
    // vertices until a valid begin arrives.
    if (int32_t(prim) >= 0 && int32_t(prim) <= 3)
        primitive = int32_t(prim);
}

void NavDebugLayer::vertex(const float* pos, unsigned int colour)
{
    Add(pos[0], pos[1], pos[2], colour);
}

void NavDebugLayer::vertex(float x, float y, float z, unsigned int colour)
{
    Add(x, y, z, colour);
}

// Texture coordinates are ignored because the vertex layout holds only position and colour.
void NavDebugLayer::vertex(const float* pos, unsigned int colour, const float*)
{
    Add(pos[0], pos[1], pos[2], colour);
}

void NavDebugLayer::vertex(float x, float y, float z, unsigned int colour, float, float)
{
    Add(x, y, z, colour);
}

void NavDebugLayer::Add(float x, float y, float z, uint32_t colour)
{
    if (primitive < 0 || primitive > 3)
        return;
    // The slot index is primitive * 2 + depth, so a triangle drawn with depth on goes to slot 2 *
    // 2 + 1 = 5.
    const uint32_t i = uint32_t(primitive) * 2 + uint32_t(depthOn ? 1 : 0);
    if (mode == NAV_LAYER_COUNTING)
    {
        // With keepBuffers the earlier counts stay, so the kept memory and its room are reused,
        // and vertices beyond that room count as dropped.
        if (!keepBuffers)
            ++needed[i];
        return;
    }
    if (mode != NAV_LAYER_WRITING)
        return;
    // With no memory (allocation failed) or the room used up, the vertex is counted in dropped
    // instead of being written past the block.
    if (!memory[i] || written[i] >= room[i])
    {
        ++dropped[i];
        return;
    }
    uint8_t* v = memory[i] + size_t(written[i]) * kNavDebugVertexSize;
    // Zeroing first fills the bytes between the position and the colour, and those after the
    // colour.
    std::memset(v, 0, kNavDebugVertexSize);
    const float p[3] = {x, y, z};
    std::memcpy(v, p, sizeof p);
    const uint32_t c = NdConvertColour(colour);
    std::memcpy(v + kColourOffset, &c, 4);
    ++written[i];
}

void NavDebugLayer::BeginCapture()
{
    // The lock stays held across both draw passes until EndCapture, so BeginCapture, BeginWriting
    // and EndCapture run in that order on one thread, as Capture does.
    qkEnterLock(&lock);
    mode = NAV_LAYER_COUNTING;
    if (keepBuffers)
    {
        std::memset(written, 0, sizeof written);
        std::memset(dropped, 0, sizeof dropped);
    }
    else
        ReleaseLocked();
    // Both passes start from primitive 4 and depth on, so the counting pass and the writing pass
    // sort vertices into the same slots.
    primitive = 4;
    depthOn = 1;
}

void NavDebugLayer::BeginWriting()
{
    for (uint32_t i = 0; i < kNavDebugSlots; ++i)
    {
        // Memory is made only for slots that saw vertices and have none yet; a kept block keeps
        // its earlier room.
        if (!needed[i] || memory[i])
            continue;
        memory[i] = static_cast<uint8_t*>(
            qkAllocate(size_t(needed[i]) * kNavDebugVertexSize, &allocDesc, QK_KIND_RAW, 0, nullptr, 0, 1));
        // A failed allocation leaves room 0, so every vertex of that slot is dropped during
        // writing.
        room[i] = memory[i] ? needed[i] : 0;
    }
    mode = NAV_LAYER_WRITING;
    primitive = 4;
    depthOn = 1;
}

void NavDebugLayer::EndCapture()
{
    mode = NAV_LAYER_READY;
    // The vertices are only in memory at this point; the next Draw on the main thread copies them
    // into vertex buffers.
    uploadPending = true;
    qkLeaveLock(&lock);
}

void NavDebugLayer::ReleaseBuffers()
{
    qkEnterLock(&lock);
    ReleaseLocked();
    qkLeaveLock(&lock);
}

void NavDebugLayer::ReleaseLocked()
{
    for (uint32_t i = 0; i < kNavDebugSlots; ++i)
    {
        // A buffer the frame being drawn may still use goes two flushes later.
        if (buffers[i] && !qkDeferCall(buffers[i], NdReleaseBuffer, nullptr, 1))
            qdDestroyVertexBuffer(buffers[i]);
        // The pointer is cleared whether the release was deferred or immediate, so Upload creates
        // a fresh buffer the next time.
        buffers[i] = nullptr;
        qkFree(memory[i]);
        memory[i] = nullptr;
        room[i] = 0;
    }
    std::memset(needed, 0, sizeof needed);
    std::memset(written, 0, sizeof written);
    std::memset(dropped, 0, sizeof dropped);
    // With written all zero, a Draw before the next capture finds nothing to draw.
    uploadPending = false;
}

// Lock held, main thread.
void NavDebugLayer::Upload()
{
    uploadPending = false;
    for (uint32_t i = 0; i < kNavDebugSlots; ++i)
    {
        if (!written[i])
            continue;
        if (!buffers[i])
            qdCreateVertexBuffer("_recastDebug", &buffers[i], room[i], 0, QD_VB_SINGLE, &allocDesc, 0, 0);
        void* target = buffers[i] ? qdLockVertexBuffer(buffers[i], 0) : nullptr;
        if (!target)
        {
            // No buffer: its vertices count as dropped; the rest of the layer still draws.
            dropped[i] += written[i];
            written[i] = 0;
            continue;
        }
        // Only the written part is copied; Draw passes written[i] as the vertex count.
        std::memcpy(target, memory[i], size_t(written[i]) * kNavDebugVertexSize);
        qdVertexBufferUnlock(buffers[i], 0, 0);
    }
}

void NavDebugLayer::Draw()
{
    qkEnterLock(&lock);
    // A layer whose capture has not finished is skipped.
    if (mode != NAV_LAYER_READY)
    {
        qkLeaveLock(&lock);
        return;
    }
    if (uploadPending)
        Upload();
    bool any = false;
    for (uint32_t i = 0; i < kNavDebugSlots; ++i)
        any |= written[i] && buffers[i];
    if (any)
    {
        qdPushRenderStateList(kDrawStates, 5);
        qdSetWorldIdentity();
        qdPushProjectionMode(1, 0);
        qdSetTexture(0, nullptr);
        // Runs depth 1, then depth 0. Render state 0 gets that depth value for the four primitive
        // slots of the pass.
        for (uint32_t depth = 1;; depth = 0)
        {
            qdPushRenderState(0, depth, 0);
            for (uint32_t p = 0; p < 4; ++p)
            {
                const uint32_t i = p * 2 + depth;
                if (written[i] && buffers[i])
                    qdDrawVertexBuffer(kDisplayPrimitive[p], buffers[i], 0, written[i]);
            }
            qdPopRenderState(0);
            if (depth == 0)
                break;
        }
        qdPopProjectionMode();
        for (uint32_t id : {5u, 25u, 3u, 2u, 1u})
            qdPopRenderState(id);
    }
    qkLeaveLock(&lock);
}

// ---- plug-in ----

NavDebugDrawPlugin::NavDebugDrawPlugin(uint16_t enabled, const AllocDesc* desc) : enabledLayers(enabled)
{
    eventMask = 0x3F3;
    // A null desc takes PathingAllocDesc. The copy is given to every layer, so their memory and
    // buffers use it.
    allocDesc = desc ? *desc : *PathingAllocDesc();
    for (NavDebugLayer& l : layers)
        l.allocDesc = allocDesc;
}

void NavDebugDrawPlugin::ReleaseUnshown()
{
    // Layer n stays only if bit n is set in both masks. With enabled 0x101 and captured 0x003,
    // layer 0 stays while layers 1 and 8 are released.
    for (uint32_t n = 0; n < kNavDebugLayerCount; ++n)
        if (!((enabledLayers & capturedLayers) >> n & 1u))
            layers[n].ReleaseBuffers();
}

void NavDebugDrawPlugin::SetEnabledLayers(uint16_t mask)
{
    // Setting the same mask again releases nothing.
    if (mask == enabledLayers)
        return;
    enabledLayers = mask;
    ReleaseUnshown();
}

void NavDebugDrawPlugin::DrawLayers(uint16_t mask)
{
    // Bits above 10 are ignored, and each Draw takes its own layer's lock.
    for (uint32_t n = 0; n < kNavDebugLayerCount; ++n)
        if ((mask >> n) & 1u)
            layers[n].Draw();
}

void NavDebugDrawPlugin::OnReset(RecastBuildContext*)
{
    for (NavDebugLayer& l : layers)
        l.ReleaseBuffers();
}

void NavDebugDrawPlugin::OnTileStarted(RecastBuildContext*, int32_t, int32_t)
{
    // Starting from no captured bits, the commit releases every layer whose build stage did not
    // run for this tile.
    capturedLayers = 0;
}

void NavDebugDrawPlugin::OnHeightfield(RecastBuildContext*, int32_t, int32_t, rcHeightfield* hf)
{
    // Layers 0 and 1 count as captured even when hf is null or they are not wanted, so an older
    // capture is not released on that ground alone.
    capturedLayers |= 0x3;
    if (!hf)
        return;
    if (Wants(0))
        layers[0].Capture([hf](duDebugDraw* dd) { duDebugDrawHeightfieldSolid(dd, *hf); });
    if (Wants(1))
        layers[1].Capture([hf](duDebugDraw* dd) { duDebugDrawHeightfieldWalkable(dd, *hf); });
}

void NavDebugDrawPlugin::OnCompactHeightfield(RecastBuildContext*, int32_t, int32_t,
                                              rcCompactHeightfield* chf)
{
    // Bits 2, 3 and 4 cover the three compact-heightfield layers.
    capturedLayers |= 0x1C;
    if (!chf)
        return;
    if (Wants(2))
        layers[2].Capture([chf](duDebugDraw* dd) { duDebugDrawCompactHeightfieldDistance(dd, *chf); });
    if (Wants(3))
        layers[3].Capture([chf](duDebugDraw* dd) { duDebugDrawCompactHeightfieldRegions(dd, *chf); });
    if (Wants(4))
        layers[4].Capture([chf](duDebugDraw* dd) { duDebugDrawCompactHeightfieldSolid(dd, *chf); });
}

void NavDebugDrawPlugin::OnContours(RecastBuildContext*, int32_t, int32_t, rcContourSet* cset)
{
    // Bits 5, 6 and 7 cover the three contour layers.
    capturedLayers |= 0xE0;
    if (!cset)
        return;
    if (Wants(5))
        layers[5].Capture([cset](duDebugDraw* dd) { duDebugDrawRegionConnections(dd, *cset, 1.0f); });
    if (Wants(6))
        layers[6].Capture([cset](duDebugDraw* dd) { duDebugDrawRawContours(dd, *cset, 1.0f); });
    if (Wants(7))
        layers[7].Capture([cset](duDebugDraw* dd) { duDebugDrawContours(dd, *cset, 1.0f); });
}

void NavDebugDrawPlugin::OnPolyMesh(RecastBuildContext*, int32_t, int32_t, rcPolyMesh* mesh)
{
    capturedLayers |= 0x100;
    if (mesh && Wants(8))
        layers[8].Capture([mesh](duDebugDraw* dd) { duDebugDrawPolyMesh(dd, *mesh); });
}

void NavDebugDrawPlugin::OnDetailMesh(RecastBuildContext*, int32_t, int32_t, rcPolyMeshDetail* mesh)
{
    capturedLayers |= 0x200;
    if (mesh && Wants(9))
        layers[9].Capture([mesh](duDebugDraw* dd) { duDebugDrawPolyMeshDetail(dd, *mesh); });
}

void NavDebugDrawPlugin::OnTileCommitted(RecastBuildContext* context, int32_t, int32_t, RecastBuildContext*)
{
    capturedLayers |= 0x400;
    if (context && context->navMesh && Wants(10))
    {
        const dtNavMesh* mesh = context->navMesh;
        // Bit 0 of navMeshDrawFlags asks for off-mesh connections; bit 1 asks for per-tile
        // colours.
        const uint8_t flags = uint8_t(((navMeshDrawFlags & 1) ? DU_DRAWNAVMESH_OFFMESHCONS : 0) |
                                      ((navMeshDrawFlags & 2) ? DU_DRAWNAVMESH_COLOR_TILES : 0));
        layers[10].Capture([mesh, flags](duDebugDraw* dd) { duDebugDrawNavMesh(dd, *mesh, flags); });
    }
    // Runs at each commit, after this tile's stages have set their bits.
    ReleaseUnshown();
}

} // namespace tarsktech::gameai
