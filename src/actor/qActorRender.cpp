// Actor drawing services: tables, the module's render state, group drawing order and instance bounds.
#include "actor/qActorRender.h"

#include "actor/qActorDraw.h"
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"

#include <algorithm>
#include <bit>

namespace
{
// Module render state that qActorRenderModuleState hands out and qActorResetRenderState puts back
// to its defaults; the group draws read drawAllNodes and transparentPass from it.
ActorRenderState g_render;
// Current draw list and the link index it is walked through, both set by qActorSetDrawList; the
// level-of-detail draws point g_drawList at one run at a time and put the head back before
// returning.
ActorDrawListRecord* g_drawList = nullptr;
uint32_t g_drawChain = 0;

// Indexed by the selection in qActorRenderStateSet, so only selections 0..7 reach this table.
const ActorRenderStateSet kStateSets[8] = {
    {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {1, 1, 0}, {1, 1, 0},
};
// Returned for every selection of 8 or more.
const ActorRenderStateSet kNoSet = {0, 0, 0};

// The alpha group's states; with a transparent-only pass the solid groups are drawn again under them.
const RenderStateEntry kAlphaStates[2] = {{QD_RS_BLEND, 1, 0}, {QD_RS_DEPTH_WRITE, 0, 0}};
// Same blend and depth-write states as the alpha group, plus blend mode 0, which DrawGroups locks
// while the solid and colour-keyed groups are drawn a second time.
const RenderStateEntry kRedrawStates[3] = {
    {QD_RS_BLEND, 1, 0}, {QD_RS_DEPTH_WRITE, 0, 0}, {QD_RS_BLEND_MODE, 0, 0}};

// One mesh or skin record's three batch groups, index 0 solid, 1 colour-keyed, 2 alpha; batches of
// all groups sit back to back in group order, primitives are addressed by firstPrim times
// primSize.
struct Groups
{
    uint32_t count[3];
    uint32_t firstPrim[3];
    uint32_t value[3];
    uint8_t* batches;
    uint8_t* prims;
    uint32_t primSize;
};

// Group 0 has no first-primitive or value field in the record, so both stay 0 from the
// value-initialised Groups.
Groups ReadGroups(const ActorModel* model, uint8_t* record, uint32_t primSize)
{
    const ActorImage& im = model->image;
    Groups g{};
    for (uint32_t i = 0; i < 3; ++i)
        g.count[i] = qaU32(record, QA_MESH_GROUP_SOLID + 4 * i);
    g.firstPrim[1] = qaU32(record, QA_MESH_FIRST_CKEY);
    g.firstPrim[2] = qaU32(record, QA_MESH_FIRST_ALPHA);
    g.value[1] = qaU32(record, 40);
    g.value[2] = qaU32(record, 44);
    // A null batch link makes DrawGroups draw nothing; a null primitive link only makes the
    // callbacks get a null primitive pointer.
    g.batches = im.Link(record, QA_MESH_BATCHES);
    g.prims = im.Link(record, QA_MESH_PRIMS);
    g.primSize = primSize;
    return g;
}

// The order of the three groups: solid, colour-keyed, then the alpha group under its states.
template <typename Call>
int DrawGroups(const Groups& g, uint32_t mask, bool transparentPass, bool alphaSwitch, Call call)
{
    if (!mask || !g.batches)
        return 0;
    int drew = 0;
    // Group i starts after the batches of the groups before it; with counts 3, 2, 4 the alpha
    // group starts at batch 5, that is 5 * QA_BATCH_SIZE bytes in.
    auto group = [&](uint32_t i, uint32_t pass)
    {
        const uint32_t before = i == 0 ? 0 : (i == 1 ? g.count[0] : g.count[0] + g.count[1]);
        uint8_t* prim = g.prims ? g.prims + size_t(g.firstPrim[i]) * g.primSize : nullptr;
        call(g.count[i], g.batches + size_t(before) * QA_BATCH_SIZE, prim, g.value[i], pass);
        drew = 1;
    };
    // Solid and colour-keyed groups of a normal pass get pass flag 0; in a transparent pass
    // GroupMask has already cleared their bits, so they only appear inside the alpha block.
    if ((mask & 1) && g.count[0])
        group(0, 0);
    if ((mask & 2) && g.count[1])
        group(1, 0);
    // A transparent pass enters this block even when the alpha group is empty, so the solid groups
    // can still be drawn again under blending.
    if ((mask & 4) && (g.count[2] || transparentPass))
    {
        // Transparent pass with solid or colour-keyed batches: those groups are drawn again with
        // pass flag 1 under kRedrawStates, and the blend mode stays locked so the callbacks cannot
        // change it meanwhile.
        if (transparentPass && (g.count[0] || g.count[1]))
        {
            qdSetRenderStateList(kRedrawStates, 3);
            qdLockRenderState(QD_RS_BLEND_MODE);
            if (g.count[0])
                group(0, 1);
            if (g.count[1])
                group(1, 1);
            qdUnlockRenderState(QD_RS_BLEND_MODE);
        }
        else
            qdSetRenderStateList(kAlphaStates, 2);
        // Inside a transparent pass the alpha group itself is drawn only when alphaSwitch is set;
        // meshes pass drawAllNodes, soft skins always pass true.
        if (g.count[2] && (!transparentPass || alphaSwitch))
            group(2, 1);
        // Depth writes are switched back on after the alpha block whichever state list was set.
        qdSetRenderState(QD_RS_DEPTH_WRITE, 1, 0);
    }
    return drew;
}

// Null params draws all three groups outside a transparent pass; a transparent pass keeps only the
// alpha bit, so a mask of 3 with the transparent flag becomes 0 and nothing is drawn.
uint32_t GroupMask(const ActorDrawParams* params, bool* transparentPass)
{
    if (!params)
    {
        *transparentPass = false;
        return 7;
    }
    *transparentPass = (params->flags & QA_DRAW_TRANSPARENT_PASS) != 0;
    return *transparentPass ? params->groupMask & 4 : params->groupMask & 7;
}

// The geometry's buffers; a node whose vertices were morphed draws from its morph buffer instead.
void GeometryBuffers(const ActorModel* model, uint8_t* geometry, const NodeInstance* node,
                     VertexBuffer** vertices, IndexBuffer** indices)
{
    // Without geometry refs both buffers are null, yet the callbacks are still made with them.
    const ActorGeometryRefs* refs = qActorGeometryRefs(model, geometry);
    *vertices = refs ? refs->vertices : nullptr;
    *indices = refs ? refs->indices : nullptr;
    // Only the vertex buffer is swapped for a morphed node; the index buffer stays the geometry's
    // own.
    if (node && (node->flags & QA_NI_VERTS_MORPHED) && node->morphBuffer)
        *vertices = node->morphBuffer;
}
} // namespace

const ActorRenderStateSet& qActorRenderStateSet(uint32_t selection)
{
    return selection < 8 ? kStateSets[selection] : kNoSet;
}

int qPrimitiveIndexMap(int i)
{
    // Maps 1 to 0 and 6 to 5; 0, 7 and negatives give -1.
    return i >= 1 && i <= 6 ? i - 1 : -1;
}

// On the shader path only stock format 3 tells light-mapped apart (37 or 24), every other format
// gives 23; otherwise formats 3, 5 and 7 have their own entries and the rest fall to 0.
uint32_t qActorMeshShader(uint32_t stockFormat, bool shaderPath, bool lightMapped)
{
    if (shaderPath)
        return stockFormat == 3 ? (lightMapped ? 37 : 24) : 23;
    switch (stockFormat)
    {
    case 3:
        return lightMapped ? 36 : 2;
    case 5:
        return 3;
    case 7:
        return 4;
    default:
        return 0;
    }
}

// Without the shader path formats 0 and 44 give 23 and all others 25; with it 0 and 44 give 0,
// formats 10 to 12 give 12 to 14, and the rest 11.
uint32_t qActorSoftSkinShader(uint32_t stockFormat, bool shaderPath)
{
    if (!shaderPath)
        return stockFormat == 0 || stockFormat == 44 ? 23 : 25;
    switch (stockFormat)
    {
    case 0:
    case 44:
        return 0;
    case 10:
        return 12;
    case 11:
        return 13;
    case 12:
        return 14;
    default:
        return 11;
    }
}

// Example: neither no-texture nor one-texture flag, second stage allowed, wrap flag set and not
// forced gives t 2, w 1, entry 5; the no-texture flag gives t 0 whatever the rest says.
uint32_t qActorRigidRoutine(uint32_t meshFlags, bool secondStageAllowed, bool wrapForced)
{
    uint32_t t = 1;
    if (meshFlags & QA_MESHF_NO_TEXTURE)
        t = 0;
    else if (!(meshFlags & QA_MESHF_ONE_TEXTURE) && secondStageAllowed)
        t = 2;
    // wrapForced drops the per-primitive wrap entry even when the mesh asks for wrapping.
    const uint32_t w = (meshFlags & QA_MESHF_WRAP) && !wrapForced ? 1 : 0;
    return 2 * t + w;
}

ActorRenderState& qActorRenderModuleState()
{
    return g_render;
}

void qActorResetRenderState()
{
    // Back to the member defaults: drawAllNodes true, the other flags false, numbers zero,
    // routines null.
    g_render = ActorRenderState{};
}

void qSetDrawAllNodes(int value)
{
    g_render.drawAllNodes = value != 0;
}

// Null model, mesh or callback returns 0 without touching render state; a mesh's transparent pass
// comes from the params flag.
int qDrawMeshGroups(const ActorModel* model, uint8_t* mesh, void* context, NodeInstance* node,
                    QaMeshGroupDraw draw, const ActorDrawParams* params)
{
    if (!model || !mesh || !draw)
        return 0;
    VertexBuffer* vertices;
    IndexBuffer* indices;
    GeometryBuffers(model, mesh, node, &vertices, &indices);
    bool transparent = false;
    const uint32_t mask = GroupMask(params, &transparent);
    const Groups g = ReadGroups(model, mesh, QA_MESH_PRIM_SIZE);
    return DrawGroups(g, mask, transparent, g_render.drawAllNodes,
                      [&](uint32_t count, uint8_t* batch, uint8_t* prim, uint32_t value, uint32_t pass)
                      { draw(context, count, batch, prim, value, pass, indices, vertices, params); });
}

int qDrawSoftSkinGroups(const ActorModel* model, uint8_t* skin, ActorInstance* instance, QaSkinGroupDraw draw,
                        uintptr_t context, const ActorDrawParams* params)
{
    if (!model || !skin || !draw)
        return 0;
    VertexBuffer* vertices;
    IndexBuffer* indices;
    // The instance's first node instance is the one checked for a morph buffer.
    GeometryBuffers(model, skin, instance ? instance->nodes : nullptr, &vertices, &indices);
    // A soft skin follows the module's global transparent flag, not the params flag, and always
    // passes true as the alpha switch.
    const bool transparent = g_render.transparentPass;
    uint32_t mask = params ? params->groupMask & 7 : 7;
    if (transparent)
        mask &= 4;
    const Groups g = ReadGroups(model, skin, QA_SKIN_PRIM_SIZE);
    return DrawGroups(g, mask, transparent, true,
                      [&](uint32_t count, uint8_t* batch, uint8_t* prim, uint32_t value, uint32_t pass) {
                          draw(instance, context, count, batch, prim, value, pass, indices, vertices, params);
                      });
}

// Needs instance and node non-null; without a model node the factor is 0 and the box shrinks to
// the node's world position. Example: factor 2, scale (1, 3, 2) gives radius 6 unless the no-scale
// flag keeps it at 2.
void qNodeBounds(const ActorInstance* instance, const NodeInstance* node, Vec4* boxMin, Vec4* boxMax)
{
    const float factor = node->modelNode ? qaF32(node->modelNode, QA_NODE_RADIUS_FACTOR) : 0.0f;
    float radius = factor;
    if (!(instance->flags & QA_IF_NO_SCALE))
        radius = factor * std::max(node->scale.x, std::max(node->scale.y, node->scale.z));
    // Row 3 of the world matrix is the translation, the box's centre.
    const float* t = node->world.m[3];
    *boxMin = {t[0] - radius, t[1] - radius, t[2] - radius, 1.0f};
    *boxMax = {t[0] + radius, t[1] + radius, t[2] + radius, 1.0f};
}

// Only the first node's subtree (at most nodeCount nodes) counts, and the motion node is skipped;
// only x, y, z of the stored box are written.
void qActorBounds(ActorInstance* instance)
{
    if (!instance)
        return;
    // Starting values every node replaces at once; when no node is counted the box stays inverted,
    // lo at big and hi at -big.
    const float big = std::bit_cast<float>(0x7EAAAAAAu);
    Vec4 lo{big, big, big, 1.0f}, hi{-big, -big, -big, 1.0f};
    const uint32_t count =
        instance->nodes ? std::min(instance->nodes[0].subtreeSize, instance->nodeCount) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const NodeInstance* node = &instance->nodes[i];
        if (node == instance->motionNode)
            continue;
        Vec4 a, b;
        qNodeBounds(instance, node, &a, &b);
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z), 1.0f};
        hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z), 1.0f};
    }
    instance->boxMin.x = lo.x, instance->boxMin.y = lo.y, instance->boxMin.z = lo.z;
    instance->boxMax.x = hi.x, instance->boxMax.y = hi.y, instance->boxMax.z = hi.z;
}

void qActorSetDrawList(ActorDrawListRecord* head, uint32_t chain)
{
    g_drawList = head;
    // links has four entries, so a chain index outside 0..3 falls back to 0.
    g_drawChain = chain < 4 ? chain : 0;
}

ActorDrawListRecord* qActorDrawList()
{
    return g_drawList;
}

uint32_t qActorDrawListChain()
{
    return g_drawChain;
}

// Only groupMask is taken from params into a default request; params flags do not reach the mesh
// draw.
int qDrawMeshNodeLod(ActorInstance* instance, NodeInstance* node, const ActorDrawParams* params)
{
    if (!instance || !instance->model || !node || !node->modelNode)
        return 0;
    ActorDrawRequest request;
    if (params)
        request.groupMask = params->groupMask;
    const uint32_t levels = qaU32(node->modelNode, QA_NODE_MESH_LEVELS);
    const ActorModel* model = instance->model;
    auto draw = [&](uint32_t level) {
        return qActorDrawNodeMesh(instance, node, qActorNodeMesh(model, node->modelNode, 0, level), &request);
    };
    // With one level or no draw list the node is drawn once at level 0 against whatever list is
    // current.
    if (levels <= 1 || !g_drawList)
        return draw(0);
    const float step = qaF32(qActorHeader(model), QA_MODEL_LOD_STEP);
    ActorDrawListRecord* const head = g_drawList;
    const uint32_t chain = g_drawChain;
    uint32_t level = 0;
    float threshold = step;
    int drew = 0;
    ActorDrawListRecord* runFirst = head;
    ActorDrawListRecord* previous = nullptr;
    for (ActorDrawListRecord* r = head; r; previous = r, r = r->links[chain])
    {
        uint32_t next = level;
        // The level only rises: while a record's value is below the threshold it goes up one and
        // the threshold is multiplied by the step. Step 0.5, three levels: value 0.3 gives level 1
        // and threshold 0.25, then stops since 0.3 is not below 0.25.
        while (next + 1 < levels && r->value < threshold)
            ++next, threshold *= step;
        // The head record has no previous record, so a rise there only changes the level of the
        // first run without drawing anything.
        if (next != level && previous)
        {
            // The run before this record: drawn at the old level with the list cut after its last record.
            previous->links[chain] = nullptr;
            g_drawList = runFirst;
            drew |= draw(std::min(level, levels - 1));
            // The link is restored before walking on, otherwise the rest of the list would be lost
            // to later runs and to the caller.
            previous->links[chain] = r;
            runFirst = r;
        }
        level = next;
    }
    // The final run is drawn, then the original head is put back so the caller sees its full list.
    g_drawList = runFirst;
    drew |= draw(std::min(level, levels - 1));
    g_drawList = head;
    return drew;
}

int qActorRenderLod(ActorModel* model, ActorDrawRequest* request, bool merged)
{
    if (!model || !g_drawList)
        return 0;
    const uint8_t* header = qActorHeader(model);
    // A level-of-detail count of 0 is treated as one level.
    const uint32_t levels = std::max<uint32_t>(1, qaU8(header, QA_MODEL_LOD_COUNT));
    const float step = qaF32(header, QA_MODEL_LOD_STEP);
    const ActorDisplaySwitches& sw = qActorDisplaySwitches();
    // Merging needs the model's custom-draw flag; the display switch turns it on for every such
    // model.
    merged = (merged || sw.merge) && (qActorFlags(model) & QA_MF_CUSTOM_DRAW);
    ActorDrawListRecord* const head = g_drawList;
    const uint32_t chain = g_drawChain;
    int drew = 0;
    // Merged with a single level, the whole list is drawn in one call at level 0.
    if (merged && levels == 1)
        return qActorRender(nullptr, model, request, 0);
    uint32_t level = 0;
    float threshold = step;
    ActorDrawListRecord* runFirst = head;
    ActorDrawListRecord* previous = nullptr;
    for (ActorDrawListRecord* r = head; r; previous = r, r = r->links[chain])
    {
        uint32_t next = level;
        // Same rule as qDrawMeshNodeLod: a rise while the record's value is below the threshold.
        while (next + 1 < levels && threshold > r->value)
            ++next, threshold *= step;
        if (merged)
        {
            if (next != level && previous)
            {
                previous->links[chain] = nullptr;
                g_drawList = runFirst;
                drew |= qActorRender(nullptr, model, request, level);
                previous->links[chain] = r;
                runFirst = r;
            }
            level = next;
            continue;
        }
        level = next;
        // Unmerged, each record is drawn alone at its own world matrix; in a stereo pass its view
        // factor is set first and reset to 1 after the loop.
        qdSetWorldMatrix(r->world);
        if (sw.stereoPass)
            qActorSetViewFactor(r->viewFactor);
        ActorDrawListRecord* after = r->links[chain];
        r->links[chain] = nullptr; // the list is this record alone for the call
        g_drawList = r;
        drew |= qActorRender(nullptr, model, request, level);
        // Relinking keeps the walk and the caller's list intact.
        r->links[chain] = after;
    }
    if (merged)
    {
        g_drawList = runFirst;
        drew |= qActorRender(nullptr, model, request, level);
    }
    else if (sw.stereoPass)
        qActorSetViewFactor(1.0f);
    g_drawList = head;
    // Any non-zero result from the render calls is reported as 1.
    return drew ? 1 : 0;
}
